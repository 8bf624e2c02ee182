// The Nereon's command help file as shipped: every direct command finds its
// topic, names its parameters, and the parameter form shows it.
#include "devices/CommandTemplate.h"
#include "devices/ui/CommandWindow.h"
#include "link/CommandClasses.h"
#include "nereon/Nereon.h"

#include "../support/PictureFolder.h"
#include "../support/ScriptedDialogs.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace lumora;

namespace {

const QString shippedFolder = QStringLiteral(LUMORA_SOURCE_DIR "/resources");

class NereonCommandHelp : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("LUMORA_APP_DIR", shippedFolder.toLocal8Bit().constData(), 1);
        device.createCommands();
    }
    void TearDown() override { unsetenv("LUMORA_APP_DIR"); }

    // The commands that open the parameter form with their help shown.
    std::vector<TCommand*> helpCommands() const
    {
        std::vector<TCommand*> commands;
        for (int i = 0; i < device.commandTable->count(); ++i) {
            TCommand* command = device.commandTable->getCommand(i);
            if (command->hasFlag(cmdParameters) && command->hasFlag(cmdHelp))
                commands.push_back(command);
        }
        return commands;
    }

    test::ScriptedDialogs dialogs;
    test::DialogsGuard guard{dialogs};
    TNereon device;
};

TEST_F(NereonCommandHelp, EveryDirectCommandFindsItsTopicNamingItsParameters)
{
    const QString path = device.helpFilePath();
    ASSERT_TRUE(path.startsWith(shippedFolder)) << path.toStdString();
    const std::vector<TCommand*> commands = helpCommands();
    EXPECT_EQ(commands.size(), 70u);
    for (TCommand* command : commands) {
        SCOPED_TRACE(command->name().toStdString());
        const QString text = readCommandHelp(path, command->name(), QStringLiteral("<template>"));
        EXPECT_FALSE(text.startsWith(QStringLiteral("Can't open"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("not found->"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Template:"))) << text.toStdString();
        for (const TemplateField& field : parseCommandTemplate(command->bytes())) {
            if (!field.hasEdit)
                continue;
            QString name = QString::fromLatin1(field.text);
            while (name.endsWith(QLatin1Char('_'))) // a wide box for a long command line
                name.chop(1);
            EXPECT_TRUE(text.contains(name)) << name.toStdString() << " in\n" << text.toStdString();
        }
    }
}

// The topic headers of the help file, as they stand.
QStringList topicNames(const QString& path)
{
    QFile file(path);
    QStringList names;
    if (!file.open(QIODevice::ReadOnly))
        return names;
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('/')))
            names << line.mid(1);
    }
    return names;
}

// A reply pattern as a regular expression over the help's way of writing a
// reply ("BAUD <rate> /Q" for "BAUD %d /Q%~").
QRegularExpression replyExpression(const QByteArray& pattern)
{
    QString expression;
    for (int i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            const char code = pattern[++i];
            expression += code == 'd' ? QStringLiteral("(-?\\d+|<[^>]+>)")
                : code == '*'         ? QStringLiteral(".*")
                : code == '~'         ? QString()
                                      : QStringLiteral(".");
        } else {
            expression += QRegularExpression::escape(QString(QLatin1Char(pattern[i])));
        }
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(expression));
}

// Commands the program sends in ways of its own (dialogs, transfers, the
// comparison wizard), besides those the composer builds and those it waits on.
const QStringList sentOtherwise = {QStringLiteral("Date"), QStringLiteral("SaveParams"),
    QStringLiteral("Power"), QStringLiteral("Runfile"), QStringLiteral("Shutter"), QStringLiteral("Capture"),
    QStringLiteral("Del"), QStringLiteral("Ren"), QStringLiteral("Type")};

