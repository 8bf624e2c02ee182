// The command parameter form on the offscreen platform: fields from the
// template, the assembled command, the help and the form's size.
#include "devices/ui/CommandWindow.h"

#include "TestDevice.h"

#include "base/Global.h"
#include "link/CommandClasses.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace lumora;

namespace {

class CommandFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(appDir.path()).mkpath("Devices/Nereon");
        QFile help(appDir.filePath("Devices/Nereon/Nereon.txt"));
        ASSERT_TRUE(help.open(QIODevice::WriteOnly));
        help.write("/baud\r\nChanges the serial rate.\r\nnewrate is the rate.\r\n/Other\r\nx\r\n");
        help.close();
        setenv("LUMORA_APP_DIR", appDir.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override { unsetenv("LUMORA_APP_DIR"); }

    // Shows the form for the command; `act` runs while it is open.
    int run(
        TCommand& command, const std::function<void()>& act, const QString& ok = QStringLiteral("Execute"))
    {
        QTimer::singleShot(0, [&] {
            act();
            if (form.isVisible())
                form.okButton()->click();
        });
        return form.executeFor(&command, QStringLiteral("Nereon"), helpPath, ok);
    }

    QTemporaryDir appDir;
    TCommandForm form;
    QString helpPath = QStringLiteral("Devices/Nereon/Nereon.txt");
};

TEST_F(CommandFormTest, TypedValuesMakeTheCommandLine)
{
    TCommand baud(
        QStringLiteral("Baud"), QByteArray("BAUD newrate [/Q]\r"), 11033, cmdSend | cmdParameters, 1000);
    const int result = run(baud, [&] {
        ASSERT_EQ(form.fieldCount(), 6);
        EXPECT_EQ(form.fieldLabel(2)->text(), "newrate");
        EXPECT_EQ(form.fieldLabel(4)->text(), "[/Q]");
        EXPECT_EQ(form.fieldEdit(0), nullptr);
        // The box is at least 50 wide and under its label.
        EXPECT_GE(form.fieldEdit(2)->width(), 50);
        EXPECT_EQ(form.fieldLabel(2)->y(), 6);
        EXPECT_EQ(form.fieldEdit(2)->y(), 24);
        EXPECT_EQ(form.fieldLabel(1)->y(), 27);
        form.fieldEdit(2)->setText(QStringLiteral("9600"));
    });
    EXPECT_EQ(result, ICommandForm::Ok);
    EXPECT_EQ(form.buildCommand(), QByteArray("BAUD 9600 \r"));
    EXPECT_EQ(form.getCommandText(), "BAUD 9600 \r\n");
    EXPECT_EQ(form.windowTitle(), "Nereon \"Baud\" command");
}

TEST_F(CommandFormTest, CancelReturnsTwo)
{
    TCommand params(QStringLiteral("Params"), QByteArray("PARAMS\r"), 11073, cmdSend | cmdParameters, 0);
    QTimer::singleShot(0, [&] { form.cancelButton()->click(); });
    EXPECT_EQ(
        form.executeFor(&params, "Nereon", "Devices/Nereon/Nereon.txt", "Insert"), ICommandForm::Cancel);
    EXPECT_EQ(form.okButton()->text(), "Insert");
    EXPECT_EQ(form.buildCommand(), QByteArray("PARAMS\r")); // two labels, the template unchanged
}

TEST_F(CommandFormTest, HelpShowsTheTopicAndIsRemembered)
{
    TCommand baud(
        QStringLiteral("Baud"), QByteArray("BAUD newrate\r"), 11033, cmdSend | cmdParameters | cmdHelp, 0);
    run(baud, [&] {
        EXPECT_TRUE(form.helpMemo()->isVisible());
        EXPECT_EQ(form.helpButton()->text(), "Hide Help");
        EXPECT_TRUE(form.helpMemo()->toPlainText().contains("Changes the serial rate."));
        form.helpButton()->click(); // the user hides it
        EXPECT_FALSE(form.helpMemo()->isVisible());
    });
    EXPECT_TRUE(form.isHelpHidden());
    run(baud, [&] {
        EXPECT_FALSE(form.helpMemo()->isVisible());
        EXPECT_EQ(form.helpButton()->text(), "Show Help");
    });
}

TEST_F(CommandFormTest, HelpPathsWithBackslashesResolve)
{
    TCommand baud(
        QStringLiteral("Baud"), QByteArray("BAUD newrate\r"), 11033, cmdSend | cmdParameters | cmdHelp, 0);
    helpPath = QStringLiteral("Devices\\Nereon\\Nereon.txt"); // as the device families store it
    run(baud, [&] { EXPECT_TRUE(form.helpMemo()->toPlainText().contains("Changes the serial rate.")); });

    test::TestDevice device;
    device.helpFile = helpPath;
    device.keywordFile = QStringLiteral("Devices\\Nereon\\Nereon.kwd");
    EXPECT_TRUE(QFileInfo::exists(device.helpFilePath())) << device.helpFilePath().toStdString();
    EXPECT_TRUE(device.keywordFilePath().endsWith("/Devices/Nereon/Nereon.kwd"));
    EXPECT_TRUE(QFileInfo(device.keywordFilePath()).isAbsolute());
}

TEST_F(CommandFormTest, MissingTopicShowsTheTemplate)
{
    TCommand ver(QStringLiteral("Ver"), QByteArray("VER\r"), 11082, cmdSend | cmdParameters | cmdHelp, 0);
    run(ver, [&] { EXPECT_EQ(form.helpMemo()->toPlainText(), "Topic \"Ver\" not found->\nVER\n"); });
}

TEST_F(CommandFormTest, ShortTemplateKeepsTheDesignedWidthAndManyFieldsWiden)
{
    TCommand params(QStringLiteral("Params"), QByteArray("PARAMS\r"), 11073, cmdSend | cmdParameters, 0);
    int shortWidth = 0;
    run(params, [&] { shortWidth = form.width(); });
    const QByteArray acquire
        = "ACQUIRE [AUTO/FIXED],Count [SEC],Average,BaseName,Process,Format,Dest,Channels,"
          "FirstPix,LastPix,PixInc,FilterType,FilterSize\r";
    TCommand wide(QStringLiteral("Acquire"), acquire, 11097, cmdSend | cmdParameters, 0);
    int wideWidth = 0;
    run(wide, [&] {
        wideWidth = form.width();
        QWidget* last = form.fieldLabel(form.fieldCount() - 1)->parentWidget();
        EXPECT_EQ(wideWidth, last->x() + last->width() + 20);
        form.grab().save(QDir::temp().filePath(QStringLiteral("lumora-command-form.png")));
    });
    EXPECT_GT(wideWidth, shortWidth);
    EXPECT_EQ(form.buildCommand(), joinCommandFields(parseCommandTemplate(acquire), {}));
}

} // namespace
