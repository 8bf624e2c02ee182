// The window's actions, its menus and the item-window interface through which
// the icon enables them; the handlers that reach the data and the devices.
#include "graphs/ui/GraphForm.h"

#include "base/ui/WindowWait.h"
#include "data/LineClasses.h"
#include "devices/DeviceGuard.h"
#include "devices/DeviceProcessing.h"
#include "devices/ui/TerminalForm.h"
#include "graphs/ui/ChartPrint.h"
#include "graphs/ui/GraphSaveForm.h"
#include "link/ui/CommandMenu.h"
#include "platform/Dialogs.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QMenuBar>
#include <QMimeData>
#include <QPrinter>
#include <QSlider>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <memory>
#include <vector>

namespace lumora {

QAction* TGraphForm::makeAction(
    const QString& name, const QString& caption, const QString& hint, void (TGraphForm::*handler)())
{
    // Each action is a child of the window and is kept under its object name in actions_, where
    // the menus and action() look it up.
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    a->setToolTip(hint);
    a->setStatusTip(hint);
    // Every action may wait (a file read into the graph, a dialog): the
    // window stays until it has returned.
    connect(a, &QAction::triggered, this, [this, name, handler] {
        // The wait is held for the whole handler, so closeEvent and mayDelete see the window as
        // busy while it runs.
        const TWindowWait wait(this);
        // An action made with a null handler does nothing when no desktopAction hook is set.
        if (handler)
            (this->*handler)();
        else if (desktopAction) // the desktop provides it
            desktopAction(name, this);
    });
    // QMap::insert replaces any earlier action under the same name.
    actions_.insert(name, a);
    return a;
}

QAction* TGraphForm::action(const QString& name) const
{
    // Null for a name that was never made.
    return actions_.value(name);
}

void TGraphForm::buildActions()
{
    using F = TGraphForm;
    makeAction("Graph_NewDiskMemory", "New Live Data", "New Live Data File", &F::newDiskMemoryClick);
    // Actions given nullptr, like this one, reach desktopAction by their name.
    makeAction("Graph_AddData", "&Open PC Files in This Graph...", "Add Data File(s) to graph.", nullptr);
    makeAction("Graph_OpenData", "Open PC Files in &New Graph...", "Add Data File(s) to graph.", nullptr);
    makeAction("Graph_SaveData", "&Save Data...", "Save Data File", &F::saveDataClick);
    makeAction("Graph_SaveDataAs", "Save Data &As...", "Save Data File Including Already Saved Data",
        &F::saveDataAsClick);
    makeAction("Graph_SaveGraph", "Save &Graph as Image", "Save Graph as Image", &F::saveGraphClick);
    makeAction("Graph_Print", "&Print Graph", "Print Graph", &F::printClick);
    makeAction("Graph_Connect", "&Connect to Instrument(s)", "Connect to Instrument(s)", &F::connectClick);
    makeAction(
        "Graph_Reconnect", "&Reconnect to Instrument(s)", "Reconnect to Instrument(s)", &F::reconnectClick);
    makeAction("Graph_Disconnect", "&Disconnect from Instrument(s)", "Disconnect from Instrument(s)",
        &F::disconnectClick);
    makeAction(
        "Graph_AcquireOnce", "Acquire One Sample", "Acquire one sample from devices", &F::acquireOnceClick);
    makeAction("Graph_AcquireContinuous", "Acquire Continuous Samples",
        "Acquire continuous samples from devices", &F::acquireContinuousClick);
    makeAction("Graph_LogOnce", "Log One Sample", "Log one sample onto devices' memory", &F::logOnceClick);
    makeAction("Graph_LogContinuous", "Log Continuous Samples", "Log continuous samples into devices' memory",
        &F::logContinuousClick);
    makeAction("Graph_StopCollect", "Stop Sampling", "Stop sampling on connected devices", &F::stopClick);
    makeAction("Graph_LumExplorer", "Show Device Explorer", "Show Device Explorer(s)", &F::explorerClick);
    makeAction(
        "Graph_SetupDevice", "Setup Acquisition...", "Setup Live Data Acquisition", &F::setupDeviceClick);
    makeAction("Graph_CalFiles", "Calibration Files...", "Maintain calibration file associations", nullptr);
    makeAction("Graph_CloseGraph", "Close Graph Window (Icon remains)", "Close Graph Window (Icon remains)",
        &F::closeGraphClick);
    makeAction(
        "Graph_DeleteGraph", "Delete Graph and Data", "Delete Graph, Data, and Icon", &F::deleteGraphClick);
    makeAction("Graph_CopyBitmap", "&Copy as Bitmap", "Copy as Bitmap", &F::copyBitmapClick)
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    makeAction("Graph_CopyMetafile", "Copy as &Metafile", "Copy as Metafile", &F::copyMetafileClick)
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+M")));
    // Crop and Delete Data start disabled.
    makeAction("Graph_CropData", "Crop Data to Selected Range...",
        "Delete Data Except for Selected Data Range", &F::cropClick)
        ->setEnabled(false);
    QAction* del = makeAction(
        "Graph_DeleteData", "Delete Selected Data...", "Delete Selected Data", &F::deleteDataClick);
    del->setShortcut(QKeySequence(Qt::Key_Delete));
    del->setEnabled(false);
    makeAction("Graph_ClearData", "Clear All Data...", "Clear All Data", &F::clearDataClick);
    makeAction("Graph_Preferences", "Lumora &Preferences...", "Show Lumora preferences", nullptr);
    makeAction("Graph_SetupGraph", "&Set Up Graph...", "Set Up Graph", &F::setupGraphClick);
    QAction* viewToolbar = makeAction("Graph_ViewToolbar", "View Toolbar", QString(), &F::viewToolbarClick);
    viewToolbar->setCheckable(true);
    viewToolbar->setChecked(true);
    makeAction("Graph_ZoomIn", "Zoom &In", "Zoom In", &F::zoomIn);
    makeAction("Graph_ZoomOut", "Zoom &Out", "Zoom Out", &F::zoomOut);
    makeAction("Graph_ZoomPrev", "Zoom &Previous", "Zoom Previous", &F::zoomPrevious);
    makeAction("Graph_ZoomMax", "&Autoscale", "Autoscale", &F::autoscale);
    makeAction("Graph_ShowTerminal", "Show &Terminal(s)", "Show Terminal", &F::showTerminalClick);
    makeAction("Graph_ShowData", "Show Data Table", "Show table of graphed data", nullptr);
    makeAction("Graph_AboutLumora", "&About Lumora", "Show About Lumora window", nullptr);

    // An empty name in a list stands for a separator.
    auto fill = [this](QMenu* menu, const QStringList& names) {
        for (const QString& name : names)
            if (name.isEmpty())
                menu->addSeparator();
            else
                menu->addAction(actions_.value(name));
    };
    // The top menus are added in the order File, Edit, View, Help; addDeviceMenu inserts device
    // menus before the third one, View.
    fill(menuBar()->addMenu(QStringLiteral("File")),
        {"Graph_NewDiskMemory", "Graph_AddData", "Graph_OpenData", "Graph_SaveData", "Graph_SaveDataAs",
            "Graph_SaveGraph", "Graph_Print", "", "Graph_Connect", "Graph_Reconnect", "Graph_Disconnect", "",
            "Graph_AcquireOnce", "Graph_AcquireContinuous", "Graph_LogOnce", "Graph_LogContinuous",
            "Graph_StopCollect", "Graph_LumExplorer", "Graph_SetupDevice", "", "Graph_CalFiles",
            "Graph_CloseGraph", "Graph_DeleteGraph"});
    fill(menuBar()->addMenu(QStringLiteral("Edit")),
        {"Graph_CopyBitmap", "Graph_CopyMetafile", "", "Graph_CropData", "Graph_DeleteData",
            "Graph_ClearData", "", "Graph_Preferences", "Graph_SetupGraph"});
    fill(menuBar()->addMenu(QStringLiteral("View")),
        {"Graph_ViewToolbar", "", "Graph_ZoomIn", "Graph_ZoomOut", "Graph_ZoomPrev", "Graph_ZoomMax", "",
            "Graph_ShowTerminal", "Graph_ShowData"});
    fill(menuBar()->addMenu(QStringLiteral("Help")), {"Graph_AboutLumora"});

    // The toolbar is built before updateActions, which hides toolbar separators by their position
    // in toolSeparators_.
    buildToolBar();
    updateActions();
}

void TGraphForm::updateActions()
{
    // One pass over the graph's devices; for example one open and one closed device set both
    // anyOpen and anyClosed, so Reconnect and Disconnect are both enabled when none is busy.
    bool anyOpen = false, anyClosed = false, anyBusy = false;
    if (graph_ && graph_->getDevices())
        for (TDevice* device : *graph_->getDevices()) {
            const bool open = device->isConnected();
            anyOpen = anyOpen || open;
            anyClosed = anyClosed || !open;
            anyBusy = anyBusy || device->isBusy();
        }
    // True exactly when the graph has at least one device.
    const bool hasDevices = anyOpen || anyClosed;
    for (const char* name : {"Graph_NewDiskMemory", "Graph_Connect", "Graph_Reconnect", "Graph_Disconnect",
             "Graph_AcquireOnce", "Graph_AcquireContinuous", "Graph_LogOnce", "Graph_LogContinuous",
             "Graph_StopCollect", "Graph_LumExplorer", "Graph_CloseGraph"})
        actions_.value(QLatin1String(name))->setVisible(hasDevices);
    // Overrides the visibility set just above: New Live Data hides while any device is busy.
    actions_.value("Graph_NewDiskMemory")->setVisible(hasDevices && !anyBusy);
    for (const char* name : {"Graph_Connect", "Graph_AcquireOnce", "Graph_AcquireContinuous", "Graph_LogOnce",
             "Graph_LogContinuous", "Graph_LumExplorer"})
        actions_.value(QLatin1String(name))->setEnabled(hasDevices && !anyBusy);
    // Reconnect needs a closed port and Disconnect an open one, both with no device busy; Stop
    // needs only an open port, so it stays enabled while devices are busy.
    actions_.value("Graph_Reconnect")->setEnabled(anyClosed && !anyBusy);
    actions_.value("Graph_Disconnect")->setEnabled(anyOpen && !anyBusy);
    actions_.value("Graph_StopCollect")->setEnabled(anyOpen);
    // Setup reaches only devices whose port is open: with none it would open nothing.
    actions_.value("Graph_SetupDevice")->setEnabled(anyOpen && !anyBusy);
    anyPortOpen_ = anyOpen;
    // The separators around the device buttons go with them.
    for (int i = 1; i < 3 && i < toolSeparators_.size(); ++i)
        toolSeparators_[i]->setVisible(hasDevices);
    // The graph appears in the desktop only while it has devices, and only once it has a list
    // item.
    if (graph_ && graph_->getListItem())
        graph_->setShownInDesktop(hasDevices);
}

void TGraphForm::setStorageMode(int acquisitionMode)
{
    // The storing caption is built from the current title.
    setWindowTitle(makeStoringCaption(acquisitionMode, windowTitle()));
    // The No Save switch is hidden in mode 1 and shown in every other mode.
    trackButtons_->setVisible(acquisitionMode != 1);
}

void TGraphForm::addDeviceMenu(TDevice* device)
{
    // A device gets at most one menu: none when it already has a live one or has no command table;
    // a menu deleted elsewhere leaves a null QPointer, so a new menu can then be made.
    if (!device || deviceMenus_.value(device) || !device->commandTable)
        return;
    auto* menu = new TCommandMenu(*device->commandTable, false, this);
    // The stored name is the title when the device has no name.
    menu->setTitle(device->getName().isEmpty() ? device->storedName() : device->getName());
    const QList<QAction*> top = menuBar()->actions();
    // With three or more top menus the device menu goes before the third; with fewer it goes at
    // the end.
    menuBar()->insertMenu(top.size() > 2 ? top.at(2) : nullptr, menu);
    deviceMenus_.insert(device, menu);
}

void TGraphForm::removeDeviceMenu(TDevice* device)
{
    // take removes the entry even when the menu has already been deleted, in which case nothing is
    // deleted here.
    if (QPointer<QMenu> menu = deviceMenus_.take(device))
        delete menu.data();
}

QMenu* TGraphForm::deviceMenu(TDevice* device) const
{
    // Null for an unknown device or for a menu that has been deleted.
    return deviceMenus_.value(device).data();
}

// ---- action handlers

void TGraphForm::saveDataClick()
{
    if (graph_ && graph_->getDataSets())
        graph_->getDataSets()->save(false);
}

void TGraphForm::saveDataAsClick()
{
    if (graph_ && graph_->getDataSets())
        graph_->getDataSets()->save(true);
}

void TGraphForm::saveGraphClick()
{
    TGraphSaveForm::instance().saveGraphAsImage(chart_, exportOptions_, this);
}

void TGraphForm::printClick()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(windowTitle());
    printer.setPageOrientation(QPageLayout::Landscape);
    // When printer setup is cancelled, nothing is printed.
    if (!dialogs().setUpPrinter(QStringLiteral("Print Graph"), printer))
        return;
    QCPPainter painter;
    if (!painter.begin(&printer)) {
        // The message names the output file when printing to a file, otherwise the printer.
        const QString where
            = printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
        showMessage(QStringLiteral("Error: could not print the graph to ") + where, QStringLiteral("Lumora"),
            MessageIcon::Error);
        return;
    }
    // The chart as it shows on screen, scaled to fill the page and keeping its proportions.
    paintChartOnPage(*chart_, painter,
        QRectF(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size()));
    painter.end();
}

