/*
 * Runs the calibration wizard dialog as a page state machine. Showing the dialog resets the
 * confirmations, offers a live comparison only when a free connected device exists, restores the
 * file-dialog folders from the registry and opens the shutters of connected Nereons; hiding it
 * stores the folders and closes the shutters again. CalWizNextButtonClick moves Select → Setup →
 * Params → Ready → Collect → SeeData or Compare, or goes straight from Select to Compare for a
 * loaded comparison. Any failure, Back or close goes through clearData, which removes the wizard's
 * graph and file sets and resets every field. UpdateDependencies re-derives all enabled, visible
 * and colour states after each change.
 */
#include "desktop/ui/CalWizardForm.h"

#include "desktop/ui/CalWizardSupport.h"

#include "base/Global.h"
#include "base/ui/WindowWait.h"
#include "data/DataClasses.h"
#include "data/DataDialogs.h"
#include "devices/DeviceProcessing.h"
#include "devices/ui/ConnectForm.h"
#include "graphs/GraphClasses.h"
#include "link/PortClasses.h"
#include "nereon/Calibration.h"
#include "nereon/Nereon.h"
#include "nereon/NereonData.h"
#include "nereon/NereonDataSet.h"
#include "nereon/NereonSettings.h"
#include "nereon/ProcessingOptions.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "platform/RegDef.h"
#include "platform/TextFormat.h"
#include "platform/ui/WidgetPlacement.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace lumora {

using namespace calwizard;

// Global instance pointer; the destructor resets it only when it still points to this dialog.
TCalWizardForm* CalWizardForm = nullptr;

// ---- construction

TCalWizardForm::TCalWizardForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CalWizardForm"));
    setWindowTitle(QStringLiteral("Calibration Wizard "));
    setModal(true);
    buildControls();
    // Filters are set once here; OpenDialog's caption is set per pick in pickDataFile.
    OpenDialog.filters = dataDialogFilters(kDataFilter);
    OpenDialogCfg.filters = dataDialogFilters(kConfigFilter);
    OpenDialogCfg.caption = QStringLiteral("Open Standard Source Configuration File");
    SaveDialog.filters = dataDialogFilters(QStringLiteral("Text(*.txt)|*.txt|All|*.*"));
    SaveDialog.caption = QStringLiteral("Save Comparison");
    // Opening on the Select page also runs UpdateDependencies, so the initial enabled states match
    // the radio button defaults.
    showPage(pgSelect);
}

TCalWizardForm::~TCalWizardForm()
{
    clearChannels();
    // Compared first, so destroying some other instance never drops the pointer to this one.
    if (CalWizardForm == this)
        CalWizardForm = nullptr;
}

// ---- pages and controls

QWidget* TCalWizardForm::page(int index) const
{
    // Indices follow the Page enum because buildControls fills pages_ in enum order; anything out
    // of range gives null.
    return index >= 0 && index < pageCount ? pages_[size_t(index)] : nullptr;
}

QString TCalWizardForm::pageCaption(int index)
{
    // An out-of-range index gives an empty string, which showPage then puts into the caption
    // label.
    return index >= 0 && index < pageCount ? QString::fromLatin1(kPageCaptions[index]) : QString();
}

int TCalWizardForm::currentPage() const
{
    return PageControl->currentIndex();
}

bool TCalWizardForm::isBaselineInUse() const
{
    // The check box shows exactly while "Collect Baseline" is disabled.
    return RadioButton_UseBaseline->isChecked() || !RadioButton_CollectBaseline->isEnabled();
}

bool TCalWizardForm::isLiveComparison() const
{
    return RadioButton_CollectCompare->isChecked();
}

void TCalWizardForm::showPage(int index)
{
    PageControl->setCurrentIndex(index);
    Label_PageCaption->setText(pageCaption(index));
    // Runs after the index change because it reads currentPage() to set Back, Next and Cancel.
    UpdateDependencies();
    // The Ready page waits for its two boxes; elsewhere Next takes the focus.
    if (index == pgReady)
        CheckBox_WarmedUp->setFocus();
    else if (CalWizNextButton->isEnabled())
        CalWizNextButton->setFocus();
}

