// The baud-rate and date/time dialogs on the simulator through the real port:
// the line speed changes on both ends, the instrument's clock is read and set.
#include "ToolsDevice.h"
#include "support/WaitUntil.h"

#include "base/TimeFormats.h"
#include "devices/InstrumentDates.h"
#include "devices/ui/SetBaud.h"
#include "devices/ui/SetTime.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

TEST(InstrumentDates, ClockRepliesAndTwoDigitYears)
{
    struct Case {
        QString text;
        QDate date; // invalid: refused
    };
    const Case cases[] = {
        {"January 15, 2005", QDate(2005, 1, 15)},
        {"01/15/05", QDate(2005, 1, 15)},
        {"12/31/49", QDate(2049, 12, 31)},
        {"1/1/50", QDate(1950, 1, 1)},
        {"March 3, 99", QDate(1999, 3, 3)},
        {"13/01/05", QDate()},
        {"02/30/05", QDate()},
        {"", QDate()},
        {"01/15", QDate()},
        {"0x/15/05", QDate()},
    };
    for (const Case& c : cases) {
        const auto date = parseInstrumentDate(c.text);
        EXPECT_EQ(date.value_or(QDate()), c.date) << qPrintable(c.text);
    }
    EXPECT_EQ(parseInstrumentTime("13:45:30"), QTime(13, 45, 30));
    EXPECT_FALSE(parseInstrumentTime("25:00:00"));
    EXPECT_FALSE(parseInstrumentTime("13:45"));
    EXPECT_EQ(formatInstrumentDateTime(QDateTime(QDate(2005, 1, 15), QTime(13, 45, 30)), "mm/dd/yy hh:mm:ss"),
        "01/15/05 13:45:30");
}

TEST(InstrumentDates, ListingDatesInOrder)
{
    // Year-month-day as the instrument lists them; 00-49 after 50-99.
    const QStringList chronological = {"50-01-01 00:00", "99-12-31 23:59", "00-01-01 00:00", "26-12-14 10:15",
        "26-12-14 10:16", "49-06-30 08:00"};
    for (int i = 1; i < chronological.size(); ++i)
        EXPECT_LT(*listingSeconds(chronological[i - 1]), *listingSeconds(chronological[i])) << i;
    for (const QString bad : {"", "12/14/26 10:15", "26-13-01 00:00", "junk"})
        EXPECT_FALSE(listingSeconds(bad)) << qPrintable(bad);
}

namespace {

class DialogsTest : public ToolsOnSimulator {
protected:
    void SetUp() override
    {
        ToolsOnSimulator::SetUp();
        installSetBaudForm(&baudForm);
        installSetTimeForm(&timeForm);
    }
    void TearDown() override
    {
        installSetBaudForm(nullptr);
        installSetTimeForm(nullptr);
        TSetTimeForm::pcClock = [] { return QDateTime::currentDateTime(); };
        ToolsOnSimulator::TearDown();
    }
    // Runs the device's menu command; `whileOpen` acts in the modal dialog.
    void runWithDialog(int id, QDialog& dialog, const std::function<void()>& whileOpen)
    {
        whenever([&dialog] { return dialog.isVisible(); }, whileOpen);
        device->runMenuCommand(device->baseCommand(id));
    }

    TSetBaudForm baudForm;
    TSetTimeForm timeForm;
};

} // namespace

TEST_F(DialogsTest, BaudListComesFromTheIdentification)
{
    baudForm.setDevice(device.get());
    baudForm.prepare();
    EXPECT_EQ(baudForm.windowTitle(), "Set Nereon Baud Rate"); // no serial: the type
    ASSERT_EQ(baudForm.ComboBox_BaudRates->count(), 6);
    EXPECT_EQ(baudForm.ComboBox_BaudRates->currentText(), "9600");
    EXPECT_TRUE(baudForm.Button_Ok->isEnabled());
    EXPECT_TRUE(baudForm.RadioButton_Wait->isChecked());
    // Without identification nothing is offered, and OK stays off.
    device->idInfo.reset();
    baudForm.prepare();
    EXPECT_EQ(baudForm.ComboBox_BaudRates->count(), 0);
    EXPECT_EQ(baudForm.windowTitle(), "");
    EXPECT_FALSE(baudForm.Button_Ok->isEnabled());
    EXPECT_EQ(baudForm.getSelectedBaud(), 9600);
}

