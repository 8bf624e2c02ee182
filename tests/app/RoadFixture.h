// The whole program on a user's road: the forms the entry point makes, on the
// offscreen platform, with the simulated Nereon on a pseudo-terminal mapped to
// Com9, a desktop file of the test's own and dialogs answered by rules.
#pragma once

#include "support/NereonSimulator.h"
#include "support/RecordingTerminal.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFiles.h"
#include "support/WaitUntil.h"

#include "app/ApplicationForms.h"
#include "base/Global.h"
#include "data/DataClasses.h"
#include "data/DataDialogs.h"
#include "desktop/Preferences.h"
#include "desktop/ui/DesktopForm.h"
#include "desktop/ui/PreferencesWindow.h"
#include "devices/DeviceGuard.h"
#include "devices/DeviceProcessing.h"
#include "devices/ui/CommandWindow.h"
#include "devices/ui/ConnectForm.h"
#include "devices/ui/LumExplorer.h"
#include "frame/IconClasses.h"
#include "frame/ItemWindow.h"
#include "nereon/Nereon.h"
#include "nereon/ProcessingOptions.h"
#include "nereon/ui/NereonProcFrame.h"
#include "platform/ComPortTable.h"
#include "platform/RegDef.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace lumora::test {

// Data lines of a .DAT file (a file may hold several header blocks, one per format).
inline int dataLines(const QString& path)
{
    int lines = 0;
    bool inData = false;
    for (const QByteArray& line : readFile(path).split('\r')) {
        const QByteArray text = line.trimmed();
        if (text.startsWith('['))
            inData = text == "[Data]";
        else if (inData && !text.isEmpty())
            ++lines;
    }
    return lines;
}

// The channels' live files, as the temporary folder holds them.
inline QStringList tempFiles()
{
    return QDir(TDataSet::tempFolder()).entryList(QDir::Files);
}

// Typed into the terminal's text view, key by key, as the keyboard sends them.
inline void typeInto(QWidget* view, const QString& text)
{
    for (const QChar c : text) {
        const int key = c == QLatin1Char('\r') ? int(Qt::Key_Return) : int(c.toUpper().unicode());
        QKeyEvent press(
            QEvent::KeyPress, key, Qt::NoModifier, c == QLatin1Char('\r') ? QString() : QString(c));
        QCoreApplication::sendEvent(view, &press);
    }
}

// Answers questions by the start of their text, as a user who knows what
// they want would; a question without a rule gets the cautious answer.
// `whileOpen` runs while a question is open, before it is answered: a test
// can let events be served there, as a message box's own loop does while the
// user reads it.
class RoadDialogs : public ScriptedDialogs {
public:
    // Answers `times` questions at most (every one when negative); later ones
    // get the next rule that fits.
    void answerWhen(const QString& startOfText, int button, int times = -1)
    {
        rules_.push_back({startOfText, button, times});
    }
    std::function<void(const QString& text)> whileOpen;

    int message(const QString& text, const QString& caption, int buttons, MessageIcon icon) override
    {
        const int cautious = ScriptedDialogs::message(text, caption, buttons, icon);
        if (whileOpen)
            whileOpen(text);
        for (Rule& rule : rules_)
            if (rule.times != 0 && text.startsWith(rule.start) && (buttons & rule.button)) {
                if (rule.times > 0)
                    --rule.times;
                return rule.button;
            }
        return cautious;
    }

    // The texts shown since the first `before` boxes.
    QStringList shownSince(std::size_t before) const
    {
        QStringList texts;
        for (std::size_t i = before; i < messages().size(); ++i)
            texts << messages()[i].text;
        return texts;
    }

    // The texts shown so far that contain `part`.
    QStringList shown(const QString& part) const
    {
        QStringList texts;
        for (const ShownMessage& m : messages())
            if (m.text.contains(part))
                texts << m.text;
        return texts;
    }

private:
    struct Rule {
        QString start;
        int button;
        int times; // answers left; negative: no end
    };
    std::vector<Rule> rules_;
};

class RoadFixture : public ::testing::Test {
protected:
    static constexpr int comNumber = 9;

    void SetUp() override
    {
        ASSERT_TRUE(sim.isOpen());
        sim.setIdentity("NX4", "NX0042");
        nereon.setChannels(2);
        nereon.setPixels(16);
        ComPortTable::setDevicePath(comNumber, sim.portPath());
        desktopFile = QDir(getDataDir()).filePath(QStringLiteral("Config/Road.lum"));
        ASSERT_TRUE(writeFile(desktopFile, "[Lumora]\r\nsaveConfig=1\r\n"));
        TRegDef reg;
        ASSERT_TRUE(reg.openKey(settingsKeyPath(programVersion, TLumDesktopForm::registrySection), true));
        reg.writeString(QStringLiteral("INIFile"), desktopFile);
    }

