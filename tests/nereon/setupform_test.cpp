// The Nereon setup dialog, offscreen, opened from the device's setup commands
// on the simulated instrument through the real port: what each edit sends,
// what it stores, refusals, Cancel, an instrument that does not answer or a
// line lost, and screenshots for the documentation.
#include "NereonFixture.h"

#include "support/NereonParameterMemory.h"
#include "support/PictureFolder.h"
#include "support/WaitUntil.h"

#include "base/Global.h"
#include "frame/MemoryIconView.h"
#include "nereon/ui/NereonProcFrame.h"
#include "nereon/ui/NereonSetup.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QValidator>

#include <functional>
#include <utility>

using namespace lumora;
using namespace lumora::test;

namespace {

const QString smallCal = QStringLiteral(LUMORA_TEST_DATA_DIR "/small.cal");

// A calibration of four channels: the two of the small one twice over.
QString fourChannelCal(const QString& folder)
{
    QFile in(smallCal);
    in.open(QIODevice::ReadOnly);
    const QString text = QString::fromLatin1(in.readAll());
    const int b = text.indexOf(QStringLiteral("[A WAVE]"));
    QString more = text.mid(b);
    more.replace(QStringLiteral("[A"), QStringLiteral("[C"))
        .replace(QStringLiteral("[B"), QStringLiteral("[D"));
    more.replace(QStringLiteral("Ed_A"), QStringLiteral("Ed_C"))
        .replace(QStringLiteral("Lu_B"), QStringLiteral("Lu_D"));
    const QString path = folder + QStringLiteral("/four.cal");
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write((text + QStringLiteral("\n") + more).toLatin1());
    return path;
}

using Edit = std::function<void(TNXSetupForm&)>;

class SetupFormTest : public NereonOnSimulator {
protected:
    void SetUp() override
    {
        NereonOnSimulator::SetUp();
        memory = std::make_unique<NereonParameterMemory>(sim, 4);
        associations.files[QStringLiteral("NX0042")] = fourChannelCal(folder.path());
        device->setListItem(rows.addRow(QString())); // named after the serial it identifies
        ASSERT_TRUE(connectAndIdentify());
        frame = std::make_unique<TNereonProcFrame>();
        form = std::make_unique<TNXSetupForm>();
        installNereonSetupForm(form.get());
        device->acquisitionSettings->intParamsChannels = QStringLiteral("1234");
        desktopModified = false;
    }
    void TearDown() override
    {
        form.reset();
        frame.reset();
        desktopModified = false;
        NereonOnSimulator::TearDown();
    }