TEST_F(DialogsTest, BaudChangeFollowsTheInstrumentsConfirmation)
{
    ASSERT_TRUE(device->connect(false));
    runWithDialog(idSetBaudRate, baudForm, [this] {
        baudForm.ComboBox_BaudRates->setCurrentText("38400");
        baudForm.Button_Ok->click();
    });
    ASSERT_TRUE(lumora::test::waitUntil([this] { return port->baud() == 38400; }, 5000ms));
    EXPECT_TRUE(sim.commandLines().contains("Baud 38400"));
    // Both ends now speak at the new rate.
    sim.clearRecord();
    EXPECT_TRUE(device->identify());
    EXPECT_FALSE(sim.receivedAt(38400).isEmpty());
    EXPECT_TRUE(sim.receivedAt(9600).isEmpty());
}

TEST_F(DialogsTest, ForcedBaudChangeSwitchesThePcAtOnce)
{
    ASSERT_TRUE(device->connect(false));
    sim.setCommandHook([](const QByteArray& line, QByteArray& reply) {
        if (!line.startsWith("Baud"))
            return false;
        reply = "no answer"; // the confirmation never comes
        return true;
    });
    runWithDialog(idSetBaudRate, baudForm, [this] {
        baudForm.ComboBox_BaudRates->setCurrentText("19200");
        baudForm.RadioButton_Force->setChecked(true);
        baudForm.Button_Ok->click();
    });
    EXPECT_EQ(port->baud(), 19200);
}

TEST_F(DialogsTest, RatesAbove115200AskFirst)
{
    ASSERT_TRUE(device->connect(false));
    scripted.answer(ButtonNo);
    runWithDialog(idSetBaudRate, baudForm, [this] {
        baudForm.ComboBox_BaudRates->setCurrentText("230400");
        baudForm.Button_Ok->click();
    });
    ASSERT_EQ(scripted.messages().size(), 1u);
    EXPECT_EQ(scripted.messages()[0].text,
        "The selected baud rate, 230400 will not work on standard PC Serial ports.  Use it anyway?");
    delay(100);
    EXPECT_FALSE(sim.commandLines().contains("Baud 230400"));
    EXPECT_EQ(port->baud(), 9600);
}

TEST_F(DialogsTest, ClockIsReadAndSet)
{
    ASSERT_TRUE(device->connect(false));
    simTools.setClock(QDateTime(QDate(2026, 3, 14), QTime(8, 0, 0)));
    TSetTimeForm::pcClock = [] { return QDateTime(QDate(2026, 12, 14), QTime(13, 45, 29, 600)); };
    QString shownDeviceTime;
    runWithDialog(idSetDateTime, timeForm, [&] {
        shownDeviceTime = timeForm.Label_DeviceTime->text();
        EXPECT_EQ(timeForm.windowTitle(), "Set Nereon Date & Time");
        // The system's short date and long time, not a fixed month/day/year.
        EXPECT_EQ(timeForm.Label_PCTime->text(),
            systemDateTimeText(QDateTime(QDate(2026, 12, 14), QTime(13, 45, 29))));
        EXPECT_EQ(timeForm.Edit_OtherTime->text(), timeForm.Label_PCTime->text());
        timeForm.Button_SetPCTime->click();
        timeForm.Edit_OtherTime->setText(
            systemDateTimeText(QDateTime(QDate(2005, 1, 15), QTime(13, 45, 30))));
        timeForm.Button_SetOtherTime->click();
        timeForm.Edit_OtherTime->setText("15.01.2005");
        timeForm.Button_SetOtherTime->click();
        timeForm.Button_Close->click();
    });
    const QString deviceTime = systemDateTimeText(QDateTime(QDate(2026, 3, 14), QTime(8, 0, 0)));
    EXPECT_TRUE(shownDeviceTime.startsWith(deviceTime.left(deviceTime.lastIndexOf(QLatin1Char(':')))))
        << qPrintable(shownDeviceTime);
    ASSERT_TRUE(sim.waitFor([this] { return simTools.clockSettings().size() == 2; }, 5000ms));
    EXPECT_EQ(simTools.clockSettings(), (QStringList{"12/14/26 13:45:30", "01/15/05 13:45:30"}));
    ASSERT_EQ(scripted.messages().size(), 1u);
    EXPECT_EQ(scripted.messages()[0].text, "Invalid date or time specified");
    EXPECT_FALSE(timeForm.Timer_Time->isActive());
    EXPECT_EQ(simTools.clock().date(), QDate(2005, 1, 15));
}