// `window` true gives the Base colour, the look of an edit in use; false paints it in the Button
// colour to show it unused, but the edit stays enabled.
void TCalWizardForm::setEditColour(QLineEdit* edit, bool window)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, this->palette().color(window ? QPalette::Base : QPalette::Button));
    edit->setPalette(palette);
}

// Example: on pgReady, Next is enabled only once both confirmation boxes are checked; on Collect,
// SeeData and Compare it is always disabled; while collecting_ it is disabled on every page.
void TCalWizardForm::UpdateDependencies()
{
    setEditColour(LabeledEdit_CompareData, RadioButton_LoadCompare->isChecked());
    // Collecting a new baseline only makes sense with a live comparison. Once it is disabled,
    // isBaselineInUse counts a baseline as in use even if that radio button was left checked.
    RadioButton_CollectBaseline->setEnabled(RadioButton_CollectCompare->isChecked());
    CheckBox_Use_Baseline->setVisible(!RadioButton_CollectBaseline->isEnabled());
    setEditColour(LabeledEdit_BaselineData, isBaselineInUse());
    setEditColour(LabeledEdit_CalConfig, isBaselineInUse());
    // AutoTime is disabled on the Setup step when the baseline fixes an integration time; the
    // manual edit is then locked as well.
    const bool timeFixed = !RadioButton_AutoTime->isEnabled();
    Edit_ManualTime->setEnabled(RadioButton_ManualTime->isChecked() && !timeFixed);
    Edit_Average->setEnabled(CheckBox_Average->isChecked());
    const int current = currentPage();
    CalWizBackButton->setEnabled(current != pgSelect);
    bool next = current != pgCollect && current != pgSeeData && current != pgCompare;
    if (current == pgReady)
        next = CheckBox_WarmedUp->isChecked() && CheckBox_Aligned->isChecked();
    CalWizNextButton->setEnabled(next && !collecting_);
    CalWizCancelButton->setText(
        current == pgSeeData || current == pgCompare ? QStringLiteral("Done") : QStringLiteral("Cancel"));
    // Only a live collection produces new graph data worth saving from the Compare page.
    Button_SaveData2->setVisible(liveCompared_);
}

// ---- showing and hiding

void TCalWizardForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only shows and hides made by the program run the handlers. Minimising and restoring the
    // window do not reset the wizard or move the shutters.
    if (!event->spontaneous())
        FormShow();
}

void TCalWizardForm::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        FormHide();
}