    // Opens the dialog from the device's menu command, lets `edit` work on
    // it once it runs modally, presses `button` and returns the bytes the
    // instrument received from the press on.
    QByteArray run(
        bool logging, const Edit& edit, QPushButton* TNXSetupForm::*button = &TNXSetupForm::Button_OK)
    {
        bool done = false;
        QByteArray sent;
        std::function<void()> drive = [&] {
            if (!form->isVisible() || !form->isModal()) {
                QTimer::singleShot(10, drive);
                return;
            }
            edit(*form);
            sim.clearRecord();
            (form.get()->*button)->click();
            sent = sim.received();
            done = true;
        };
        device->runMenuCommand(device->baseCommand(logging ? idSetupLogging : idSetupAcquisition));
        QTimer::singleShot(0, drive);
        for (int i = 0; i < 400 && !done; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(done);
        return sent;
    }

    // Reads the parameters as the menu command does, then shows the dialog
    // modally without running its loop, for a test to drive.
    void open(bool logging)
    {
        const auto hook = std::exchange(nereonWindows().showSetup, nullptr);
        device->runMenuCommand(device->baseCommand(logging ? idSetupLogging : idSetupAcquisition));
        nereonWindows().showSetup = hook;
        form->device = device.get();
        form->settings = logging ? device->loggingSettings.get() : device->acquisitionSettings.get();
        form->logging = logging;
        form->setModal(true);
        form->show();
    }

    // The lost line's own message has been shown.
    bool lineLostTold() const
    {
        for (const ShownMessage& m : scripted.messages())
            if (m.text.contains(QStringLiteral("was lost")))
                return true;
        return false;
    }

    std::string messageTexts() const
    {
        QStringList texts;
        for (const ShownMessage& m : scripted.messages())
            texts << m.text;
        return texts.join(QLatin1Char('|')).toStdString();
    }

    // The instrument back on the port after the line was lost, holding what
    // the first one held, and the device connected to it again.
    bool reconnect()
    {
        back = std::make_unique<Instrument>();
        ComPortTable::setDevicePath(comNumber, back->sim.portPath());
        return connectAndIdentify();
    }

    // The messages shown so far, from `from` on.
    QStringList messagesFrom(size_t from) const
    {
        QStringList texts;
        for (size_t i = from; i < scripted.messages().size(); ++i)
            texts << scripted.messages()[i].text;
        return texts;
    }

    struct Instrument {
        Instrument() { sim.setIdentity("NX4", "NX0042"); }
        InstrumentSimulator sim;
        NereonSimulator nereon{sim};
        NereonParameterMemory memory{sim, 4};
    };

    TMemoryIconView rows; // outlives the device
    QTemporaryDir folder;
    std::unique_ptr<NereonParameterMemory> memory;
    std::unique_ptr<TNereonProcFrame> frame;
    std::unique_ptr<TNXSetupForm> form;
    std::unique_ptr<Instrument> back; // after the device, which may still write to it
};

void setText(QLineEdit* edit, const char* text)
{
    edit->setText(QLatin1String(text));
}

struct SendCase {
    const char* name;
    bool logging;
    Edit edit;
    QByteArray expected;
    bool modified; // marks the desktop modified
};

class SetupSends : public SetupFormTest, public ::testing::WithParamInterface<SendCase> { };

TEST_P(SetupSends, ExactlyTheCommandsOfTheChangedFields)
{
    const SendCase& c = GetParam();
    EXPECT_EQ(run(c.logging, c.edit), c.expected);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(desktopModified.load(), c.modified);
    EXPECT_EQ(messageTexts(), "");
    // The instrument now holds what the dialog shows: a second OK sends nothing.
    desktopModified = false;
    EXPECT_EQ(run(c.logging, [](TNXSetupForm&) {}), QByteArray());
    EXPECT_FALSE(desktopModified.load());
}

const SendCase sendCases[] = {
    {"LoggingUnchanged", true, [](TNXSetupForm&) {}, "", false},
    {"MinimumTime", true, [](TNXSetupForm& f) { setText(f.Edit_MinInt, "10"); },
        "IntParams 10,4000,2,30,1234\r", false},
    {"ChannelUnchecked", true,
        [](TNXSetupForm& f) { f.CheckListBox_Channels->item(2)->setCheckState(Qt::Unchecked); },
        "IntParams 8,4000,2,30,124\r", false},
    {"PowerContinuously", true, [](TNXSetupForm& f) { f.RadioButton_NoAutoPower->setChecked(true); },
        "IntParams 8,4000,2,0,1234\r", false},
    {"WarmUp", true, [](TNXSetupForm& f) { setText(f.MaskEdit_SpecWarm, "5"); },
        "IntParams 8,4000,5,30,1234\r", false},
    {"SaturationValue", true, [](TNXSetupForm& f) { setText(f.Edit_SatValue, "25000"); },
        "AutoParams 25000,20000,3,5,7,1\r", false},
    {"AutoDefaults", true, [](TNXSetupForm& f) { f.Button_AutoDefaults->click(); },
        "IntParams 21,20000,2,30,1234\rAutoParams 25000,20000,0,1,10,3\r", false},
    {"WavelengthRange", true,
        [](TNXSetupForm& f) {
            f.RadioButton_WaveRange->setChecked(true);
            setText(f.LabeledEdit_FirstPix, "412.3");
            setText(f.LabeledEdit_LastPix, "850");
            setText(f.LabeledEdit_PixInc, "2.5");
        },
        "FiltParams 4123,8500,-25,1,5\r", false},
    {"FullRange", true, [](TNXSetupForm& f) { f.RadioButton_FullRange->setChecked(true); },
        "FiltParams 1,2047,1,1,5\r", false},
    {"GaussianFilter", true, [](TNXSetupForm& f) { f.RadioButton_FiltGauss->setChecked(true); },
        "FiltParams 3,2040,2,2,5\r", false},
    {"FilterInNanometres", true,
        [](TNXSetupForm& f) {
            setText(f.Edit_FiltSize, "3");
            f.RadioButton_FiltWavelength->setChecked(true);
        },
        "FiltParams 3,2040,2,1,-30\r", false},
    {"SampleCount", true, [](TNXSetupForm& f) { setText(f.Edit_SampleCount, "8"); },
        "LogParams 10,8,0,-2,2\r", false},
    {"QuickSampling", true, [](TNXSetupForm& f) { f.RadioButton_SampleQuick->setChecked(true); },
        "LogParams 0,5,0,-2,2\r", false},
    {"AsciiFormat", true, [](TNXSetupForm& f) { f.formatButtons->button(3)->setChecked(true); },
        "LogParams 10,5,0,1,2\r", false},
    {"NereonProcessing", true, [](TNXSetupForm& f) { f.processingButtons->button(2)->setChecked(true); },
        "LogParams 10,5,2,-2,2\r", false},
    {"SerialAndOneFilePerChannel", true,
        [](TNXSetupForm& f) { f.RadioButton_OnePerChannel->setChecked(true); }, "LogParams 10,5,0,-2,3\r",
        false},
    {"FixedTime", true, [](TNXSetupForm& f) { setText(f.fixedTimeEdits[1], "100"); },
        "Times 64,100,192,256\r", false},
    {"SeveralInOrder", true,
        [](TNXSetupForm& f) {
            setText(f.fixedTimeEdits[3], "300");
            setText(f.Edit_SampleCount, "2");
            setText(f.Edit_MaxInt, "5000");
        },
        "IntParams 8,5000,2,30,1234\rLogParams 10,2,0,-2,2\rTimes 64,128,192,300\r", false},
    {"ExposureFixed", true, [](TNXSetupForm& f) { f.RadioButton_FixedInt->setChecked(true); }, "", true},
    {"RootName", true, [](TNXSetupForm& f) { setText(f.MaskEdit_RootName, "RUN"); }, "", true},
    {"PowerOnConnect", true, [](TNXSetupForm& f) { f.CheckBox_PowerConnect->setChecked(true); }, "", true},
    {"NotANumber", true, [](TNXSetupForm& f) { setText(f.Edit_SatValue, "lots"); }, "", false},
    {"AcquisitionUnchanged", false, [](TNXSetupForm&) {}, "", false},
    {"AcquisitionMinimumTime", false, [](TNXSetupForm& f) { setText(f.Edit_MinInt, "10"); },
        "IntParams 10,4000,2,30\r", false},
    {"AcquisitionChannel", false,
        [](TNXSetupForm& f) { f.CheckListBox_Channels->item(0)->setCheckState(Qt::Unchecked); },
        "IntParams 8,4000,2,30\r", true},
    {"AcquisitionSaturation", false, [](TNXSetupForm& f) { setText(f.Edit_SatValue, "100"); },
        "AutoParams 100,20000,3,5,7,1\r", false},
    {"AcquisitionRange", false,
        [](TNXSetupForm& f) {
            f.RadioButton_PixelRange->setChecked(true);
            setText(f.LabeledEdit_LastPix, "1000");
        },
        "", true},
    {"AcquisitionSampleCountOnly", false, [](TNXSetupForm& f) { setText(f.Edit_SampleCount, "4"); }, "",
        false},
    {"AcquisitionFlash", false, [](TNXSetupForm& f) { f.CheckBox_SaveToFlash->setChecked(true); }, "", true},
};

INSTANTIATE_TEST_SUITE_P(Fields, SetupSends, ::testing::ValuesIn(sendCases),
    [](const ::testing::TestParamInfo<SendCase>& info) { return std::string(info.param.name); });

TEST_F(SetupFormTest, WhatOkStores)
{
    run(true, [](TNXSetupForm& f) {
        f.RadioButton_WaveRange->setChecked(true);
        setText(f.LabeledEdit_FirstPix, "350");
        setText(f.LabeledEdit_LastPix, "850");
        setText(f.LabeledEdit_PixInc, "2.5");
        setText(f.Edit_FiltSize, "3");
        f.RadioButton_FiltWavelength->setChecked(true);
        f.RadioButton_OnePerChannel->setChecked(true);
    });
    const TNereonSettings& l = *device->loggingSettings;
    EXPECT_EQ(l.filtParamsFirstPix, 3500);
    EXPECT_EQ(l.filtParamsLastPix, 8500);
    EXPECT_EQ(l.filtParamsPixInc, -25);
    EXPECT_EQ(l.filtParamsFiltSize, -30);
    EXPECT_EQ(l.logParamsOutDest, 3);
    EXPECT_EQ(memory->filtParams(), (std::vector<int>{3500, 8500, -25, 1, -30}));
    // The next show gives the texts back as they were typed.
    open(true);
    EXPECT_TRUE(form->RadioButton_WaveRange->isChecked());
    EXPECT_EQ(form->LabeledEdit_FirstPix->text(), QStringLiteral("350"));
    EXPECT_EQ(form->LabeledEdit_PixInc->text(), QStringLiteral("2.5"));
    EXPECT_EQ(form->Edit_FiltSize->text(), QStringLiteral("3"));
    EXPECT_TRUE(form->RadioButton_FiltWavelength->isChecked());
}

TEST_F(SetupFormTest, SaveParamsGoesLastWithoutWaiting)
{
    run(true, [](TNXSetupForm& f) {
        setText(f.Edit_SampleCount, "3");
        f.CheckBox_SaveParams->setChecked(true);
    });
    const QByteArray expected("LogParams 10,3,0,-2,2\rSaveParams\r");
    EXPECT_TRUE(
        sim.waitFor([&] { return sim.received().size() >= expected.size(); }, std::chrono::seconds(5)));
    EXPECT_EQ(sim.received(), expected);
}

struct RefusalCase {
    const char* name;
    Edit edit;
    QString message;
};

class SetupRefuses : public SetupFormTest, public ::testing::WithParamInterface<RefusalCase> { };

TEST_P(SetupRefuses, StaysOpenOnTheCollectionTabAndStoresNothing)
{
    const RefusalCase& c = GetParam();
    open(true);
    setText(form->Edit_MinInt, "11");
    form->PageControl_NXSetup->setCurrentWidget(form->TabSheet_Exposure);
    c.edit(*form);
    sim.clearRecord();
    form->Button_OK->click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->PageControl_NXSetup->currentWidget(), form->TabSheet_DataCollection);
    EXPECT_EQ(messageTexts(), c.message.toStdString());
    EXPECT_TRUE(sim.received().isEmpty());
    EXPECT_EQ(*device->loggingSettings->intParams[TNereonSettings::MinTime], 8);
    form->Button_Cancel->click();
}

const RefusalCase refusalCases[] = {
    {"NoChannel",
        [](TNXSetupForm& f) {
            for (int i = 0; i < f.CheckListBox_Channels->count(); ++i)
                f.CheckListBox_Channels->item(i)->setCheckState(Qt::Unchecked);
        },
        QStringLiteral("Must Select at least one channel for sampling.")},
    // Texts that bypass the edit's own filter, as a stored name would.
    {"Comma", [](TNXSetupForm& f) { f.MaskEdit_RootName->setText(QStringLiteral("A,B")); },
        QStringLiteral("The root name may not contain commas, blanks or control characters.")},
    {"Blank", [](TNXSetupForm& f) { f.MaskEdit_RootName->setText(QStringLiteral("A B")); },
        QStringLiteral("The root name may not contain commas, blanks or control characters.")},
    {"ControlCharacter", [](TNXSetupForm& f) { f.MaskEdit_RootName->setText(QStringLiteral("A\rB")); },
        QStringLiteral("The root name may not contain commas, blanks or control characters.")},
};

INSTANTIATE_TEST_SUITE_P(Refusals, SetupRefuses, ::testing::ValuesIn(refusalCases),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The ranges of the issue as typed, and a processing option the frame
// refuses: the dialog stays open on the page at fault and the instrument
// receives nothing, although the minimum time changed too.
TEST_F(SetupFormTest, WhatTheInstrumentCannotTakeIsRefusedBeforeAnythingIsSent)
{
    struct Case {
        const char* what;
        bool logging;
        Edit edit;
        const char* messageStart;
        const char* page;
    };
    const Case cases[] = {
        {"wavelength step 0", true,
            [](TNXSetupForm& f) {
                f.RadioButton_WaveRange->setChecked(true);
                setText(f.LabeledEdit_FirstPix, "350");
                setText(f.LabeledEdit_LastPix, "850");
                setText(f.LabeledEdit_PixInc, "0");
            },
            "Wavelength Range:", "TabSheet_NereonProcessing"},
        {"wavelength step -2.5", true,
            [](TNXSetupForm& f) {
                f.RadioButton_WaveRange->setChecked(true);
                setText(f.LabeledEdit_FirstPix, "350");
                setText(f.LabeledEdit_LastPix, "850");
                setText(f.LabeledEdit_PixInc, "-2.5");
            },
            "Wavelength Range:", "TabSheet_NereonProcessing"},
        {"pixel step -1", true,
            [](TNXSetupForm& f) {
                f.RadioButton_PixelRange->setChecked(true);
                setText(f.LabeledEdit_FirstPix, "1");
                setText(f.LabeledEdit_LastPix, "2047");
                setText(f.LabeledEdit_PixInc, "-1");
            },
            "Pixel Range:", "TabSheet_NereonProcessing"},
        {"negative bandwidth in nm", true,
            [](TNXSetupForm& f) {
                f.RadioButton_FiltWavelength->setChecked(true);
                setText(f.Edit_FiltSize, "-2.5");
            },
            "Bandwidth in nm", "TabSheet_NereonProcessing"},
        {"acquisition pixel step 0", false,
            [](TNXSetupForm& f) {
                f.RadioButton_PixelRange->setChecked(true);
                setText(f.LabeledEdit_PixInc, "0");
            },
            "Pixel Range:", "TabSheet_NereonProcessing"},
        {"acquisition limit -7", false,
            [this](TNXSetupForm& f) {
                f.PageControl_NXSetup->setCurrentWidget(f.TabSheet_Exposure);
                setText(frame->LabeledEdit_AcquisitionLimit, "-7");
            },
            "Max # Live Samples", "TabSheet_LumoraProcessing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t shown = scripted.messages().size();
        open(c.logging);
        TNereonSettings& settings = c.logging ? *device->loggingSettings : *device->acquisitionSettings;
        const int32_t before[] = {settings.filtParamsFirstPix, settings.filtParamsPixInc,
            settings.filtParamsFiltSize, *settings.intParams[TNereonSettings::MinTime]};
        setText(form->Edit_MinInt, "11");
        c.edit(*form);
        sim.clearRecord();
        form->Button_OK->click();
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->PageControl_NXSetup->currentWidget()->objectName(), QLatin1String(c.page));
        ASSERT_EQ(scripted.messages().size(), shown + 1) << messageTexts();
        EXPECT_TRUE(scripted.messages()[shown].text.startsWith(QLatin1String(c.messageStart)))
            << messageTexts();
        EXPECT_EQ(sim.received(), QByteArray()) << "nothing is sent";
        EXPECT_EQ(settings.filtParamsFirstPix, before[0]) << "nothing is stored";
        EXPECT_EQ(settings.filtParamsPixInc, before[1]);
        EXPECT_EQ(settings.filtParamsFiltSize, before[2]);
        EXPECT_EQ(*settings.intParams[TNereonSettings::MinTime], before[3]);
        form->Button_Cancel->click();
    }
}

TEST_F(SetupFormTest, RootNameEditKeepsItsLimitAndRefusesSeparators)
{
    open(true);
    EXPECT_EQ(form->MaskEdit_RootName->maxLength(), 7);
    for (const QString& typed : {QStringLiteral("A,B"), QStringLiteral("A B"), QStringLiteral("A\tB")}) {
        QString text = typed;
        int position = 0;
        EXPECT_EQ(form->MaskEdit_RootName->validator()->validate(text, position), QValidator::Invalid)
            << qPrintable(typed);
    }
    QString good = QStringLiteral("RUN_01");
    int position = 0;
    EXPECT_EQ(form->MaskEdit_RootName->validator()->validate(good, position), QValidator::Acceptable);
    form->Button_Cancel->click();
    open(false);
    EXPECT_EQ(form->MaskEdit_RootName->maxLength(), 32);
    form->Button_Cancel->click();
}

TEST_F(SetupFormTest, CancelStoresAndSendsNothing)
{
    EXPECT_EQ(run(
                  true,
                  [](TNXSetupForm& f) {
                      setText(f.Edit_MinInt, "10");
                      f.RadioButton_FixedInt->setChecked(true);
                  },
                  &TNXSetupForm::Button_Cancel),
        QByteArray());
    EXPECT_EQ(*device->loggingSettings->intParams[TNereonSettings::MinTime], 8);
    EXPECT_EQ(device->loggingSettings->exposureMode, 0);
    EXPECT_FALSE(desktopModified.load());
}

// The line lost while the dialog is open: OK stores the program's own values,
// closes, and says once that the instrument's part was not sent; with nothing
// to send there is nothing to say.
struct NotSentCase {
    const char* name;
    bool logging;
    Edit edit;
    bool told;
};

class SetupAfterTheLineIsLost : public SetupFormTest, public ::testing::WithParamInterface<NotSentCase> { };

TEST_P(SetupAfterTheLineIsLost, SaysOnceThatTheChangesWereNotSent)
{
    const NotSentCase& c = GetParam();
    const QString portName = device->getPort()->name();
    const QString name = device->getName();
    run(c.logging, [&](TNXSetupForm& f) {
        c.edit(f);
        sim.vanish();
        ASSERT_TRUE(waitUntil([&] { return !device->isConnected(); }, 5000));
        ASSERT_TRUE(waitUntil([&] { return lineLostTold(); }, 5000));
    });
    EXPECT_FALSE(form->isVisible());
    QStringList notSent;
    QStringList lost;
    for (const ShownMessage& m : scripted.messages()) {
        if (m.text.contains(QStringLiteral("not sent")))
            notSent << m.text;
        if (m.text.contains(QStringLiteral("was lost")))
            lost << m.text;
    }
    EXPECT_EQ(lost.size(), 1) << messageTexts();
    if (c.told) {
        ASSERT_EQ(notSent.size(), 1) << messageTexts();
        EXPECT_EQ(notSent.front(), TNXSetupModel::notSentText(portName, name));
        EXPECT_EQ(notSent.front(),
            QStringLiteral("Error: The port ") + portName
                + QStringLiteral(" is closed: the changes were not sent to ") + name
                + QStringLiteral(".\rReconnect, then make them again."));
    } else {
        EXPECT_TRUE(notSent.isEmpty()) << messageTexts();
    }
}

const NotSentCase notSentCases[] = {
    {"LoggingCount", true, [](TNXSetupForm& f) { setText(f.Edit_SampleCount, "3"); }, true},
    {"AcquisitionMinimumTime", false, [](TNXSetupForm& f) { setText(f.Edit_MinInt, "10"); }, true},
    {"SaveParamsOnly", true, [](TNXSetupForm& f) { f.CheckBox_SaveParams->setChecked(true); }, true},
    {"NothingToSend", true, [](TNXSetupForm&) {}, false},
};

INSTANTIATE_TEST_SUITE_P(Changes, SetupAfterTheLineIsLost, ::testing::ValuesIn(notSentCases),
    [](const auto& info) { return std::string(info.param.name); });

// Lost while OK's commands wait for their replies: one message, the dialog's.
TEST_F(SetupFormTest, ALineLostWhileOkSendsIsToldOnce)
{
    const QString portName = device->getPort()->name();
    run(true, [this](TNXSetupForm& f) {
        setText(f.Edit_MinInt, "10");
        setText(f.Edit_SampleCount, "3");
        sim.setSilent(true);
        QTimer::singleShot(100, [this] { sim.vanish(); });
    });
    waitUntil([] { return false; }, 300); // a message of the line's own would come meanwhile
    EXPECT_FALSE(lineLostTold()) << messageTexts();
    ASSERT_EQ(scripted.messages().size(), 1u) << messageTexts();
    EXPECT_EQ(scripted.messages()[0].text, TNXSetupModel::notSentText(portName, device->getName()));
}

// What goes to the instrument only by its commands stays what the instrument
// holds; what the program keeps itself (the root name, the exposure mode, the
// power boxes, written to the desktop file) is stored.
TEST_F(SetupFormTest, OnlyTheProgramsOwnChangesStayStoredWhenTheLineIsLost)
{
    run(true, [this](TNXSetupForm& f) {
        setText(f.Edit_SampleCount, "3");
        f.formatButtons->button(3)->setChecked(true);
        setText(f.Edit_MinInt, "5");
        setText(f.Edit_SatValue, "100");
        f.RadioButton_FiltGauss->setChecked(true);
        setText(f.fixedTimeEdits[1], "100");
        f.CheckListBox_Channels->item(2)->setCheckState(Qt::Unchecked);
        setText(f.MaskEdit_RootName, "CRUISE");
        f.RadioButton_FixedInt->setChecked(true);
        f.CheckBox_PowerConnect->setChecked(true);
        sim.vanish();
        ASSERT_TRUE(waitUntil([&] { return lineLostTold(); }, 5000));
    });
    const TNereonSettings& l = *device->loggingSettings;
    EXPECT_EQ(l.logParamsSampleCount, 5);
    EXPECT_EQ(l.logParamsOutFmt, -2) << "a Log would read the stream as the instrument sends it";
    EXPECT_EQ(*l.intParams[TNereonSettings::MinTime], 8);
    EXPECT_EQ(*l.autoParams[TNereonSettings::SatValue], 60000);
    EXPECT_EQ(l.filtParamsFiltType, 1);
    EXPECT_EQ(l.intParamsChannels, QStringLiteral("1234"));
    EXPECT_EQ(device->channelTimes[1], 128);
    EXPECT_EQ(l.rootName, QStringLiteral("CRUISE"));
    EXPECT_EQ(l.exposureMode, 2);
    EXPECT_TRUE(*l.powerConnect);
    EXPECT_TRUE(desktopModified.load());
}

// The OK refused on a lost line, then the instrument back: the program still
// holds the instrument's values, and the next setup shows them.
TEST_F(SetupFormTest, AChangeRefusedOnALostLineIsNotShownAsTheInstrumentsAfterReconnecting)
{
    run(false, [this](TNXSetupForm& f) {
        setText(f.Edit_MinInt, "5");
        sim.vanish();
        ASSERT_TRUE(waitUntil([&] { return lineLostTold(); }, 5000));
    });
    EXPECT_EQ(*device->acquisitionSettings->intParams[TNereonSettings::MinTime], 8);
    const size_t shown = scripted.messages().size();
    ASSERT_TRUE(reconnect());
    QString minimumShown;
    run(
        false, [&](TNXSetupForm& f) { minimumShown = f.Edit_MinInt->text(); }, &TNXSetupForm::Button_Cancel);
    EXPECT_EQ(minimumShown, QStringLiteral("8"));
    EXPECT_EQ(messagesFrom(shown), QStringList()) << messageTexts();
}

// An instrument that stops answering after it was connected: the setup says
// so once, naming it and the first query left unanswered, asks nothing more,
// and opens no dialog over values the instrument never sent.
TEST_F(SetupFormTest, AnInstrumentThatDoesNotAnswerGetsOneMessageAndNoDialog)
{
    struct Case {
        const char* what;
        bool logging;
        const char* unanswered; // the instrument's word for the query it leaves unanswered; null: all
        QByteArray asked;       // what it was asked
    };
    const Case cases[] = {
        {"silent, logging", true, nullptr, "AutoParams\r"},
        {"silent, acquisition", false, nullptr, "AutoParams\r"},
        {"no FiltParams", true, "FILTPARAMS", "AutoParams\rIntParams\rLogParams\rFiltParams\r"},
        {"no Times", false, "TIMES", "AutoParams\rIntParams\rTimes\r"},
    };
    const auto answering = sim.commandHook();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t shown = scripted.messages().size();
        sim.setSilent(!c.unanswered);
        sim.setCommandHook([unanswered = c.unanswered, answering](const QByteArray& line, QByteArray& reply) {
            if (unanswered && line.trimmed().toUpper() == unanswered)
                return true; // nothing said
            return answering(line, reply);
        });
        sim.clearRecord();
        // A dialog that opens all the same is closed, so the test goes on.
        bool opened = false;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (form->isVisible() && form->isModal()) {
                opened = true;
                form->Button_Cancel->click();
            }
        });
        closer.start(10);
        device->runMenuCommand(device->baseCommand(c.logging ? idSetupLogging : idSetupAcquisition));
        waitUntil([] { return false; }, 300); // a dialog would be showing by now
        EXPECT_FALSE(opened);
        const QString word = c.unanswered
            ? QString::fromLatin1(c.asked).split('\r', Qt::SkipEmptyParts).last()
            : QStringLiteral("AutoParams");
        EXPECT_EQ(
            messagesFrom(shown), QStringList{TNXSetupModel::notReadText(QStringLiteral("NX0042"), word)});
        EXPECT_EQ(sim.received(), c.asked);
    }
    EXPECT_EQ(TNXSetupModel::notReadText(QStringLiteral("NX0042"), QStringLiteral("AutoParams")),
        QStringLiteral("Error: NX0042 did not answer AutoParams: its settings could not be read.\r"
                       "Check the instrument and its line, then set it up again."));
    // Answering again, it is set up as before.
    sim.setSilent(false);
    sim.setCommandHook(answering);
    const size_t shown = scripted.messages().size();
    EXPECT_EQ(run(true, [](TNXSetupForm& f) { setText(f.Edit_MinInt, "10"); }),
        QByteArray("IntParams 10,4000,2,30,1234\r"));
    EXPECT_EQ(messagesFrom(shown), QStringList());
}