TEST_F(DialogsTest, ClockReadingIsClearedBeforeEachQuery)
{
    ASSERT_TRUE(device->connect(false));
    runWithDialog(idSetDateTime, timeForm, [this] { timeForm.Button_Close->click(); });
    EXPECT_TRUE(timeForm.deviceDate().has_value());
    sim.setSilent(true);
    QString shown = "unset";
    runWithDialog(idSetDateTime, timeForm, [&] {
        shown = timeForm.Label_DeviceTime->text();
        timeForm.Button_Close->click();
    });
    EXPECT_EQ(shown, "");
    EXPECT_FALSE(timeForm.deviceDate().has_value());
}

TEST_F(DialogsTest, WithoutADeviceNothingIsSent)
{
    TSetTimeForm form;
    form.prepare();
    EXPECT_EQ(form.windowTitle(), "Set Device Date & Time");
    EXPECT_EQ(form.Button_SetPCTime->text(), "Set Device To PC Date && Time");
    form.Button_SetPCTime->click();
    form.Timer_Time->stop();
    EXPECT_TRUE(sim.received().isEmpty());
}

namespace {

constexpr const char* localeChild = "LUMORA_SET_TIME_LOCALE_CHILD";

// Run as a child process by the test below, in the session's locale: the PC's
// time is shown in it, and a time typed in it is read.
TEST(SetTimeFormInSession, ChildShowsAndReadsTheSessionsFormat)
{
    if (!qEnvironmentVariableIsSet(localeChild))
        GTEST_SKIP() << "runs only as the locale test's child";
    ScriptedDialogs scripted;
    DialogsGuard guard{scripted};
    TSetTimeForm::pcClock = [] { return QDateTime(QDate(2026, 12, 14), QTime(13, 45, 29)); };
    TSetTimeForm form;
    form.prepare();
    form.Timer_Time->stop();
    TSetTimeForm::pcClock = [] { return QDateTime::currentDateTime(); };
    EXPECT_EQ(form.Label_PCTime->text(), qEnvironmentVariable(localeChild));
    form.Edit_OtherTime->setText(qEnvironmentVariable(localeChild));
    form.Button_SetOtherTime->click(); // without a device nothing is sent, and nothing is refused
    EXPECT_TRUE(scripted.messages().empty()) << scripted.messages().front().text.toStdString();
}

TEST(SetTimeFormInSession, FollowsTheSessionsLocale)
{
    const struct {
        const char* locale;
        const char* shown;
    } sessions[] = {{"de_DE.UTF-8", "14.12.26 13:45:29"}, {"en_US.UTF-8", "12/14/26 1:45:29 PM"}};
    for (const auto& session : sessions) {
        SCOPED_TRACE(session.locale);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(session.locale));
        environment.insert(QString::fromLatin1(localeChild), QString::fromUtf8(session.shown));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=SetTimeFormInSession.ChildShowsAndReadsTheSessionsFormat")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}

} // namespace
