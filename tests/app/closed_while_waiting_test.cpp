// Every window whose own code waits, closed as the user closes it (its close
// button, or Escape in a dialog) while that wait runs: a script sent, a
// sample acquired, a file fetched or read into a graph, a dialog's command
// answered. Nothing is deleted under the code that waits: the window goes
// once the wait has unwound, or hides at once where closing only hides it,
// or stays where it refuses to close meanwhile. What the wait was for
// arrives whole, and the instrument answers the next command. The desktop's
// Delete of a graph or an instrument whose window waits so is refused.
#include "RoadFixture.h"

#include "support/NereonParameterMemory.h"
#include "support/PrintQString.h"

#include "base/Progress.h"
#include "base/ui/ProgressForm.h"
#include "data/ui/DataWindow.h"
#include "desktop/ui/CalWizardForm.h"
#include "devices/ui/ScriptEdit.h"
#include "devices/ui/SetBaud.h"
#include "devices/ui/SetTime.h"
#include "devices/ui/TerminalForm.h"
#include "graphs/ui/GraphForm.h"
#include "nereon/ui/NereonSetup.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableWidget>

using namespace lumora;
using namespace lumora::test;

namespace {

enum class Window {
    ScriptEditor,
    Terminal,
    Explorer,
    ClockDialog,
    BaudDialog,
    SetUp,
    Connect,
    ComparisonWizard,
    GraphWindow,
    DataWindow,
    ProgressWindow,
    // The desktop's Delete, not a close: of a graph whose window reads a
    // file into it, of an instrument whose explorer opens one of its files
    // in a graph, or whose terminal opens a data file.
    DeleteGraph,
    DeleteInstrumentExplorerReads,
    DeleteInstrumentTerminalReads,
};

// What the close does while the wait runs.
enum class Close {
    AfterTheWait, // put off: the window goes once the wait has unwound
    AtOnce,       // the window only hides: nothing goes
    Refused,      // the window stays meanwhile (a Delete is refused, with a message)
};

struct Row {
    Window window;
    Close close;
};

std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    static const char* const names[] = {"ScriptEditor", "Terminal", "Explorer", "ClockDialog", "BaudDialog",
        "SetUp", "Connect", "ComparisonWizard", "GraphWindow", "DataWindow", "ProgressWindow",
        "DesktopDeleteOfAGraphItsWindowReadsInto", "DesktopDeleteOfAnInstrumentItsExplorerReadsFor",
        "DesktopDeleteOfAnInstrumentItsTerminalReadsFor"};
    return names[int(info.param.window)];
}

const QString bigFile = QStringLiteral("CAST02.BIN");
constexpr int bigFileSize = 12000;
constexpr int recordsRead = 3000;
constexpr int scriptLines = 200;
constexpr int pixels = 16;

// Escape, as the keyboard sends it to the dialog.
void pressEscape(QWidget* dialog)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog, &press);
}

// The entry of that caption among the window's actions (its menus).
QAction* menuEntry(const QObject* window, const QString& caption)
{
    for (QAction* action : window->findChildren<QAction*>())
        if (action->text() == caption)
            return action;
    return nullptr;
}

class ClosedWhileWaiting : public RoadFixture, public ::testing::WithParamInterface<Row> {
protected:
    // A data file of channel B of NX0042: `records` records of a light
    // spectrum and its dark one in turn, long enough to take a while to read.
    QString dataFileOf(const QString& name, int records) const
    {
        QByteArray text = "[Header]\rSerial=NX0042\rChannel=B\rChannel Name=Lu_B\rTime Format=1970\r"
                          "Process=0\rWavelengths="
            + QByteArray::number(pixels)
            + "\r[ColumnHeadings]\rTime,Temperature,Voltage,Depth,#Averaged,Do,Dt,IntTime";
        for (int i = 0; i < pixels; ++i)
            text += ',' + QByteArray::number(400 + 2 * i);
        text += "\r[Data]\r";
        for (int r = 0; r < records; ++r) {
            text += QByteArray::number(1700000000 + r) + ",1,2,3,1,0,0,250";
            for (int i = 0; i < pixels; ++i)
                text += r % 2 == 0 ? ",1100" : ",100";
            text += '\r';
        }
        const QString path = dataFile(name);
        EXPECT_TRUE(writeFile(path, text));
        return path;
    }