// An OK whose command the instrument does not answer: one message, nothing
// after it is sent, and the program does not take the values for the
// instrument's; the next setup reads what it holds.
TEST_F(SetupFormTest, AnOkTheInstrumentDoesNotAnswerIsToldAndNotBelieved)
{
    run(true, [this](TNXSetupForm& f) {
        setText(f.Edit_MinInt, "5");
        setText(f.Edit_SampleCount, "3");
        f.CheckBox_SaveParams->setChecked(true);
        sim.setSilent(true);
    });
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(sim.received(), QByteArray("IntParams 5,4000,2,30,1234\r"));
    EXPECT_EQ(messagesFrom(0),
        QStringList{QStringLiteral("Error: NX0042 did not answer IntParams: it may not hold the changes.\r"
                                   "Set it up again to see what it holds.")});
    EXPECT_EQ(*device->loggingSettings->intParams[TNereonSettings::MinTime], 8);
    EXPECT_EQ(device->loggingSettings->logParamsSampleCount, 5);
    sim.setSilent(false);
    QString minimumShown;
    run(
        true, [&](TNXSetupForm& f) { minimumShown = f.Edit_MinInt->text(); }, &TNXSetupForm::Button_Cancel);
    EXPECT_EQ(minimumShown, QStringLiteral("8"));
}