void TGraphForm::forEachOpenDevice(const std::function<void(TDevice*)>& action, bool openOnly)
{
    if (!graph_ || !graph_->getDevices())
        return;
    // The actions wait and serve events: a device may go meanwhile.
    std::vector<std::unique_ptr<TDeviceGuard>> devices;
    // Guards for all devices are taken before any action runs, and a device whose guard has gone
    // false is skipped; with openOnly false, closed devices get the action too.
    for (TDevice* device : *graph_->getDevices())
        devices.push_back(std::make_unique<TDeviceGuard>(device));
    for (const auto& device : devices)
        if (*device && (!openOnly || (*device)->isConnected()))
            action(device->get());
}

void TGraphForm::runDeviceCommand(int commandId)
{
    forEachOpenDevice(
        [commandId](TDevice* device) { device->runMenuCommand(device->baseCommand(commandId)); }, true);
}

void TGraphForm::connectClick()
{
    connectDevices(true);
}

void TGraphForm::reconnectClick()
{
    connectDevices(false);
}

// Each device connects through its own terminal window, as it does there:
// the connect dialog, or its stored port and rate, through the connect and
// identify sequence with its failure question. Reconnect takes the closed
// ports only and stops at the first device that does not connect.
void TGraphForm::connectDevices(bool showDialog)
{
    if (!graph_ || !graph_->getDevices())
        return;
    // The waits serve events: a device may go meanwhile.
    std::vector<std::unique_ptr<TDeviceGuard>> devices;
    for (TDevice* device : *graph_->getDevices())
        devices.push_back(std::make_unique<TDeviceGuard>(device));
    for (const auto& device : devices) {
        // A device that is disconnecting counts as not connected: its dialog
        // says why it cannot connect now.
        if (!*device || !(*device)->hasPort() || (!showDialog && (*device)->isConnected()))
            continue;
        // A device whose window is not a terminal counts as not connected.
        auto* terminal = dynamic_cast<TTerminalForm*>((*device)->getItemWindow());
        const bool connected = terminal && terminal->connect(showDialog);
        // Connect carries on through every device even when one fails.
        if (!showDialog && !connected)
            break;
    }
}