    QString script() const
    {
        QStringList lines;
        for (int i = 1; i <= scriptLines; ++i)
            lines << QStringLiteral("Line %1 of the script").arg(i);
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    static QByteArray scriptAsHeld()
    {
        QByteArray held;
        for (int i = 1; i <= scriptLines; ++i)
            held += "Line " + QByteArray::number(i) + " of the script\r";
        return held;
    }

    TGraphForm* graphWindowOf(const QString& source) const
    {
        for (int i = 0; iconCollection && i < iconCollection->count(); ++i)
            if (auto* graph = dynamic_cast<TGraph*>(iconCollection->at(i));
                graph && graph->getSourceFile() == source)
                if (IItemForm* window = graph->getItemWindow())
                    return dynamic_cast<TGraphForm*>(window->getForm());
        return nullptr;
    }

    static bool reading()
    {
        return ProgressForm && ProgressForm->isVisible()
            && ProgressForm->windowTitle() == QStringLiteral("Process File")
            && progressWindow().result() == IProgress::Running;
    }

    // Everything a row needs before its wait starts; the window closed.
    void prepare(TNereon* connected, Window window)
    {
        if (window == Window::Connect) {
            closed_ = Form_Connect;
            // Long enough to close the dialog in its wait, and well within
            // the wake-up's time-out, so that a loaded machine still wakes
            // the instrument at its first try.
            sim.setReplyDelay(120);
            return;
        }
        TNereon& device = *connected;
        nereon.putFile(bigFile, patternBytes(bigFileSize));
        switch (window) {
        case Window::ScriptEditor:
            editor_ = openScriptEditor(&device);
            editor_->setText(script());
            closed_ = editor_.data();
            scripted.answerText(QStringLiteral("LONG.CMD"));
            scripted.answerWhen(QStringLiteral("Save Changes"), ButtonNo);
            sim.setReplyDelay(10);
            break;
        case Window::Terminal:
        case Window::ClockDialog:
        case Window::BaudDialog:
        case Window::DeleteInstrumentTerminalReads: {
            auto* terminal = dynamic_cast<TTerminalForm*>(device.getItemWindow());
            ASSERT_NE(terminal, nullptr);
            terminal->show();
            terminalWindow_ = terminal;
            closed_ = window == Window::ClockDialog ? static_cast<QWidget*>(SetTimeForm)
                : window == Window::BaudDialog      ? static_cast<QWidget*>(SetBaudForm)
                                                    : static_cast<QWidget*>(terminal);
            sim.setReplyDelay(window == Window::Terminal || window == Window::ClockDialog ? 1000 : 0);
            if (window == Window::ClockDialog)
                device.terminalForm = nullptr; // the test watches what comes after the clock is set
            if (window == Window::DeleteInstrumentTerminalReads)
                read_ = dataFileOf(QStringLiteral("Read.DAT"), recordsRead);
            break;
        }
        case Window::Explorer:
        case Window::ProgressWindow: {
            TLumExplorerForm* explorer = openExplorer(device, bigFile);
            ASSERT_NE(explorer, nullptr);
            explorer->selectNames({bigFile});
            explorer_ = explorer;
            scripted.answerFolder(saveFolder.path());
            nereon.setBlockInterval(30);
            // The prompt that ends the download may come after it.
            device.terminalForm = nullptr;
            watchTerminal(device);
            closed_ = window == Window::Explorer ? static_cast<QWidget*>(explorer) : ProgressForm;
            break;
        }
        case Window::DeleteInstrumentExplorerReads: {
            nereon.putFile(
                QStringLiteral("CAST03.DAT"), readFile(dataFileOf(QStringLiteral("Cast3.DAT"), recordsRead)));
            TLumExplorerForm* explorer = openExplorer(device, QStringLiteral("CAST03.DAT"));
            ASSERT_NE(explorer, nullptr);
            explorer->selectNames({QStringLiteral("CAST03.DAT")});
            explorer_ = explorer;
            read_ = explorer->downloadFolder() + QStringLiteral("CAST03.DAT");
            closed_ = explorer;
            break;
        }
        case Window::SetUp:
            memory_ = std::make_unique<NereonParameterMemory>(sim, 2);
            closed_ = NXSetupForm;
            fillSetUpAndOk();
            break;
        case Window::Connect:
            break;
        case Window::ComparisonWizard:
            closed_ = CalWizardForm;
            baseline_ = dataFileOf(QStringLiteral("Base.DAT"), recordsRead);
            compare_ = dataFileOf(QStringLiteral("Compare.DAT"), recordsRead);
            config_ = dataFile(QStringLiteral("sls.ini"));
            ASSERT_TRUE(writeFile(config_,
                "[Configuration]\r\nsource=SLS 7\r\ndevice=Nereon\r\nrangeCount=2\r\n"
                "[Range1]\r\nname=Blue\r\nstart=404\r\nstop=412\r\n"
                "[Range2]\r\nname=Red\r\nstart=420\r\nstop=426\r\n"));
            break;
        case Window::GraphWindow:
        case Window::DeleteGraph: {
            const QString first = dataFileOf(QStringLiteral("First.DAT"), 2);
            read_ = dataFileOf(QStringLiteral("Read.DAT"), recordsRead);
            scripted.answerOpen({first});
            desktop().Desktop_OpenFile->trigger();
            TGraphForm* window = graphWindowOf(first);
            ASSERT_NE(window, nullptr);
            window->show();
            graphWindow_ = window;
            graphName_ = window->graph()->getName();
            closed_ = window;
            break;
        }
        case Window::DataWindow:
            desktop().Desktop_ShowData->trigger();
            closed_ = DataForm;
            sim.setReplyDelay(1000);
            break;
        }
    }

    // Starts the row's wait as the user does; returns once it has unwound
    // (the window is closed from inside it by `when`).
    void start(TNereon* device, Window window)
    {
        switch (window) {
        case Window::ScriptEditor:
            editor_->Script_SaveToDevice->trigger();
            break;
        case Window::Terminal:
            terminalWindow_->action(QStringLiteral("Acquire One Sample"))->trigger();
            break;
        case Window::ClockDialog:
            menuEntry(terminalWindow_, QStringLiteral("Set Date/Time..."))->trigger();
            break;
        case Window::BaudDialog:
            menuEntry(terminalWindow_, QStringLiteral("Set Baud Rate..."))->trigger();
            break;
        case Window::Explorer:
        case Window::ProgressWindow:
            explorer_->Explorer_GetFile->trigger();
            break;
        case Window::DeleteInstrumentExplorerReads:
            explorer_->Explorer_OpenFile->trigger();
            break;
        case Window::DeleteInstrumentTerminalReads:
            scripted.answerOpen({read_});
            terminalWindow_->action(QStringLiteral("Open Data File"))->trigger();
            break;
        case Window::SetUp:
            // The dialog runs modally once the device's command has returned.
            clickIcon(*device);
            desktop().Desktop_Setup->trigger();
            waitUntil([] { return NXSetupForm->isVisible(); }, 10000);
            waitUntil([] { return !NXSetupForm->isVisible(); }, 30000);
            break;
        case Window::Connect:
            // A first connect asks for the calibration (unless an earlier
            // road left its association).
            scripted.answerOpen({calibrationFile});
            connectThroughTheDialog();
            break;
        case Window::ComparisonWizard:
            // Shown, and the instrument's shutter opened.
            when([this] { return CalWizardForm->isVisible() && sim.received().contains("Shutter Open\r"); },
                [this] {
                    CalWizardForm->LabeledEdit_BaselineData->setText(baseline_);
                    CalWizardForm->RadioButton_UseBaseline->setChecked(true);
                    CalWizardForm->LabeledEdit_CompareData->setText(compare_);
                    CalWizardForm->RadioButton_LoadCompare->setChecked(true);
                    CalWizardForm->LabeledEdit_CalConfig->setText(config_);
                    CalWizardForm->UpdateDependencies();
                    CalWizardForm->CalWizNextButton->click(); // the files are read here
                    wizardPage_ = CalWizardForm->currentPage();
                    wizardRows_ = CalWizardForm->StringGrid_PeakMatch->rowCount();
                    CalWizardForm->CalWizCancelButton->click(); // "Done"
                });
            desktop().Desktop_CalCompare->trigger();
            break;
        case Window::GraphWindow:
        case Window::DeleteGraph:
            scripted.answerOpen({read_});
            graphWindow_->action(QStringLiteral("Graph_AddData"))->trigger();
            break;
        case Window::DataWindow:
            desktop().Desktop_AcquireOnce->trigger();
            break;
        }
    }

    // The program sits in the row's wait.
    bool waiting(const TNereon& device, Window window) const
    {
        switch (window) {
        case Window::ScriptEditor:
            return device.busy && sim.received().count('\r') >= 20;
        case Window::Terminal:
        case Window::DataWindow:
            return device.awaitedId != 0;
        case Window::ClockDialog:
        case Window::BaudDialog:
            return closed_ && closed_->isVisible();
        case Window::Explorer:
        case Window::ProgressWindow:
            return nereon.ymodemBlocksSent() >= 2;
        case Window::SetUp:
            // OK's first command waits for its answer.
            return okClicked_ && device.awaitedId != 0;
        case Window::Connect:
            return Form_Connect->isConnecting() && device.awaitedId != 0;
        case Window::ComparisonWizard:
        case Window::GraphWindow:
        case Window::DeleteGraph:
        case Window::DeleteInstrumentExplorerReads:
        case Window::DeleteInstrumentTerminalReads:
            return reading();
        }
        return false;
    }

    // The Set up dialog, as the user fills it: a new minimum integration
    // time and another processing level, then OK.
    void fillSetUpAndOk()
    {
        when([] { return NXSetupForm->isVisible() && NXSetupForm->isModal(); },
            [this] {
                minTime_ = NXSetupForm->Edit_MinInt->text().toInt() + 7;
                NXSetupForm->Edit_MinInt->setText(QString::number(minTime_));
                auto* frame = dynamic_cast<TNereonProcFrame*>(processingFrame);
                ASSERT_NE(frame, nullptr);
                frame->levelButtons->button(2)->click();
                frame->CheckBox_Apply->setChecked(false);
                sim.setReplyDelay(800);
                okClicked_ = true;
                NXSetupForm->Button_OK->click();
            });
    }

    // The user closes the window.
    void closeWindow(Window window)
    {
        switch (window) {
        case Window::DeleteGraph:
            graphWindow_->graph()->setSelected(true);
            desktop().Desktop_DeleteLumIcon->setEnabled(true); // as a stale tool bar would offer it
            desktop().Desktop_DeleteLumIcon->trigger();
            return;
        case Window::DeleteInstrumentExplorerReads:
        case Window::DeleteInstrumentTerminalReads:
            clickIcon(*instrument());
            desktop().Desktop_DeleteLumIcon->setEnabled(true);
            desktop().Desktop_DeleteLumIcon->trigger();
            return;
        case Window::ClockDialog:
            watchTerminal(*instrument());
            SetTimeForm->Button_SetPCTime->click(); // sent, then closed
            break;
        default:
            break;
        }
        if (qobject_cast<QDialog*>(closed_.data()))
            pressEscape(closed_);
        if (closed_)
            closed_->close();
    }

    std::unique_ptr<NereonParameterMemory> memory_; // the instrument keeps what Set up sends
    QPointer<QWidget> closed_;
    QPointer<TScriptEditForm> editor_;
    QPointer<TTerminalForm> terminalWindow_;
    QPointer<TLumExplorerForm> explorer_;
    QPointer<TGraphForm> graphWindow_;
    QString read_, baseline_, compare_, config_, graphName_;
    bool okClicked_ = false;
    int minTime_ = 0;
    int wizardPage_ = -1;
    int wizardRows_ = 0;
};

TEST_P(ClosedWhileWaiting, NothingGoesUnderItsWaitAndTheInstrumentAnswersAfterIt)
{
    const Row row = GetParam();
    // The connect dialog makes its instrument itself.
    TNereon* device = nullptr;
    if (row.window == Window::Connect) {
        startProgram();
    } else {
        device = startConnected();
        ASSERT_NE(device, nullptr);
    }
    ASSERT_NO_FATAL_FAILURE(prepare(device, row.window));
    ASSERT_NE(closed_, nullptr);
    TIconGuard<TNereon> guard(device);
    sim.clearRecord();
    const std::size_t shownBefore = scripted.messages().size();
    const int recordsBefore = recordsStored();

    bool taken = false;
    bool shownAfterTheClose = false;
    when(
        [&] {
            if (!device)
                guard = device = instrument();
            return guard && waiting(*device, row.window);
        },
        [&] {
            taken = true;
            closeWindow(row.window);
            shownAfterTheClose = closed_ && closed_->isVisible();
        });
    start(device, row.window);
    // A put-off close comes from the event loop once the wait has unwound.
    if (row.close == Close::AfterTheWait)
        waitUntil([&] { return !closed_ || !closed_->isVisible(); }, 5000);
    ASSERT_TRUE(taken) << "the window was closed in its wait";
    ASSERT_TRUE(guard) << "the instrument stays; told " << scripted.shownSince(0).join('|').toStdString()
                       << "; the instrument heard " << sim.received().toStdString();

    switch (row.close) {
    case Close::AfterTheWait:
        EXPECT_TRUE(shownAfterTheClose) << "the window stays while its wait runs";
        EXPECT_TRUE(!closed_ || !closed_->isVisible()) << "the window closes once the wait has ended";
        break;
    case Close::AtOnce:
        EXPECT_FALSE(shownAfterTheClose) << "closing only hides the window";
        EXPECT_NE(closed_, nullptr) << "the window is kept";
        break;
    case Close::Refused:
        EXPECT_TRUE(shownAfterTheClose) << "the window refuses to close while its wait runs";
        break;
    }

    // What the wait was for arrived whole.
    switch (row.window) {
    case Window::ScriptEditor:
        EXPECT_TRUE(waitUntil([&] { return !closed_; }, 5000)) << "the editor went once the script was sent";
        EXPECT_EQ(sim.file(QStringLiteral("LONG.CMD")), scriptAsHeld());
        break;
    case Window::Terminal:
    case Window::DataWindow:
        EXPECT_GT(recordsStored(), recordsBefore) << "the sample was stored";
        break;
    case Window::Explorer:
    case Window::ProgressWindow:
        EXPECT_EQ(readFile(saveFolder.filePath(bigFile)), patternBytes(bigFileSize));
        break;
    case Window::ClockDialog:
        EXPECT_TRUE(sim.waitFor(
            [&] {
                return QString::fromLatin1(sim.received())
                    .contains(QRegularExpression(
                        QStringLiteral("Date \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\r")));
            },
            std::chrono::seconds(5)))
            << sim.received().toStdString();
        break;
    case Window::BaudDialog:
        EXPECT_FALSE(sim.received().contains("Baud")) << "Escape sends no new rate";
        break;
    case Window::SetUp:
        EXPECT_EQ(sim.commandLines()
                      .filter(QRegularExpression(QStringLiteral("^IntParams %1,").arg(minTime_)))
                      .size(),
            1)
            << qPrintable(sim.commandLines().join(QStringLiteral(" | ")));
        EXPECT_EQ(memory_->intParams().front(), minTime_);
        EXPECT_EQ(*device->acquisitionSettings->intParams[0], minTime_);
        EXPECT_EQ(nereonProcessingOptions().current().level, 2) << "the processing level was taken too";
        break;
    case Window::Connect:
        EXPECT_TRUE(device->isConnected());
        EXPECT_EQ(Form_Connect->modalResult(), TForm_Connect::resultOk);
        break;
    case Window::ComparisonWizard:
        EXPECT_EQ(wizardPage_, TCalWizardForm::pgCompare) << "the files were read and compared";
        EXPECT_EQ(wizardRows_, 3);
        EXPECT_FALSE(CalWizardForm->isVisible()) << "Done closed it";
        break;
    case Window::GraphWindow:
        EXPECT_FALSE(graphWindow_) << "the graph went with its window once the file was read";
        break;
    case Window::DeleteGraph:
    case Window::DeleteInstrumentExplorerReads:
    case Window::DeleteInstrumentTerminalReads: {
        EXPECT_TRUE(closed_) << "the window stays, and what it belongs to";
        const TDataSet* set = dataCollection->findBySource(read_, 0);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->getCount(), recordsRead) << "the whole file was read";
        break;
    }
    }
    // What the user was told: the close's own questions, a refused Delete's
    // reason, and nothing else.
    QStringList told;
    if (row.window == Window::ScriptEditor)
        told << QStringLiteral("Save Changes to File \"Untitled.txt\"?");
    const QString stillBusy
        = QStringLiteral(" is still busy. Stop it, or let it finish, before deleting it.");
    if (row.window == Window::DeleteGraph)
        told << QStringLiteral("The graph ") + graphName_ + stillBusy;
    if (row.window == Window::DeleteInstrumentExplorerReads
        || row.window == Window::DeleteInstrumentTerminalReads)
        told << QStringLiteral("The instrument NX0042") + stillBusy;
    QStringList shown = scripted.shownSince(shownBefore);
    shown.removeAll(QStringLiteral("Must select a calibration file for Nereon #NX0042")); // a first connect's
    EXPECT_EQ(shown, told);