TEST_F(SetupFormTest, LumoraProcessingTakesTheDialogsResult)
{
    const auto pickLevel = [this](TNXSetupForm&) { frame->levelButtons->button(2)->setChecked(true); };
    EXPECT_EQ(run(false, pickLevel, &TNXSetupForm::Button_Cancel), QByteArray());
    EXPECT_EQ(nereonProcessingOptions().current().level, 0);
    EXPECT_EQ(frame->levelButtons->checkedId(), 0);
    EXPECT_EQ(run(false, pickLevel), QByteArray());
    EXPECT_EQ(nereonProcessingOptions().current().level, 2);
    EXPECT_TRUE(desktopModified.load());
}

// Options stored by an earlier build that the options' OK now refuses (a
// negative limit, a grid too fine): the logging setup does not show them, so
// they never hold up its OK; the acquisition setup, which shows them, names one.
TEST_F(SetupFormTest, NoSetupIsRefusedForProcessingOptionsItDoesNotShow)
{
    frame->setParameter(QStringLiteral("Nereon_AcquisitionLimit"), QStringLiteral("-1"));
    frame->setParameter(QStringLiteral("Nereon_Subsample"), QStringLiteral("1"));
    frame->setParameter(QStringLiteral("Nereon_WavelengthInc"), QStringLiteral("0.01"));
    const size_t shown = scripted.messages().size();
    open(true);
    setText(form->Edit_MinInt, "10");
    form->Button_OK->click();
    EXPECT_FALSE(form->isVisible()) << messageTexts();
    EXPECT_EQ(form->result(), int(QDialog::Accepted));
    EXPECT_EQ(scripted.messages().size(), shown) << messageTexts();
    EXPECT_EQ(*device->loggingSettings->intParams[TNereonSettings::MinTime], 10);

    open(false);
    form->Button_OK->click();
    EXPECT_TRUE(form->isVisible()) << "the acquisition setup shows the options and refuses them";
    ASSERT_EQ(scripted.messages().size(), shown + 1) << messageTexts();
    EXPECT_TRUE(scripted.messages()[shown].text.startsWith(QStringLiteral("Wavelength increment")))
        << messageTexts();
    form->Button_Cancel->click();
    for (int i = 0; i < TNereonProcOptions::parameterCount; ++i)
        frame->setParameterValue(i, TNereonProcOptions().getParameterValue(i));
}