// Each device's own Disconnect, as the desktop's: the instrument is put to
// sleep, what was collected is saved, and a Connect waiting for it meanwhile
// knows it was overtaken.
void TGraphForm::disconnectClick()
{
    // Devices whose port is closed are skipped.
    forEachOpenDevice([](TDevice* device) { device->disconnect(); }, true);
}

void TGraphForm::acquireOnceClick()
{
    runDeviceCommand(idAcquireOnce);
}
void TGraphForm::acquireContinuousClick()
{
    runDeviceCommand(idAcquireContinuously);
}
void TGraphForm::logOnceClick()
{
    runDeviceCommand(idLogOnce);
}
void TGraphForm::logContinuousClick()
{
    runDeviceCommand(idLogContinuously);
}
void TGraphForm::stopClick()
{
    runDeviceCommand(idStopCollection);
}
void TGraphForm::explorerClick()
{
    runDeviceCommand(idGetDirectory);
}

void TGraphForm::setupDeviceClick()
{
    // Only devices with an open port are set up, as the action's enabling in updateActions
    // expects.
    forEachOpenDevice([](TDevice* device) { device->Setup(); }, true);
}

void TGraphForm::closeGraphClick()
{
    // Goes through closeEvent, which also deletes the graph when no device feeds it.
    close();
}