    // The instrument answers the next command.
    sim.setReplyDelay(0);
    nereon.setBlockInterval(0);
    ASSERT_TRUE(waitUntil([&] { return !device->isInUse(); }, 10000));
    // The prompt that ends a download, or the setting of the clock, may come
    // after it: the user waits for it.
    if (row.window == Window::Explorer || row.window == Window::ProgressWindow
        || row.window == Window::ClockDialog) {
        EXPECT_TRUE(promptShown());
    }
    const int recordsNow = recordsStored();
    clickIcon(*device);
    EXPECT_TRUE(acquireOnce(*device));
    EXPECT_GT(recordsStored(), recordsNow) << "the next sample came";
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, ClosedWhileWaiting,
    ::testing::Values(Row{Window::ScriptEditor, Close::AfterTheWait}, Row{Window::Terminal, Close::AtOnce},
        Row{Window::Explorer, Close::AtOnce}, Row{Window::ClockDialog, Close::AtOnce},
        Row{Window::BaudDialog, Close::AtOnce}, Row{Window::SetUp, Close::AfterTheWait},
        Row{Window::Connect, Close::Refused}, Row{Window::ComparisonWizard, Close::Refused},
        Row{Window::GraphWindow, Close::AfterTheWait}, Row{Window::DataWindow, Close::AtOnce},
        Row{Window::ProgressWindow, Close::Refused}, Row{Window::DeleteGraph, Close::Refused},
        Row{Window::DeleteInstrumentExplorerReads, Close::Refused},
        Row{Window::DeleteInstrumentTerminalReads, Close::Refused}),
    rowName);

} // namespace
