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
        EXPECT_GT(text.size(), 20);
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
    EXPECT_TRUE(shown.contains(QStringLiteral("serial line speed"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("newrate"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("not found->"))) << shown.toStdString();
}

} // namespace