void TGraphForm::deleteGraphClick()
{
    // The icon deletes this window, so that happens after the handler has returned.
    TGraph* graph = graph_;
    QTimer::singleShot(0, qApp, [graph] {
        // Checked again when the timer fires: the graph may have been deleted meanwhile, or its
        // window may be waiting.
        if (!iconCollection || !iconCollection->contains(graph) || !mayDelete(graph))
            return;
        // Unsaved data are asked about here, where Cancel can still keep the
        // graph: once it is being deleted, only Yes or No remain.
        if (!graph->deleteData(true))
            return;
        iconCollection->deleteIcon(graph);
    });
}

bool TGraphForm::mayDelete(TLumIcon* graph)
{
    IItemForm* window = graph ? graph->getItemForm() : nullptr;
    // A graph with no window, or whose window is not waiting, may be deleted.
    if (!window || !TWindowWait::isWaiting(qobject_cast<QWidget*>(window->getForm())))
        return true;
    showMessage(QStringLiteral("The graph ") + graph->getName()
            + QStringLiteral(" is still busy. Stop it, or let it finish, before deleting it."),
        QStringLiteral("Lumora"), MessageIcon::Information);
    return false;
}

void TGraphForm::copyBitmapClick()
{
    // The bitmap is the chart's pixmap at its size on the screen.
    QApplication::clipboard()->setPixmap(chart_->toPixmap());
}