    void TearDown() override
    {
        // A test's `whileOpen` reaches into that test's locals, gone by now
        // however it ended: a box shown while the forms close must not call it.
        scripted.whileOpen = nullptr;
        timers_.reset();
        forms.reset();
        ComPortTable::setDevicePath(comNumber, QString());
        applicationClosing = false;
        desktopModified = false;
        preferences() = TPreferences{};
        // The next test starts at the default processing, whatever level this one chose.
        const TNereonProcOptions defaults;
        for (int i = 0; i < TNereonProcOptions::parameterCount; ++i)
            nereonProcessingOptions().setParameterValue(i, defaults.getParameterValue(i));
    }

    // Starts the program as the entry point does: the forms, then the
    // desktop shown (its start-up runs then).
    TLumDesktopForm& startProgram()
    {
        // A program started again follows the one before it, as a new process
        // would: the forms are the program's one set, the old ones go first.
        forms.reset();
        applicationClosing = false;
        forms = std::make_unique<TApplicationForms>();
        // File choices come from the scripted dialogs, as every other answer does.
        TDataSaveDialog::setPresenter({});
        TDataOpenDialog::setPresenter({});
        forms->desktop().show(); // start-up runs from the event loop
        EXPECT_TRUE(waitUntil([this] { return forms->desktop().isStarted(); }, 10000));
        return forms->desktop();
    }
    TLumDesktopForm& desktop() const { return forms->desktop(); }

    // Runs `action` from the event loop once `condition` holds, so the test
    // acts while the program sits in a dialog or a wait of its own.
    void when(const std::function<bool()>& condition, const std::function<void()>& action)
    {
        whenever(condition, action, timers_.get());
    }

    // New Device (or `opener`, the desktop's Connect for a device it has):
    // "Connect to Instrument" with `port` at 9600 and the Nereon type, "Load
    // Calibration From Instrument" ticked when `loadCalibration`, then Connect.
    void connectThroughTheDialog(
        bool loadCalibration = false, QAction* opener = nullptr, const QString& port = QStringLiteral("Com9"))
    {
        bool clicked = false;
        when([] { return Form_Connect && Form_Connect->isVisible(); },
            [&clicked, loadCalibration, port] {
                TForm_Connect& form = *Form_Connect;
                form.portList()->setCurrentIndex(form.portList()->findData(port));
                form.baudList()->setCurrentText(QStringLiteral("9600"));
                form.typeList()->setCurrentIndex(form.typeList()->findText(QStringLiteral("Nereon")));
                form.loadCalibrationBox()->setChecked(loadCalibration);
                clicked = true;
                form.Button_ConnectClick();
                if (form.isVisible()) // not connected: the user gives up
                    form.Button_CloseClick();
            });
        (opener ? opener : desktop().Desktop_NewDevice)->trigger();
        EXPECT_TRUE(clicked) << "the connect dialog was shown";
    }

    // The instrument's calibration, offered when the first connect asks for one.
    static inline const QString calibrationFile
        = QStringLiteral(LUMORA_SOURCE_DIR "/tests/nereon/data/small.cal");

    // The one message for whatever the user asks of the instrument while its
    // Disconnect is still under way.
    static inline const QString stillDisconnecting = QStringLiteral(
        "Error: NX0042 is still disconnecting from Com9.\rConnect again once the Disconnect has ended.");

    // The program started and the instrument connected through the dialog;
    // null, with the test failed, when it did not connect.
    TNereon* startConnected()
    {
        startProgram();
        scripted.answerOpen({calibrationFile});
        connectThroughTheDialog();
        forgetUnusedAnswers();
        TNereon* device = instrument();
        if (!device || !device->isConnected()) {
            ADD_FAILURE() << "the instrument connected";
            return nullptr;
        }
        return device;
    }

    // The program started, the instrument connected and one Acquire taken
    // from the desktop (without acquireOnce's watchdog, whose late Stop would
    // reach whatever the test does next): the instrument's stream is
    // prompted from then on, as after any Acquire in its default format.
    // `records`: what that one Acquire stored.
    void startWithOneAcquire(TNereon*& device, int& records)
    {
        device = startConnected();
        ASSERT_NE(device, nullptr);
        clickIcon(*device);
        desktop().Desktop_AcquireOnce->trigger();
        ASSERT_TRUE(waitUntil([&] { return recordsStored() > 0 && !device->busy; }, 10000));
        records = recordsStored();
    }