// The help says for each command what the command table says and nothing it
// does not: its template; what Lumora sends or reads where it does; no switch
// but the template's own boxes and the replies Lumora reads; only the
// template where the table gives nothing else.
TEST_F(NereonCommandHelp, EachTopicSaysWhatTheCommandTableSaysAndNoMore)
{
    const QString path = device.helpFilePath();
    const std::vector<TCommand*> commands = helpCommands();
    QStringList names;
    for (TCommand* command : commands)
        names << command->name().toLower();
    QStringList topics;
    for (const QString& topic : topicNames(path))
        topics << topic.toLower();
    names.sort();
    topics.sort();
    EXPECT_EQ(topics, names) << "one topic per direct command, none other";

    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    static const QRegularExpression aSwitch(QStringLiteral("(?<![\\w\\]])/[A-Za-z]\\b"));
    for (TCommand* command : commands) {
        SCOPED_TRACE(command->name().toStdString());
        const QString text = readCommandHelp(path, command->name(), QString()).simplified();
        const QString commandTemplate = QString::fromLatin1(command->bytes()).trimmed();
        EXPECT_TRUE(text.contains(QStringLiteral("Template: ") + commandTemplate)) << text.toStdString();

        // Switches only as the template's boxes or in the replies Lumora reads.
        QString rest = text;
        rest.remove(commandTemplate);
        for (const TemplateField& field : parseCommandTemplate(command->bytes()))
            if (field.hasEdit)
                rest.remove(QString::fromLatin1(field.text));
        for (const QRegularExpressionMatch& m : quoted.globalMatch(rest)) {
            const QString reply = m.captured(1);
            if (!reply.contains(aSwitch))
                continue;
            bool read = false;
            for (int i = 0; command->patterns() && i < command->patterns()->count(); ++i)
                read = read
                    || replyExpression(command->patterns()->getMatch(i)->pattern()).match(reply).hasMatch();
            EXPECT_TRUE(read) << "a switch outside the replies Lumora reads: " << reply.toStdString();
        }
        rest.remove(quoted);
        EXPECT_FALSE(rest.contains(aSwitch)) << "a switch the program does not send: " << rest.toStdString();

        int number = 0, length = 0;
        const bool composed
            = !device.buildCommand(command, QStringLiteral("X"), QString(), &number, &length).isEmpty();
        if (!composed && !command->hasReplyPatterns() && !sentOtherwise.contains(command->name())) {
            EXPECT_EQ(text, QStringLiteral("Template: ") + commandTemplate)
                << "the table gives only the template";
        }
    }
    device.busy = false; // composing Acquire and Log marks the device busy
}

TEST_F(NereonCommandHelp, ParametersAsTheProgramSendsThem)
{
    const QString path = device.helpFilePath();
    const QString showCal = readCommandHelp(path, QStringLiteral("ShowCal"), QString());
    EXPECT_TRUE(showCal.contains(QStringLiteral("\"ShowCal a\""))) << showCal.toStdString();
    EXPECT_TRUE(showCal.contains(QStringLiteral("a channel letter"))) << showCal.toStdString();
    const QString shutter = readCommandHelp(path, QStringLiteral("Shutter"), QString());
    EXPECT_TRUE(shutter.contains(QStringLiteral("\"Shutter Open\""))) << shutter.toStdString();
    EXPECT_TRUE(shutter.contains(QStringLiteral("\"Shutter Close\""))) << shutter.toStdString();
    for (const char* topic : {"YS", "YR"})
        EXPECT_FALSE(
            readCommandHelp(path, QLatin1String(topic), QString()).contains(QStringLiteral("YMODEM-G")))
            << topic;
}

TEST_F(NereonCommandHelp, LinesFitTheReadersLineLength)
{
    // Longer lines would reach the form in pieces, each read as a line of its own.
    QFile file(device.helpFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int number = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        ++number;
        EXPECT_LE(line.size(), 127) << "line " << number;
    }
}

TEST_F(NereonCommandHelp, TheParameterFormShowsTheTopic)
{
    TCommandForm form;
    TCommand* baud = device.commandTable->findCommandById(11033);
    ASSERT_NE(baud, nullptr);
    QString shown;
    QTimer::singleShot(0, [&] {
        shown = form.helpMemo()->toPlainText();
        EXPECT_TRUE(
            form.grab().save(test::PictureFolder().filePath(QStringLiteral("command-form-help.png"))));
        form.cancelButton()->click();
    });
    form.execute(baud, &device, QStringLiteral("Execute"));
    EXPECT_TRUE(shown.contains(QStringLiteral("Template: BAUD newrate [/Q]"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("newrate"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("not found->"))) << shown.toStdString();
}

} // namespace