void TGraphForm::copyMetafileClick()
{
    // The clipboard takes ownership of the mime data once they are set.
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("image/x-emf"), chartMetafile(chart_, true));
    // A raster copy of the chart goes along with the metafile, so a program that cannot take the
    // metafile still gets a picture.
    mime->setImageData(chart_->toPixmap().toImage());
    QApplication::clipboard()->setMimeData(mime);
}

void TGraphForm::cropClick()
{
    if (!graph_
        || askQuestion(QStringLiteral("Delete Data Except for Selected Data Range?"),
               QStringLiteral("Confirm"), ButtonsOkCancel)
            != ButtonOk)
        return;
    TLineCollection* lines = graph_->getGraphLineCollection();
    const QList<TLine*> cropped = [&] {
        QList<TLine*> list;
        for (int i = 0; i < lines->count(); ++i)
            list.append(lines->at(i));
        return list;
    }();
    QList<TDataSet*> done;
    for (TLine* line : cropped) {
        // Only lines on the slider that have a slider format and a data set are cropped; lines
        // sharing a set crop it once.
        if (!line->sliderFormat || !line->onSlider || !line->dataSet || done.contains(line->dataSet))
            continue;
        TDataSet& set = *line->dataSet;
        done.append(&set); // once: a second crop would cut the cropped set again
        // Over records, the range keeps what each channel shows in it.
        if (line->sliderFormat->isArray())
            set.crop(line->sliderFormat, selStart_, selEnd_);
        else
            set.crop(line->sliderFormat, shownRecord(set, selStart_), shownRecord(set, selEnd_));
    }
}