    // The calibration file offered for the first connect is not asked for
    // once an earlier road left its association: the answer must not stand
    // for the next file the user picks.
    void forgetUnusedAnswers() { scripted = RoadDialogs(); }

    // The entry of that caption in one of the window's menus.
    static QAction* actionOf(const QObject* window, const QString& caption)
    {
        for (QAction* action : window->findChildren<QAction*>())
            if (action->text() == caption)
                return action;
        return nullptr;
    }

    // Direct File Commands > YS... from the desktop's device menu: the file
    // named in the parameter form, the folder chosen where the program asks.
    void receiveFromTheMenu(const QString& name, const QString& folder)
    {
        QAction* ys = actionOf(&desktop(), QStringLiteral("YS..."));
        ASSERT_NE(ys, nullptr) << "the desktop's device menu offers YS";
        when([] { return CommandForm && CommandForm->isVisible(); },
            [name] {
                TCommandForm& form = *CommandForm;
                for (int i = 0; i < form.fieldCount(); ++i)
                    if (form.fieldEdit(i) && form.fieldLabel(i)->text() == QStringLiteral("FileSpec"))
                        form.fieldEdit(i)->setText(name);
                form.okButton()->click();
            });
        scripted.answerFolder(folder);
        ys->trigger();
    }

    // The action of the instrument's graph window, as its menu offers it.
    QAction* graphAction(const QString& name) const
    {
        for (int i = 0; iconCollection && i < iconCollection->count(); ++i) {
            TLumIcon* icon = iconCollection->at(i);
            if (icon->getIconType() != iconGraph)
                continue;
            IItemForm* window = icon->getItemWindow();
            if (QObject* form = window ? window->getForm() : nullptr)
                return form->findChild<QAction*>(name);
        }
        return nullptr;
    }

    // A second instrument, NX0043, on a simulated line of its own mapped to
    // Com8 for as long as it lives.
    struct OtherInstrument {
        static constexpr int com = 8;
        OtherInstrument()
        {
            line.setIdentity("NX4", "NX0043");
            nereon.setFrameSerial("NX0043");
            ComPortTable::setDevicePath(com, line.portPath());
        }
        ~OtherInstrument() { ComPortTable::setDevicePath(com, QString()); }
        OtherInstrument(const OtherInstrument&) = delete;
        OtherInstrument& operator=(const OtherInstrument&) = delete;
        InstrumentSimulator line;
        NereonSimulator nereon{line};
    };
    // The other instrument connected through the dialog beside `first`;
    // null, with the test failed, when it did not connect.
    TNereon* connectOther(const TNereon* first)
    {
        scripted.answerOpen({calibrationFile});
        connectThroughTheDialog(false, nullptr, QStringLiteral("Com8"));
        forgetUnusedAnswers();
        TNereon* second = nullptr;
        for (int i = 0; i < iconCollection->count(); ++i)
            if (auto* device = dynamic_cast<TNereon*>(iconCollection->at(i)); device && device != first)
                second = device;
        if (!second || !second->isConnected()) {
            ADD_FAILURE() << "the other instrument connected";
            return nullptr;
        }
        return second;
    }
    // The program started, the instrument connected, then the other one
    // (whose line the caller holds) connected beside it; the test failed
    // where either did not connect.
    void startBothConnected(TNereon*& first, TNereon*& second)
    {
        first = startConnected();
        ASSERT_NE(first, nullptr);
        second = connectOther(first);
        ASSERT_NE(second, nullptr);
    }
    // The other instrument connected beside `first`, then both disconnected
    // together from the desktop, each answering `replyDelayMs` late from here
    // on: a Reconnect over the selection wakes both again.
    void connectOtherThenDisconnectBoth(
        TNereon* first, OtherInstrument& other, int replyDelayMs, TNereon*& second)
    {
        second = connectOther(first);
        ASSERT_NE(second, nullptr);
        desktop().Desktop_SelectAllDevices->trigger();
        desktop().Desktop_Disconnect->trigger();
        ASSERT_TRUE(!first->isConnected() && !second->isConnected());
        sim.setReplyDelay(replyDelayMs);
        other.line.setReplyDelay(replyDelayMs);
    }

    // The program started, the instrument connected and its explorer open on
    // a listing of one small file; null, with the test failed, otherwise.
    TLumExplorerForm* startWithExplorer(TNereon*& device)
    {
        device = startConnected();
        if (!device)
            return nullptr;
        sim.putFile(QStringLiteral("LISTED.TXT"), "listed");
        return openExplorer(*device, QStringLiteral("LISTED.TXT"));
    }

