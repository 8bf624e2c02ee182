#include "SimulatorTools.h"

namespace lumora::test {

SimulatorTools::SimulatorTools(InstrumentSimulator& sim) : sim_(sim)
{
    sim_.setCommandHook([this](const QByteArray& line, QByteArray& reply) { return handle(line, reply); });
}

SimulatorTools::~SimulatorTools()
{
    sim_.setCommandHook({});
}

void SimulatorTools::setClock(const QDateTime& now)
{
    std::lock_guard lock(mutex_);
    offsetMs_ = QDateTime::currentDateTime().msecsTo(now);
}

QDateTime SimulatorTools::clock() const
{
    std::lock_guard lock(mutex_);
    return QDateTime::currentDateTime().addMSecs(offsetMs_);
}

QStringList SimulatorTools::linesRun() const
{
    std::lock_guard lock(mutex_);
    return linesRun_;
}

QStringList SimulatorTools::clockSettings() const
{
    std::lock_guard lock(mutex_);
    return clockSettings_;
}

bool SimulatorTools::handle(const QByteArray& line, QByteArray& reply)
{
    const QString text = QString::fromLatin1(line).trimmed();
    const QString word = text.section(QLatin1Char(' '), 0, 0).toUpper();
    const QString rest = text.section(QLatin1Char(' '), 1).trimmed();
    if (word == QLatin1String("DATE")) {
        if (rest.isEmpty()) {
            reply = clock().toString(QStringLiteral("MM/dd/yy HH:mm:ss")).toLatin1() + "\r\nNereon>";
            return true;
        }
        QDateTime set = QDateTime::fromString(rest, QStringLiteral("MM/dd/yy HH:mm:ss"));
        if (!set.isValid()) {
            reply = "Bad date\r\nNereon>";
            return true;
        }
        if (set.date().year() < 1950)
            set = set.addYears(100); // the instrument's century: 2000 to 2049
        std::lock_guard lock(mutex_);
        clockSettings_ << rest;
        offsetMs_ = QDateTime::currentDateTime().msecsTo(set);
        reply = "Nereon>";
        return true;
    }
    if (!text.isEmpty() && !text.contains(QLatin1Char(' ')) && text.toUpper().endsWith(QLatin1String(".CMD"))
        && sim_.hasFile(text)) {
        QByteArray out;
        const QList<QByteArray> lines = sim_.file(text).split('\r');
        for (QByteArray scriptLine : lines) {
            scriptLine = scriptLine.trimmed();
            if (scriptLine.isEmpty())
                continue;
            {
                std::lock_guard lock(mutex_);
                linesRun_ << QString::fromLatin1(scriptLine);
            }
            out += "Nereon>" + scriptLine + "\r\n";
        }
        reply = out + "Nereon>";
        return true;
    }
    return false;
}

} // namespace lumora::test
