// Every command line the simulated instrument receives, kept as it arrived,
// for the roads that check what reached the instrument and in what order.
#pragma once

#include "support/InstrumentSimulator.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>

namespace lumora::test {

class CommandLog {
public:
    // Keeps what `sim` receives from now on, until `stop`. The simulator's
    // own thread adds the lines while the test reads them.
    void listen(InstrumentSimulator& sim)
    {
        sim.setLineObserver([this](const QByteArray& line) {
            const std::lock_guard lock(mutex_);
            lines_ << QByteArray(line.constData(), line.size());
        });
    }
    static void stop(InstrumentSimulator& sim) { sim.setLineObserver({}); }

    // Every line kept, as it arrived.
    QList<QByteArray> lines() const
    {
        const std::lock_guard lock(mutex_);
        return lines_;
    }
    // The lines from the `from`-th on.
    QList<QByteArray> linesFrom(qsizetype from) const
    {
        const std::lock_guard lock(mutex_);
        return lines_.mid(from);
    }
    qsizetype count() const
    {
        const std::lock_guard lock(mutex_);
        return lines_.size();
    }

    // The lines that hold `word`, shown as `visible` does.
    QStringList linesWith(const QByteArray& word) const
    {
        QStringList found;
        for (const QByteArray& line : lines())
            if (line.contains(word))
                found << visible(line);
        return found;
    }

    // A line as text, control bytes shown as \xNN.
    static QString visible(const QByteArray& line)
    {
        QString text;
        for (const char c : line)
            text += c >= 0x20 && c < 0x7F ? QString(QLatin1Char(c))
                                          : QStringLiteral("\\x%1").arg(uint8_t(c), 2, 16, QLatin1Char('0'));
        return text;
    }

private:
    mutable std::mutex mutex_;
    QList<QByteArray> lines_;
};

} // namespace lumora::test