    // How the event loop the entry point runs came to its end.
    struct LoopEnd {
        bool ended; // by the program, within the time given
        int code;   // what the loop returned
    };
    // Runs the event loop the entry point runs until the program ends it; one
    // still running after `limitMs` is ended here, and did not end by itself.
    static LoopEnd runTheProgramsLoop(int limitMs)
    {
        bool ended = true;
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [&ended] {
            ended = false;
            QCoreApplication::exit(1);
        });
        stuck.start(limitMs);
        const int code = QApplication::exec();
        return {ended, code};
    }

    // The instrument's terminal window, and Stop Sampling as it and the
    // graph window offer it in their menus.
    struct StopSampling {
        QWidget* terminalWindow = nullptr;
        QAction* terminal = nullptr;
        QAction* graph = nullptr;
    };
    void findStopSampling(TDevice& device, StopSampling& found)
    {
        found.terminalWindow = dynamic_cast<QWidget*>(device.getItemWindow()->getForm());
        ASSERT_NE(found.terminalWindow, nullptr);
        found.terminal = actionOf(found.terminalWindow, QStringLiteral("Stop Sampling"));
        found.graph = graphAction(QStringLiteral("Graph_StopCollect"));
        ASSERT_TRUE(found.terminal && found.graph);
    }

    // Disconnect, then Reconnect, from the desktop with the device selected.
    void disconnectAndReconnect(TDevice& device)
    {
        clickIcon(device);
        desktop().Desktop_Disconnect->trigger();
        clickIcon(device);
        desktop().Desktop_Reconnect->trigger();
    }

    // The user clicks the instrument's icon in the desktop's view as it shows
    // now: the view selects it (alone, or beside the others with Ctrl or
    // Shift held) and the tool bar follows its state (as the desktop's tick
    // would make it soon).
    void clickIcon(TDevice& device) { clickIcon(device, Qt::NoModifier); }
    void clickIcon(TDevice& device, Qt::KeyboardModifiers modifiers)
    {
        const QModelIndex index = desktop().visibleModel().indexOf(device.getListItem());
        if (!index.isValid()) {
            ADD_FAILURE() << "the instrument's icon is on the desktop";
            return;
        }
        clickItem(*desktop().currentView(), index, modifiers);
        desktop().LumIconViewSelectItem();
    }

    // The user clicks the file in the explorer's view as it shows now.
    void clickFile(TLumExplorerForm& explorer, const QString& name)
    {
        QAbstractItemView& view = *explorer.listView();
        const QModelIndexList found = view.model()->match(view.model()->index(0, 0), Qt::DisplayRole, name, 1,
            Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (found.isEmpty()) {
            ADD_FAILURE() << "the explorer lists " << name.toStdString();
            return;
        }
        clickItem(view, found.first(), Qt::NoModifier);
    }

    // A press and release of the left button on the item, where the view
    // shows it.
    static void clickItem(QAbstractItemView& view, const QModelIndex& index, Qt::KeyboardModifiers modifiers)
    {
        view.scrollTo(index);
        const QRect shown = view.visualRect(index).intersected(view.viewport()->rect());
        if (shown.isEmpty()) {
            ADD_FAILURE() << "the view shows the item";
            return;
        }
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, shown.center());
    }

    // Acquire Once on the selected instrument, with a user's Stop when
    // nothing has come for 10 s; true when the acquisition ended.
    bool acquireOnce(const TDevice& device)
    {
        QElapsedTimer waited;
        waited.start();
        // The user watches this acquisition only: once it has ended, a Stop
        // given at the 10 s mark would reach whatever the test does then.
        const auto watched = std::make_shared<TDeviceGuard>(const_cast<TDevice*>(&device));
        const auto started = std::make_shared<bool>(false);
        // Over once this acquisition has ended, seen busy or not.
        const auto over = std::make_shared<bool>(false);
        when(
            [waited, watched, started, over] {
                if (!*watched || *over)
                    return true;
                *started = *started || (*watched)->busy;
                return (*started && !(*watched)->busy) || waited.elapsed() > 10000;
            },
            [this, watched, over] {
                if (!*over && *watched && (*watched)->busy)
                    desktop().Desktop_StopCollect->trigger();
            });
        desktop().Desktop_AcquireOnce->trigger();
        const bool ended = waitUntil([&] { return !device.busy; }, 5000);
        *over = ended;
        return ended;
    }

    // Where the user saves: a folder of this test's own, so that no file an
    // earlier test (or round) saved stands in the way as one to overwrite.
    QString dataFile(const QString& name) const { return saveFolder.filePath(name); }

    // Files the user made read-only, where a failing save of "Cast9.DAT" goes.
    void makeReadOnlyTargets()
    {
        for (const QString& name : {QStringLiteral("Cast9A.DAT"), QStringLiteral("Cast9B.DAT")})
            ASSERT_TRUE(writeReadOnlyFile(dataFile(name), "kept"));
    }
    bool readOnlyTargetsKept() const
    {
        return readFile(dataFile(QStringLiteral("Cast9A.DAT"))) == "kept"
            && readFile(dataFile(QStringLiteral("Cast9B.DAT"))) == "kept";
    }

    TNereon* instrument() const
    {
        for (int i = 0; iconCollection && i < iconCollection->count(); ++i)
            if (auto* device = dynamic_cast<TNereon*>(iconCollection->at(i)))
                return device;
        return nullptr;
    }

    // The instrument's explorer, opened from the desktop once the instrument
    // lists `file` and the listing has settled (the window may list the
    // folder again as it opens); null, with the test failed, otherwise.
    TLumExplorerForm* openExplorer(TDevice& device, const QString& file)
    {
        clickIcon(device);
        desktop().Desktop_LumExplorer->trigger();
        if (!waitUntil([&] { return device.explorerForm != nullptr; }, 5000)) {
            ADD_FAILURE() << "the explorer opened";
            return nullptr;
        }
        auto* explorer = dynamic_cast<TLumExplorerForm*>(device.explorerForm.get());
        const auto listed = [&] {
            for (const TExplorerEntry& entry : explorer->entries())
                if (entry.name == file)
                    return true;
            return false;
        };
        bool settled = explorer && waitUntil(listed, 5000);
        if (settled) {
            waitUntil([] { return false; }, 500);
            settled = waitUntil(listed, 5000);
        }
        if (!settled) {
            ADD_FAILURE() << "the explorer lists the instrument's file";
            return nullptr;
        }
        return explorer;
    }

    // The processing level changed in the Preferences window, for new records
    // only, as a user may between two samples of a continuous run: OK goes
    // while the instrument waits at its prompt, so every channel's next record
    // is of the new format and all come in the one run that follows.
    void changeLevel(int level)
    {
        when([this] { return PreferencesWindow->isVisible() && nereon.atPrompt(); },
            [this, level] {
                TNereonProcFrame& frame = *PreferencesWindow->processingFrame();
                frame.levelButtons->button(level)->click();
                frame.CheckBox_Apply->setChecked(false);
                PreferencesWindow->Button_OKClick();
                recordsAtChange_.clear();
                for (int i = 0; i < dataCollection->count(); ++i)
                    recordsAtChange_[dataCollection->at(i)] = dataCollection->at(i)->getCount();
            });
        desktop().Desktop_Preferences->trigger();
    }

    // Every channel has a record since the last change of level: one of the new format.
    bool everyChannelChanged() const
    {
        for (int i = 0; dataCollection && i < dataCollection->count(); ++i) {
            const TDataSet* set = dataCollection->at(i);
            const auto atChange = recordsAtChange_.find(set);
            if (atChange == recordsAtChange_.end() || set->getCount() <= atChange->second)
                return false;
        }
        return true;
    }

    // The user watches the instrument's terminal from now on (unless a
    // terminal window of the program's own shows it already).
    void watchTerminal(TDevice& device)
    {
        terminal_.text.clear();
        if (!device.terminalForm)
            device.terminalForm = &terminal_;
    }

    // The user gives the next command once the terminal shows the prompt
    // that ends the instrument's last answer: a command sent while that
    // prompt is still on its way would take it for the end of its own reply.
    ::testing::AssertionResult promptShown()
    {
        if (waitUntil([this] { return terminal_.text.endsWith("Nereon>"); }, 5000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "the terminal ends with: " << QString(terminal_.text).right(120).toStdString();
    }

    // Records of the instrument's channel sets.
    int recordsStored() const
    {
        int records = 0;
        for (int i = 0; dataCollection && i < dataCollection->count(); ++i)
            records += dataCollection->at(i)->getCount();
        return records;
    }

    InstrumentSimulator sim;
    NereonSimulator nereon{sim};
    RoadDialogs scripted;
    DialogsGuard dialogsGuard{scripted};
    QString desktopFile;
    TempFolder saveFolder;
    RecordingTerminal terminal_; // what the user watching the terminal saw
    std::unique_ptr<TApplicationForms> forms;
    std::unique_ptr<QObject> timers_ = std::make_unique<QObject>();
    std::map<const TDataSet*, int> recordsAtChange_; // each channel's records at the last change of level
};

} // namespace lumora::test