void TGraphForm::deleteDataClick()
{
    if (!graph_)
        return;
    // Equal ends mean no range, and only the record at the slider is deleted.
    const bool range = selStart_ != selEnd_;
    const QString question
        = range ? QStringLiteral("Delete Selected Data Range?") : QStringLiteral("Delete Displayed Data?");
    if (askQuestion(question, QStringLiteral("Confirm"), ButtonsOkCancel) != ButtonOk)
        return;
    // The range ends are passed unchanged to every set, while a single record is mapped per set
    // below.
    const int from = range ? selStart_ : trackBar_->value();
    const int to = range ? selEnd_ : trackBar_->value();
    TLineCollection* lines = graph_->getGraphLineCollection();
    QList<TDataSet*> sets;
    for (int i = 0; i < lines->count(); ++i) {
        TLine* line = lines->at(i);
        // A line whose slider runs over elements shows no record to delete.
        if (line->dataSet && !(line->sliderFormat && line->sliderFormat->isArray())
            && !sets.contains(line->dataSet))
            sets.append(line->dataSet);
    }
    for (TDataSet* set : sets) {
        if (range) {
            set->deleteRange(from, to);
        } else {
            // A set with fewer records loses its newest record.
            const int shown = shownRecord(*set, from);
            set->deleteRange(shown, shown);
        }
    }
}

void TGraphForm::clearDataClick()
{
    if (graph_
        && askQuestion(QStringLiteral("Clear All Data?"), QStringLiteral("Confirm"), ButtonsOkCancel)
            == ButtonOk)
        graph_->deleteData(true);
}

void TGraphForm::setupGraphClick()
{
    if (!graph_)
        return;
    // The axes' current state goes into the lines first, so the dialog starts from what is shown.
    readAxisRanges();
    graph_->Setup();
    // The setup may have changed the graph's devices, so the actions are brought up to date.
    updateActions();
}

void TGraphForm::viewToolbarClick()
{
    // The check state has already toggled when triggered fires, so the toolbar follows it.
    toolBar_->setVisible(actions_.value("Graph_ViewToolbar")->isChecked());
}

void TGraphForm::showTerminalClick()
{
    if (!graph_ || !graph_->getDevices())
        return;
    // Each device window that is a widget is shown and repainted.
    for (TDevice* device : *graph_->getDevices())
        if (IItemForm* window = device->getItemWindow())
            if (auto* widget = qobject_cast<QWidget*>(window->getForm())) {
                widget->show();
                widget->update();
            }
}

void TGraphForm::newDiskMemoryClick()
{
    // All devices, open or closed; each switches to storing to file only when it has no data sets
    // or its save prompt is not cancelled.
    forEachOpenDevice(
        [](TDevice* device) {
            if (!device->getDataSets() || device->getDataSets()->promptSave())
                device->setAcquisitionMode(acqStoreToFile);
        },
        false);
}

void TGraphForm::noSaveClick()
{
    if (noSave_->isChecked()) {
        bool cancelled = false;
        // Once a prompt is cancelled, the remaining devices are left alone, but devices already
        // switched stay display-only.
        forEachOpenDevice(
            [&cancelled](TDevice* device) {
                if (cancelled || !device->getDataSets())
                    return;
                if (device->getDataSets()->promptSave())
                    device->setAcquisitionMode(acqDisplayOnly);
                else
                    cancelled = true;
            },
            false);
        if (cancelled) {
            // The data stay as they are, and so does the switch.
            noSave_->setChecked(false);
            return;
        }
    } else {
        // Unchecking switches the devices back to storing to file, through the same save prompts.
        newDiskMemoryClick();
    }
    // The slider is hidden while No Save is checked and shown again when it is cleared.
    trackBar_->setVisible(!noSave_->isChecked());
}
} // namespace lumora