void TCalWizardForm::closeEvent(QCloseEvent* event)
{
    // clearData(true) asks about unsaved graph data; a refusal there keeps the window open.
    if (isBusy() || !clearData(true)) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TCalWizardForm::reject()
{
    // Escape takes the same path as closing, so it cannot get past the busy check or the
    // unsaved-data question.
    if (isBusy() || !clearData(true))
        return;
    QDialog::reject();
}

bool TCalWizardForm::isBusy() const
{
    // Its own code waits (a collection, a file read, the shutters opening):
    // clearing would delete the graphs and sets that code returns to.
    return collecting_ || TWindowWait::isWaiting(this);
}

void TCalWizardForm::FormShow()
{
    // Held for the whole function, so isBusy reports busy while the shutter commands and their
    // delays run.
    const TWindowWait wait(this);
    restoreFormPlacement(this, registrySection, false, true);
    // Only the Select page stays visible before showPage selects it.
    for (int i = 0; i < pageCount; ++i)
        if (i != pgSelect)
            pages_[size_t(i)]->setVisible(false);
    // Both confirmations start cleared on each showing, so every run asks again.
    CheckBox_WarmedUp->setChecked(false);
    CheckBox_Aligned->setChecked(false);
    liveCompared_ = false;
    // A live comparison needs a free connected device; without one, Load is forced and the collect
    // option is greyed.
    const std::vector<TDevice*> devices = freeConnectedDevices();
    RadioButton_CollectCompare->setEnabled(!devices.empty());
    Label_CompareNote->setEnabled(!devices.empty());
    if (devices.empty())
        RadioButton_LoadCompare->setChecked(true);
    showPage(pgSelect);
    const QString current = QDir::currentPath();
    // Each folder falls back to the process's current directory when the registry has none.
    SaveDialog.initialDir = regReadString(registrySection, QStringLiteral("SaveDialogInitialDir"), current);
    OpenDialog.initialDir = regReadString(registrySection, QStringLiteral("OpenDialogInitialDir"), current);
    OpenDialogCfg.initialDir
        = regReadString(registrySection, QStringLiteral("OpenDialogCfgInitialDir"), current);
    sendToOpenNereons("Shutter Open\r");
}

void TCalWizardForm::FormHide()
{
    saveFormPlacement(this, registrySection);
    // Pairs each dialog request with its registry key so that one loop stores all three.
    const struct {
        const FileDialogRequest& dialog;
        const char* key;
    } kept[] = {{SaveDialog, "SaveDialogInitialDir"}, {OpenDialog, "OpenDialogInitialDir"},
        {OpenDialogCfg, "OpenDialogCfgInitialDir"}};
    for (const auto& d : kept)
        if (const QString folder = folderOf(d.dialog.fileName); !folder.isEmpty())
            regWriteString(registrySection, QString::fromLatin1(d.key), folder);
    sendToOpenNereons("Shutter Close\r");
}

void TCalWizardForm::sendToOpenNereons(const char* text)
{
    if (!iconCollection)
        return;
    // Walks only device icons; the dynamic_cast below skips any that are not Nereons.
    for (TLumIcon* icon = iconCollection->getFirst(iconDevice, false); icon;
         icon = iconCollection->getNext(icon, iconDevice, false)) {
        TIconGuard<TNereon> nereon(dynamic_cast<TNereon*>(icon));
        if (!nereon || !nereon->isConnected())
            continue;
        // Each open command waits 500 ms first, so N connected Nereons delay showing by N × 500
        // ms.
        if (qstrcmp(text, "Shutter Open\r") == 0)
            delay(500);
        // Checked again after the delay, since the device may have lost its line meanwhile; a
        // Nereon without a shutter command is skipped.
        if (nereon && nereon->cmdShutter && nereon->isConnected())
            nereon->sendCommand(nereon->cmdShutter, text, int(qstrlen(text)), false);
    }
}

// ---- buttons

void TCalWizardForm::CalWizNextButtonClick()
{
    // A direct call while Next is disabled does nothing, so every caller obeys the same page rules
    // as the button.
    if (!CalWizNextButton->isEnabled())
        return;
    // Keeps isBusy true for the whole step, including a live collection, so the window cannot be
    // closed mid-step.
    const TWindowWait wait(this);
    switch (currentPage()) {
    case pgSelect:
        // The configuration is read before the baseline; if either fails, everything is reset and
        // the wizard stays on Select.
        if (isBaselineInUse() && (!readCalConfig() || !loadBaseline())) {
            clearData(false);
            return;
        }
        if (isLiveComparison()) {
            showPage(pgSetup);
            return;
        }
        // A loaded comparison always comes with a baseline (see UpdateDependencies).
        if (!baselineSet_ || !loadCompare()) {
            clearData(false);
            return;
        }
        // A loaded comparison is accepted only if its channel name and serial match the
        // baseline's.
        if (baselineSet_->getChannelName() != compareSet_->getChannelName()
            || baselineSet_->getSerial() != compareSet_->getSerial()) {
            error(QStringLiteral("Error: Baseline and Comparison devices and channels must match."));
            clearData(false);
            return;
        }
        liveCompared_ = false;
        compareData();
        showPage(pgCompare);
        return;
    case pgSetup:
        // If the instrument check fails, the data loaded on Select is dropped and the wizard
        // returns there.
        if (isLiveComparison() && !checkInstrument()) {
            clearData(false);
            showPage(pgSelect);
            return;
        }
        // A non-zero baseline integration time fixes the manual time to that value and disables
        // Auto; zero leaves both choices open.
        if (baselineIntTime_ != 0) {
            RadioButton_ManualTime->setChecked(true);
            Edit_ManualTime->setText(QString::number(baselineIntTime_));
            RadioButton_AutoTime->setEnabled(false);
        } else {
            RadioButton_AutoTime->setEnabled(true);
        }
        showPage(pgParams);
        return;
    case pgParams:
        showPage(pgReady);
        return;
    case pgReady: {
        // The Collect page is shown before collecting so its status text is visible while
        // collectData runs.
        showPage(pgCollect);
        const bool collected = collectData();
        if (!collected) {
            // Nothing half-collected is compared, and nothing cleared is
            // compared against later: the wizard starts over.
            clearData(false);
            showPage(pgSelect);
            return;
        }
        // With no baseline (Collect Baseline chosen), the results go to the SeeData page and
        // nothing is compared.
        if (!isBaselineInUse()) {
            showPage(pgSeeData);
            return;
        }
        QString message;
        // The collected spectrum must be comparable with the baseline; `message` gives the reason
        // for a mismatch.
        if (!spectraMatch(baseline_, comparison_, message)) {
            error(message);
            clearData(false);
            showPage(pgSelect);
            return;
        }
        // Set before compareData so that Save Graph Data appears on the Compare page.
        liveCompared_ = true;
        compareData();
        showPage(pgCompare);
        return;
    }
    case pgCollect:
        compareData();
        showPage(pgCompare);
        return;
    default:
        return;
    }
}

void TCalWizardForm::CalWizBackButtonClick()
{
    const int current = currentPage();
    // From Ready, Back steps to Params and keeps the loaded data. From any later page it clears
    // everything (asking first) and returns to Select. During a collection it does nothing.
    if (current == pgReady) {
        showPage(pgParams);
    } else if (current != pgSelect && !collecting_) {
        if (clearData(true))
            showPage(pgSelect);
    }
    // The confirmations are reset on every Back, so Ready always asks again.
    CheckBox_WarmedUp->setChecked(false);
    CheckBox_Aligned->setChecked(false);
    UpdateDependencies();
}

void TCalWizardForm::CalWizCancelButtonClick()
{
    // During a collection, Cancel only sends the stop command and sets cancelled_ for the
    // collection code; the dialog stays open.
    if (currentPage() == pgCollect && collectingDevice_) {
        cancelled_ = true;
        TDevice* device = collectingDevice_.get();
        device->executeCommand(device->baseCommand(idStopCollection));
        return;
    }
    // Otherwise close() goes through closeEvent with its busy and unsaved-data checks.
    close();
}

bool TCalWizardForm::pickDataFile(const QString& title, QLineEdit* edit, QRadioButton* select)
{
    OpenDialog.caption = title;
    OpenDialog.multiple = false;
    // The dialog starts at the path already in the edit.
    OpenDialog.fileName = edit->text();
    const QStringList files = dialogs().openFiles(OpenDialog);
    // On cancel, nothing changes and false is returned.
    if (files.isEmpty())
        return false;
    OpenDialog.fileName = files.front();
    OpenDialog.initialDir = folderOf(files.front());
    edit->setText(files.front());
    // Picking a file also selects the source that uses it, and UpdateDependencies recolours the
    // edits.
    select->setChecked(true);
    UpdateDependencies();
    return true;
}

void TCalWizardForm::Button_Pick_Baseline_DataClick()
{
    pickDataFile(
        QStringLiteral("Open Baseline Data File"), LabeledEdit_BaselineData, RadioButton_UseBaseline);
}

void TCalWizardForm::Button_Pick_Compare_DataClick()
{
    pickDataFile(
        QStringLiteral("Open Comparison Data File"), LabeledEdit_CompareData, RadioButton_LoadCompare);
}

void TCalWizardForm::Button_CalConfigClick()
{
    OpenDialogCfg.multiple = false;
    // Works like pickDataFile, but no radio button depends on the configuration file.
    OpenDialogCfg.fileName = LabeledEdit_CalConfig->text();
    const QStringList files = dialogs().openFiles(OpenDialogCfg);
    if (files.isEmpty())
        return;
    OpenDialogCfg.fileName = files.front();
    OpenDialogCfg.initialDir = folderOf(files.front());
    LabeledEdit_CalConfig->setText(files.front());
}

TLumIcon* TCalWizardForm::shownGraph() const
{
    // deviceGraph_ is preferred over wizardGraph_. Each is used only while still in the icon
    // collection, since the user may have deleted it.
    if (TLumIcon* graph = deviceGraph_.get(); graph && iconCollection && iconCollection->contains(graph))
        return graph;
    TLumIcon* graph = wizardGraph_.get();
    return graph && iconCollection && iconCollection->contains(graph) ? graph : nullptr;
}

void TCalWizardForm::Button_ShowGraphClick()
{
    TLumIcon* graph = shownGraph();
    if (!graph)
        return;
    // A graph without an open item window brings nothing to the front.
    if (IItemForm* window = graph->getItemWindow())
        if (auto* widget = qobject_cast<QWidget*>(window->getForm())) {
            widget->show();
            widget->raise();
            widget->activateWindow();
        }
}

void TCalWizardForm::Button_SaveDataClick()
{
    if (TLumIcon* graph = shownGraph())
        if (TDataCollection* sets = graph->getDataSets(); sets && sets->hasUnsavedData())
            sets->save(false);
}

void TCalWizardForm::Button_SaveCompareClick()
{
    // Cleared so the dialog does not propose the previous report's name.
    SaveDialog.fileName.clear();
    const QString name = dialogs().saveFile(SaveDialog);
    if (name.isEmpty())
        return;
    QString fileName = name;
    // Example: "check" becomes "check.txt", while "check.csv" is kept as it is.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".txt");
    SaveDialog.fileName = fileName;
    // The existence check runs after the suffix is added; any answer but Yes (No or Cancel)
    // abandons the save.
    if (QFileInfo::exists(fileName)
        && dialogs().message(
               QStringLiteral("The File \"") + fileName + QStringLiteral("\" already exists. Overwrite?"),
               QStringLiteral("Lumora"), ButtonsYesNoCancel, MessageIcon::Information)
            != ButtonYes)
        return;
    TComparisonCircumstances c;
    c.creationDate = formatDateTime(QStringLiteral("c"), dateTimeNow());
    c.version = versionString();
    // Baseline fields are filled only when a baseline set exists; a comparison source is named
    // only for a loaded comparison.
    if (baselineSet_) {
        c.baselineSource = sourceOf(baselineSet_);
        c.serial = baselineSet_->getSerial();
        c.channelIndex = baselineSet_->getChannelIndex();
        c.channelName = baselineSet_->getChannelName();
    }
    if (!liveCompared_ && compareSet_)
        c.comparisonSource = sourceOf(compareSet_);
    c.integrationTime = baselineIntTime_;
    std::vector<QStringList> rows;
    // The report takes the grid exactly as shown, header row and first column included; empty
    // cells become empty strings.
    for (int r = 0; r < StringGrid_PeakMatch->rowCount(); ++r) {
        QStringList cells;
        for (int col = 0; col < StringGrid_PeakMatch->columnCount(); ++col) {
            const QTableWidgetItem* item = StringGrid_PeakMatch->item(r, col);
            cells << (item ? item->text() : QString());
        }
        rows.push_back(cells);
    }
    QString message;
    if (!writeComparisonReport(fileName, comparisonReport(c, rows), message))
        error(message);
}

// ---- clearing

bool TCalWizardForm::clearData(bool ask)
{
    // For each graph still present: warn about unsaved data, let it delete its data (asking when
    // `ask`), then close its window.
    for (TIconGuard<TLumIcon>* guard : {&deviceGraph_, &wizardGraph_}) {
        TLumIcon* graph = guard->get();
        if (!graph || !iconCollection || !iconCollection->contains(graph))
            continue;
        if (TDataCollection* sets = graph->getDataSets(); sets && sets->hasUnsavedData())
            showMessage(kGraphBusy, QStringLiteral("Calibration Wizard "), MessageIcon::Warning);
        // The wizard's own graph goes below: where no Cancel can keep it, its
        // going asks about its data, and asks once.
        const bool goesWithoutCancel = guard == &wizardGraph_ && !ask;
        // Only an asked question can keep the data. With `ask` false a refusal is ignored, and
        // returning early leaves everything as it was.
        if (!goesWithoutCancel && !graph->deleteData(ask) && ask)
            return false;
        if (graph->getItemForm())
            graph->getItemForm()->closeWindow();
    }
    if (TLumIcon* graph = wizardGraph_.get(); graph && iconCollection && iconCollection->contains(graph))
        iconCollection->deleteIcon(graph);
    wizardGraph_ = nullptr;
    deviceGraph_ = nullptr;
    // A file set goes with the last graph that shows it; only what is left
    // of ours is deleted here.
    for (TDataSet* set : {baselineSet_, compareSet_ == baselineSet_ ? nullptr : compareSet_})
        if (set && dataCollection && dataCollection->contains(set) && !set->getDevice()) {
            dataCollection->remove(set);
            delete set;
        }
    baselineSet_ = nullptr;
    compareSet_ = nullptr;
    // Releases the temporary folder of private copies.
    copies_.reset();
    originals_.clear();
    baseline_ = {};
    comparison_ = {};
    baselineIntTime_ = 0;
    liveCompared_ = false;
    config_.clear();
    StringGrid_PeakMatch->clear();
    // clear() empties the cells only; the row count must be reset separately.
    StringGrid_PeakMatch->setRowCount(0);
    return true;
}

// ---- configuration and comparison

bool TCalWizardForm::readCalConfig()
{
    QString message;
    // Fills config_ from the file or shows why it could not.
    if (!readStandardSource(LabeledEdit_CalConfig->text(), config_, message)) {
        error(message);
        return false;
    }
    // A bound that is no number counts as missing (the range reaches to 0 or
    // 2048); say so, or the figures would silently cover another range.
    IniFile file(LabeledEdit_CalConfig->text());
    file.load();
    QStringList notNumbers;
    // Sentinel default that a present key is taken never to equal; it tells missing keys apart
    // from present ones.
    const QString absent = QStringLiteral("\x01");
    // Range sections are numbered from 1 to rangeCount.
    for (int i = 1; i <= config_.rangeCount; ++i) {
        const QString section = QStringLiteral("Range") + QString::number(i);
        for (const QString& key : {QStringLiteral("start"), QStringLiteral("stop")}) {
            const QString text = file.readString(section, key, absent);
            // A present key whose float read gives back the NaN default is listed, e.g. "Range2
            // start=abc".
            if (text != absent && std::isnan(file.readFloat(section, key, std::nan(""))))
                notNumbers << section + QLatin1Char(' ') + key + QStringLiteral("=") + text;
        }
    }
    // Only a warning: the configuration still counts as read.
    if (!notNumbers.isEmpty())
        showMessage(QStringLiteral("Warning: These range bounds are not numbers; the range's end is used "
                                   "instead (start 0, stop 2048):\n")
                + notNumbers.join(QLatin1Char('\n')),
            QStringLiteral("Calibration Wizard "), MessageIcon::Warning);
    return true;
}

void TCalWizardForm::compareData()
{
    // The rows include the header row, which becomes the grid's first row.
    const std::vector<QStringList> rows = comparisonRows(config_, baseline_, comparison_);
    StringGrid_PeakMatch->clear();
    StringGrid_PeakMatch->setColumnCount(3);
    StringGrid_PeakMatch->setRowCount(int(rows.size()));
    const int widths[] = {230, 110, 110};
    for (int c = 0; c < 3; ++c)
        StringGrid_PeakMatch->setColumnWidth(c, widths[c]);
    for (size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 3 && c < rows[r].size(); ++c) {
            auto* item = new QTableWidgetItem(rows[r][c]);
            // The top row and the first column are the grid's fixed cells.
            if (r == 0 || c == 0) {
                item->setBackground(palette().color(QPalette::Button));
                QFont font = item->font();
                // Only the top row is bold; the first column is shaded but not bold.
                font.setBold(r == 0);
                item->setFont(font);
            }
            if (c > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            StringGrid_PeakMatch->setItem(int(r), c, item);
        }
}

} // namespace lumora