TEST_F(SetupFormTest, ShowsTheParametersAndTheFrame)
{
    open(false);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("NX0042 Acquisition Setup"));
    ASSERT_EQ(form->CheckListBox_Channels->count(), 4);
    EXPECT_EQ(form->CheckListBox_Channels->item(2)->text(), QStringLiteral("Ed_C"));
    EXPECT_EQ(frame->parentWidget(), form->TabSheet_LumoraProcessing);
    EXPECT_TRUE(form->PageControl_NXSetup->isTabVisible(1));
    EXPECT_TRUE(form->CheckBox_NoNXProcessing->isChecked());
    EXPECT_FALSE(form->RadioGroup_NXProcessing->isEnabled());
    form->Button_Cancel->click();
    // The frame goes back to its owner when the dialog closes.
    EXPECT_EQ(frame->parentWidget(), nullptr);
    open(true);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("NX0042 Logging Setup"));
    EXPECT_FALSE(form->PageControl_NXSetup->isTabVisible(1));
    EXPECT_TRUE(form->RadioButton_PixelRange->isChecked());
    EXPECT_EQ(form->fixedTimeEdits.size(), 4u);
    form->Button_Cancel->click();
}

TEST_F(SetupFormTest, FewerCalibrationChannelsThanTheInstrumentHas)
{
    // Two channels in the calibration, four on the instrument: only two
    // fixed-time edits exist, and OK walks only those.
    associations.files[QStringLiteral("NX0042")] = smallCal;
    EXPECT_EQ(run(true,
                  [](TNXSetupForm& f) {
                      ASSERT_EQ(f.fixedTimeEdits.size(), 2u);
                      setText(f.fixedTimeEdits[1], "90");
                  }),
        QByteArray("IntParams 8,4000,2,30,12\rTimes 64,90,192,256\r"));
}

// Screenshots of every tab, as a user sees them.
TEST_F(SetupFormTest, Screenshots)
{
    const PictureFolder pictures;
    open(false);
    form->resize(form->sizeHint());
    const char* names[]
        = {"collection", "lumora-processing", "nereon-processing", "exposure", "power-saving"};
    for (int i = 0; i < 5; ++i) {
        form->PageControl_NXSetup->setCurrentIndex(i);
        QApplication::processEvents();
        EXPECT_TRUE(form->grab().save(
            pictures.filePath(QStringLiteral("nereon-setup-%1.png").arg(QLatin1String(names[i])))));
    }
    form->RadioButton_FixedInt->setChecked(true);
    form->PageControl_NXSetup->setCurrentIndex(3);
    QApplication::processEvents();
    EXPECT_TRUE(form->grab().save(pictures.filePath(QStringLiteral("nereon-setup-exposure-fixed.png"))));
    form->Button_Cancel->click();
    open(true);
    QApplication::processEvents();
    EXPECT_TRUE(form->grab().save(pictures.filePath(QStringLiteral("nereon-setup-logging-collection.png"))));
    form->Button_Cancel->click();
}

} // namespace
