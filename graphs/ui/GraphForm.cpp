#include "graphs/ui/GraphForm.h"

#include "base/Global.h"
#include "data/LineClasses.h"
#include "devices/DeviceProcessing.h"
#include "frame/ui/WinMenuItem.h"
#include "graphs/ui/AxisTicker.h"
#include "graphs/ui/ColorValue.h"
#include "graphs/ui/GraphSaveForm.h"
#include "graphs/ui/GraphSetupForm.h"
#include "link/PortClasses.h"
#include "link/ui/CommandMenu.h"
#include "platform/Dialogs.h"
#include "platform/ui/WidgetPlacement.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QSlider>
#include <QStyleHints>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumora {

namespace {

// The colours the chart hands out to series whose colour is automatic.
// They are among the named colours of the setup dialog.
const QColor kPalette[] = {QColor(255, 0, 0), QColor(0, 0, 255), QColor(0, 128, 0), QColor(128, 0, 128),
    QColor(0, 128, 128), QColor(128, 128, 0), QColor(128, 0, 0), QColor(0, 0, 128)};

QCPScatterStyle::ScatterShape shapeOf(int symbolStyle)
{
    switch (symbolStyle) {
    case ssCircle:
        return QCPScatterStyle::ssCircle;
    case ssTriangle:
        return QCPScatterStyle::ssTriangle;
    case ssDownTriangle:
        return QCPScatterStyle::ssTriangleInverted;
    case ssCross:
        return QCPScatterStyle::ssPlus;
    case ssDiagCross:
        return QCPScatterStyle::ssCross;
    case ssStar:
        return QCPScatterStyle::ssStar;
    case ssDiamond:
        return QCPScatterStyle::ssDiamond;
    default:
        return QCPScatterStyle::ssSquare;
    }
}

class GraphWindowFactory : public IGraphFactory {
public:
    TLumIcon* createGraph() override { return new TGraph; }
    IItemForm* createGraphWindow(TLumIcon* graph) override
    {
        (void)graph;
        return new TGraphForm(nullptr, QString());
    }
    QString getSourceFile(const TLumIcon* graph) const override
    {
        const auto* g = dynamic_cast<const TGraph*>(graph);
        return g ? g->getSourceFile() : QString();
    }
    void setSourceFile(TLumIcon* graph, const QString& fileName) override
    {
        if (auto* g = dynamic_cast<TGraph*>(graph))
            g->setSourceFile(fileName);
    }
    void showWindow(TLumIcon* graph) override
    {
        if (IItemForm* window = graph ? graph->getItemWindow() : nullptr)
            if (auto* form = qobject_cast<QWidget*>(window->getForm())) {
                form->show();
                form->raise();
            }
    }
};

// A graph icon that never had a window keeps no geometry (graphs are not
// stored in the desktop file): the window then keeps its designed size.
class GraphPlacement : public TWidgetPlacement {
public:
    using TWidgetPlacement::TWidgetPlacement;
    void setPlacementGeometry(const QRect& geometry) override
    {
        if (geometry.width() >= 100 && geometry.height() >= 100)
            TWidgetPlacement::setPlacementGeometry(geometry);
    }
};

} // namespace

void registerGraphFactory()
{
    static GraphWindowFactory factory;
    TIconCollection::setGraphFactory(&factory);
    TGraph::windowMaker
        = [](TGraph* graph) -> IItemForm* { return new TGraphForm(nullptr, graph->shownName()); };
    TGraph::setupRunner = [](TGraph* graph, int page, const QString& entry) {
        return TGraphSetupForm::instance().run(graph, page, entry);
    };
}

TGraphForm::TGraphForm(QWidget* parent, const QString& caption) : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(caption);
    resize(660, 554);
    placement_ = std::make_unique<GraphPlacement>(this);
    doubleClickTime_ = QGuiApplication::styleHints()->mouseDoubleClickInterval();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    chart_ = new QCustomPlot(central);
    chart_->setObjectName(QStringLiteral("chart"));
    chart_->setNoAntialiasingOnDrag(true);
    chart_->setPlottingHint(QCP::phCacheLabels, true);
    for (QCPAxis* axis : chart_->axisRect()->axes())
        axis->setVisible(false);
    chart_->legend->setVisible(true);
    chart_->legend->setFont(QFont(font().family(), 8));
    chart_->setSelectionRectMode(QCP::srmCustom);
    chart_->selectionRect()->setPen(QPen(Qt::black, 1, Qt::DashLine));
    layout->addWidget(chart_, 1);

    trackPanel_ = new QWidget(central);
    auto* trackLayout = new QHBoxLayout(trackPanel_);
    trackLayout->setContentsMargins(4, 2, 4, 2);
    auto* trackAndLabel = new QWidget(trackPanel_);
    auto* labelLayout = new QVBoxLayout(trackAndLabel);
    labelLayout->setContentsMargins(0, 0, 0, 0);
    trackLabel_ = new QLabel(trackAndLabel);
    trackLabel_->setWordWrap(true);
    trackBar_ = new QSlider(Qt::Horizontal, trackAndLabel);
    trackBar_->setObjectName(QStringLiteral("TrackBar"));
    trackBar_->setPageStep(1);
    trackBar_->setSingleStep(1);
    trackBar_->setTickPosition(QSlider::TicksBelow);
    trackBar_->installEventFilter(this);
    labelLayout->addWidget(trackLabel_);
    labelLayout->addWidget(trackBar_);
    trackLayout->addWidget(trackAndLabel, 1);
    trackButtons_ = new QWidget(trackPanel_);
    auto* buttonsLayout = new QVBoxLayout(trackButtons_);
    buttonsLayout->setContentsMargins(2, 0, 2, 0);
    noSave_ = new QCheckBox(QStringLiteral("No"), trackButtons_);
    buttonsLayout->addWidget(noSave_);
    buttonsLayout->addWidget(new QLabel(QStringLiteral("Save"), trackButtons_));
    trackLayout->addWidget(trackButtons_);
    layout->addWidget(trackPanel_);
    trackPanel_->hide();
    setCentralWidget(central);

    buildActions();

    connect(trackBar_, &QSlider::valueChanged, this, &TGraphForm::sliderChanged);
    connect(noSave_, &QCheckBox::clicked, this, &TGraphForm::noSaveClick);
    connect(chart_->selectionRect(), &QCPSelectionRect::accepted, this,
        [this](const QRect& rect, QMouseEvent* e) {
            const bool out = e && (e->modifiers() & (Qt::ShiftModifier | Qt::AltModifier));
            zoomToRectangle(rect, out);
        });
    connect(chart_, &QCustomPlot::axisDoubleClick, this,
        [this](QCPAxis* axis, QCPAxis::SelectablePart, QMouseEvent* e) { axisDoubleClicked(axis, e); });
    connect(chart_, &QCustomPlot::plottableDoubleClick, this,
        [this](QCPAbstractPlottable* plottable, int, QMouseEvent* e) {
            clickHandled_ = true;
            if (e->button() != Qt::LeftButton)
                return;
            const auto it = std::find(series_.begin(), series_.end(), plottable);
            if (it != series_.end())
                openGraphSetup(-1, static_cast<int>(it - series_.begin()));
        });
    connect(chart_, &QCustomPlot::legendClick, this,
        [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) {
            clickHandled_ = true;
            auto* plItem = qobject_cast<QCPPlottableLegendItem*>(item);
            if (!plItem || !graph_)
                return;
            QCPAbstractPlottable* plottable = plItem->plottable();
            const auto it = std::find(series_.begin(), series_.end(), plottable);
            if (it == series_.end())
                return;
            TLine* line = findNextBySeries(
                *graph_->getGraphLineCollection(), nullptr, static_cast<int>(it - series_.begin()));
            if (!line)
                return;
            line->visible = !line->visible;
            plottable->setVisible(line->visible);
            plItem->setTextColor(line->visible ? Qt::black : Qt::gray);
            chart_->replot();
        });
    connect(chart_, &QCustomPlot::legendDoubleClick, this,
        [this](QCPLegend*, QCPAbstractLegendItem*, QMouseEvent*) { clickHandled_ = true; });
    connect(chart_, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent* e) {
        clickHandled_ = false;
        if (e->button() != Qt::LeftButton)
            return;
        // The chart tells of axes, series and legend after this signal.
        QTimer::singleShot(0, this, [this] {
            if (!clickHandled_)
                openGraphSetup(-1, -1);
        });
    });
    connect(chart_, &QCustomPlot::mouseWheel, this, [this](QWheelEvent* e) {
        for (int i = 0; i < customAxisCount(); ++i)
            if (axes_[i].axis->selectTest(e->position(), false) >= 0) {
                const double step = axes_[i].axis->range().size() * 0.1;
                scrollAxis(i, e->angleDelta().y() > 0 ? step : -step);
                return;
            }
    });
}

TGraphForm::~TGraphForm()
{
    setIcon(nullptr);
}

QObject* TGraphForm::getMenuItems()
{
    return menuBar();
}

void TGraphForm::setIcon(TLumIcon* icon)
{
    icon_ = icon;
    graph_ = dynamic_cast<TGraph*>(icon);
}

IPlacedWindow& TGraphForm::placement()
{
    return *placement_;
}

void TGraphForm::closeWindow()
{
    closingFromIcon_ = true;
    close();
    closingFromIcon_ = false;
}

void TGraphForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!windowMenuItem_ && windowsList) {
        windowMenuItem_ = new TWindowsMenuItem(this, menuBar());
        const QList<QAction*> top = menuBar()->actions();
        menuBar()->insertMenu(top.isEmpty() ? nullptr : top.last(), windowMenuItem_);
    }
    if (windowsList)
        windowsList->rebuildWindowMenus();
}

void TGraphForm::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (closingFromIcon_ || !graph_ || (graph_->getDevices() && graph_->getDevices()->count() > 0))
        return;
    // A graph that no device feeds goes with its window.
    deleteGraphClick();
}

bool TGraphForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == trackBar_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift)
            beginSliderRange();
        else if (event->type() == QEvent::KeyRelease)
            endSliderRange();
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- actions

QAction* TGraphForm::makeAction(
    const QString& name, const QString& caption, const QString& hint, void (TGraphForm::*handler)())
{
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    a->setToolTip(hint);
    a->setStatusTip(hint);
    if (handler)
        connect(a, &QAction::triggered, this, handler);
    else // the desktop provides it
        connect(a, &QAction::triggered, this, [this, name] {
            if (desktopAction)
                desktopAction(name, this);
        });
    actions_.insert(name, a);
    return a;
}

QAction* TGraphForm::action(const QString& name) const
{
    return actions_.value(name);
}

void TGraphForm::buildActions()
{
    using F = TGraphForm;
    makeAction("Graph_NewDiskMemory", "New Live Data", "New Live Data File", &F::newDiskMemoryClick);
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

    auto fill = [this](QMenu* menu, const QStringList& names) {
        for (const QString& name : names)
            if (name.isEmpty())
                menu->addSeparator();
            else
                menu->addAction(actions_.value(name));
    };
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

    toolBar_ = addToolBar(QStringLiteral("Tools"));
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const QStringList tools = {"Graph_SaveGraph", "", "Graph_Connect", "Graph_Disconnect", "",
        "Graph_AcquireOnce", "Graph_StopCollect", "", "Graph_SetupGraph", "", "Graph_ZoomIn", "Graph_ZoomOut",
        "Graph_ZoomPrev", "Graph_ZoomMax"};
    const QMap<QString, QString> shortNames = {{"Graph_SaveGraph", "Image"}, {"Graph_Connect", "Connect"},
        {"Graph_Disconnect", "Disconnect"}, {"Graph_AcquireOnce", "Acquire"}, {"Graph_StopCollect", "Stop"},
        {"Graph_SetupGraph", "Set Up"}, {"Graph_ZoomIn", "Zoom +"}, {"Graph_ZoomOut", "Zoom -"},
        {"Graph_ZoomPrev", "Previous"}, {"Graph_ZoomMax", "Autoscale"}};
    for (const QString& name : tools) {
        if (name.isEmpty()) {
            toolSeparators_.append(toolBar_->addSeparator());
            continue;
        }
        toolBar_->addAction(actions_.value(name));
        if (QWidget* button = toolBar_->widgetForAction(actions_.value(name)))
            if (auto* tool = qobject_cast<QToolButton*>(button))
                tool->setText(shortNames.value(name));
    }
    updateActions();
}

void TGraphForm::updateActions()
{
    bool anyOpen = false, anyClosed = false, anyBusy = false;
    if (graph_ && graph_->getDevices())
        for (TDevice* device : *graph_->getDevices()) {
            const bool open = device->isConnected();
            anyOpen = anyOpen || open;
            anyClosed = anyClosed || !open;
            anyBusy = anyBusy || device->isBusy();
        }
    const bool hasDevices = anyOpen || anyClosed;
    for (const char* name : {"Graph_NewDiskMemory", "Graph_Connect", "Graph_Reconnect", "Graph_Disconnect",
             "Graph_AcquireOnce", "Graph_AcquireContinuous", "Graph_LogOnce", "Graph_LogContinuous",
             "Graph_StopCollect", "Graph_LumExplorer", "Graph_CloseGraph"})
        actions_.value(QLatin1String(name))->setVisible(hasDevices);
    actions_.value("Graph_NewDiskMemory")->setVisible(hasDevices && !anyBusy);
    for (const char* name : {"Graph_Connect", "Graph_AcquireOnce", "Graph_AcquireContinuous", "Graph_LogOnce",
             "Graph_LogContinuous", "Graph_LumExplorer"})
        actions_.value(QLatin1String(name))->setEnabled(hasDevices && !anyBusy);
    actions_.value("Graph_Reconnect")->setEnabled(anyClosed && !anyBusy);
    actions_.value("Graph_Disconnect")->setEnabled(anyOpen && !anyBusy);
    actions_.value("Graph_StopCollect")->setEnabled(anyOpen);
    anyPortOpen_ = anyOpen;
    // The separators around the device buttons go with them.
    for (int i = 1; i < 3 && i < toolSeparators_.size(); ++i)
        toolSeparators_[i]->setVisible(hasDevices);
    if (graph_ && graph_->getListItem())
        graph_->setShownInDesktop(hasDevices);
}

void TGraphForm::setStorageMode(int acquisitionMode)
{
    setWindowTitle(makeStoringCaption(acquisitionMode, windowTitle()));
    trackButtons_->setVisible(acquisitionMode != 1);
}

void TGraphForm::addDeviceMenu(TDevice* device)
{
    if (!device || deviceMenus_.value(device) || !device->commandTable)
        return;
    auto* menu = new TCommandMenu(*device->commandTable, false, this);
    menu->setTitle(device->getName().isEmpty() ? device->storedName() : device->getName());
    const QList<QAction*> top = menuBar()->actions();
    menuBar()->insertMenu(top.size() > 2 ? top.at(2) : nullptr, menu);
    deviceMenus_.insert(device, menu);
}

void TGraphForm::removeDeviceMenu(TDevice* device)
{
    if (QPointer<QMenu> menu = deviceMenus_.take(device))
        delete menu.data();
}

QMenu* TGraphForm::deviceMenu(TDevice* device) const
{
    return deviceMenus_.value(device).data();
}

// ---- series and axes

QCPAxis* TGraphForm::customAxis(int index) const
{
    return index >= 0 && index < customAxisCount() ? axes_[index].axis : nullptr;
}

bool TGraphForm::isAxisVertical(int index) const
{
    return customAxis(index) && axes_[index].vertical;
}

QString TGraphForm::axisCaption(int index) const
{
    return customAxis(index) ? axes_[index].axis->label() : QString();
}

bool TGraphForm::isAxisSelected(int index) const
{
    return customAxis(index) && axes_[index].selected;
}

void TGraphForm::setAxisSelected(int index, bool selected)
{
    if (!customAxis(index))
        return;
    axes_[index].selected = selected;
    QFont font = axes_[index].axis->labelFont();
    font.setBold(selected);
    axes_[index].axis->setLabelFont(font);
    chart_->replot();
}

TAxisTicker* TGraphForm::axisTicker(int index) const
{
    return customAxis(index) ? axes_[index].ticker.data() : nullptr;
}

int TGraphForm::axisIndexOf(const QCPAxis* axis) const
{
    for (int i = 0; i < customAxisCount(); ++i)
        if (axes_[i].axis == axis)
            return i;
    return -1;
}

void TGraphForm::replotAll()
{
    if (plotBusy_)
        return;
    plotBusy_ = true;
    chart_->clearPlottables();
    for (AxisInfo& info : axes_)
        chart_->axisRect()->removeAxis(info.axis);
    axes_.clear();
    series_.clear();
    if (graph_) {
        TLineCollection* lines = graph_->getGraphLineCollection();
        for (int i = 0; i < lines->count(); ++i) {
            TLine* line = lines->at(i);
            if (!line || !line->dataSet || !line->xFormat || !line->yFormat)
                continue;
            QString title = line->dataSet->getChannelName();
            if (debugEnabled)
                debugLog(QStringLiteral("ReplotAll for ") + title + QLatin1Char(' ') + line->yFormat->name);
            if (!line->yFormat->isValueArray())
                title += QLatin1Char(' ') + line->yFormat->name;
            addNewSeries(title, line);
        }
    }
    plotBusy_ = false;
    updatePlot();
}

int TGraphForm::makeAxis(TLine* line, const TDataFormat* field, bool vertical, const QString& unitText)
{
    // The field's own settings: x or y of the line.
    const bool isX = (field == line->xFormat);
    const bool autoCaption = isX ? line->autoXCaption : line->autoYCaption;
    const QString& captionText = isX ? line->xCaption : line->yCaption;
    const int32_t options = isX ? line->xOptions : line->yOptions;
    const bool autoFormat = isX ? line->autoXFormat : line->autoYFormat;
    const QString& labelFormat = isX ? line->xLabelFormat : line->yLabelFormat;

    AxisInfo info;
    info.vertical = vertical;
    const bool first
        = std::none_of(axes_.begin(), axes_.end(), [&](const AxisInfo& a) { return a.vertical == vertical; });
    info.axis = chart_->axisRect()->addAxis(vertical ? QCPAxis::atLeft : QCPAxis::atBottom);
    info.axis->setLabel(autoCaption ? field->name + unitText : captionText);
    QFont labelFont = info.axis->labelFont();
    labelFont.setBold(true);
    info.axis->setLabelFont(labelFont);
    info.axis->setRangeReversed((options & loReversed) != 0);
    info.axis->grid()->setVisible(first);
    info.axis->grid()->setLayer(QStringLiteral("grid"));
    info.range = storedAxisRange(
        isX ? line->xMinimum : line->yMinimum, isX ? line->xMaximum : line->yMaximum, options);
    info.ticker = QSharedPointer<TAxisTicker>::create();
    const bool dateTime = field->has(dfDateTime);
    info.ticker->setFormat(
        autoFormat ? (dateTime ? defaultTimeLabelFormat() : QStringLiteral("#,###0.###")) : labelFormat,
        dateTime);
    info.ticker->setFixedStep(axisIncrement(options, isX ? line->xIncrement : line->yIncrement));
    info.axis->setTicker(info.ticker);
    axes_.push_back(info);
    return customAxisCount() - 1;
}

void TGraphForm::addNewSeries(const QString& title, TLine* line)
{
    if (debugEnabled)
        debugLog(QStringLiteral("In addNewSeries(") + title + QStringLiteral("..."));
    const TDataFormat* h = horizontalField(*line);
    const TDataFormat* v = verticalField(*line);
    const QString hu = axisUnitText(line->dataSet, h);
    const QString vu = axisUnitText(line->dataSet, v);

    std::vector<TAxisKey> keys;
    for (const AxisInfo& info : axes_)
        keys.push_back({info.vertical, info.axis->label()});
    int vertical = findSharedAxis(keys, true, vu);
    int horizontal = findSharedAxis(keys, false, hu);
    if (vertical < 0)
        vertical = makeAxis(line, v, true, vu);
    else
        axes_[vertical].axis->setLabel(mergeAxisCaption(axes_[vertical].axis->label(), v->name));
    if (horizontal < 0)
        horizontal = makeAxis(line, h, false, hu);
    else
        axes_[horizontal].axis->setLabel(mergeAxisCaption(axes_[horizontal].axis->label(), h->name));
    line->verticalAxis = vertical;
    line->horizontalAxis = horizontal;

    // The x values are the series' keys, on whichever axis shows x.
    QCPAxis* keyAxis = line->swapAxes ? axes_[vertical].axis : axes_[horizontal].axis;
    QCPAxis* valueAxis = line->swapAxes ? axes_[horizontal].axis : axes_[vertical].axis;
    QCPGraph* series = chart_->addGraph(keyAxis, valueAxis);
    series->setName(title);
    series->setAdaptiveSampling(true);
    line->seriesIndex = static_cast<int>(series_.size());
    series_.push_back(series);

    const QColor chosen = kPalette[line->seriesIndex % std::size(kPalette)];
    // Automatic colours take the chart's choice and keep it from then on; a
    // series of symbols only takes its line colour from its symbols.
    if (line->seriesKind == skSymbolsOnly) {
        if (line->symbolColor == automaticColor)
            line->symbolColor = fromQColor(chosen);
        if (line->lineColor == automaticColor)
            line->lineColor = line->symbolColor;
    } else {
        if (line->lineColor == automaticColor)
            line->lineColor = fromQColor(chosen);
        if (line->symbolColor == automaticColor)
            line->symbolColor = line->lineColor;
    }
    if (line->outlineColor == automaticColor)
        line->outlineColor = line->lineColor;
    QPen pen(toQColor(line->lineColor), std::max(1, line->lineWidth));
    pen.setCosmetic(true);
    series->setPen(pen);
    if (line->seriesKind == skSymbolsOnly)
        series->setLineStyle(QCPGraph::lsNone);
    if (line->seriesKind == skLineAndSymbols || line->seriesKind == skSymbolsOnly) {
        QCPScatterStyle style(shapeOf(line->symbolStyle),
            QPen(toQColor(line->outlineColor), line->outlineWidth), QBrush(toQColor(line->symbolColor)),
            std::max(line->symbolWidth, line->symbolHeight) + 2.0);
        series->setScatterStyle(style);
    }
    series->setVisible(line->visible);
}

void TGraphForm::applyAxisRanges()
{
    for (AxisInfo& info : axes_) {
        if (!info.automatic)
            continue;
        bool any = false;
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (QCPGraph* series : series_) {
            if (!series->visible() || series->dataCount() == 0)
                continue;
            bool found = false;
            QCPRange range;
            if (series->keyAxis() == info.axis)
                range = series->getKeyRange(found);
            else if (series->valueAxis() == info.axis)
                range = series->getValueRange(found);
            if (found) {
                any = true;
                low = std::min(low, range.lower);
                high = std::max(high, range.upper);
            }
        }
        double lower = 0, upper = 1;
        if (!any)
            low = high = std::numeric_limits<double>::quiet_NaN();
        resolveAxisRange(info.range, low, high, lower, upper);
        info.axis->setRange(lower, upper);
    }
    for (AxisInfo& info : axes_)
        if (info.ticker->isDateTime()) {
            // Date labels are long: as many as fit side by side.
            const QRect rect = chart_->axisRect()->rect();
            const int room = info.vertical ? rect.height() / 40 : rect.width() / 160;
            info.ticker->setTickCount(std::clamp(room, 2, 8));
        }
}

// The points of one series straight from the set's records (what the set's
// value arrays hold, without building them): with no slider field or an
// array one, one point per record at element `index`; with a scalar slider
// field, the elements of record `index`. False when the fields do not fit.
static bool loadPoints(const TDataSet& set, const TDataFormat* x, const TDataFormat* y,
    const TDataFormat* selector, int index, QVector<QCPGraphData>& points, bool& sorted)
{
    if (!x || !y)
        return false;
    const int count = set.getCount();
    int n = 0;
    const bool oneRecord = selector && !selector->isArray();
    if (!oneRecord) {
        n = count;
        if (x->isArray() || y->isArray())
            for (int i = 0; i < count; ++i)
                if (index >= set.getPointCountAt(i))
                    return false;
    } else {
        if (!x->isArray() || !y->isArray() || index >= count)
            return false;
        n = set.getPointCountAt(index);
    }
    if (n <= 0)
        return false;
    const int element = selector ? index : 0;
    points.resize(n);
    sorted = true;
    for (int k = 0; k < n; ++k) {
        QCPGraphData& point = points[k];
        point.key = oneRecord ? set.getDouble(index, x, k) : set.getDouble(k, x, element);
        point.value = oneRecord ? set.getDouble(index, y, k) : set.getDouble(k, y, element);
        if (k > 0 && point.key < points[k - 1].key)
            sorted = false;
    }
    return true;
}

void TGraphForm::updatePlot()
{
    if (plotBusy_)
        return;
    plotBusy_ = true;
    cropNotAllowed_ = false;
    actions_.value("Graph_DeleteData")->setEnabled(false);
    const bool atEnd = trackBar_->value() == trackBar_->maximum();
    int count = 0;
    bool anySlider = false;
    TLineCollection* lines = graph_ ? graph_->getGraphLineCollection() : nullptr;
    for (int i = 0; lines && i < lines->count(); ++i) {
        TLine* line = lines->at(i);
        if (!line->sliderFormat || !line->onSlider || !line->dataSet)
            continue;
        anySlider = true;
        const int n
            = line->sliderFormat->isArray() ? line->dataSet->getPointCountAt(0) : line->dataSet->getCount();
        count = std::max(count, n);
    }
    trackPanel_->setVisible(anySlider);
    {
        const QSignalBlocker block(trackBar_);
        trackBar_->setMaximum(std::max(0, count - 1));
        if (atEnd && anyPortOpen_)
            trackBar_->setValue(trackBar_->maximum());
    }
    trackBar_->setTickPosition(
        trackBar_->minimum() == trackBar_->maximum() ? QSlider::NoTicks : QSlider::TicksBelow);
    trackBar_->setTickInterval(std::max(1, (trackBar_->maximum() + 1) / 20));
    const int position = trackBar_->value();
    lastSliderPosition_ = position;
    QString label;
    for (int i = 0; lines && i < lines->count(); ++i) {
        TLine* line = lines->at(i);
        if (line->seriesIndex < 0 || line->seriesIndex >= static_cast<int>(series_.size()) || !line->dataSet)
            continue;
        QCPGraph* series = series_[line->seriesIndex];
        TDataSet* set = line->dataSet;
        if (set->isRolling())
            cropNotAllowed_ = true;
        // x are the keys, y the values (whichever way they are drawn).
        QVector<QCPGraphData> points;
        bool sorted = true;
        if (!loadPoints(*set, line->xFormat, line->yFormat, line->sliderFormat, position, points, sorted)) {
            series->removeFromLegend();
            series->setVisible(false);
            continue;
        }
        // The container shares the vector: the chart holds one copy of the points.
        series->data()->set(points, sorted);
        // Smoothing tens of thousands of symbols costs more than it shows.
        series->setAntialiasedScatters(points.size() < 5000);
        series->setAntialiased(points.size() < 20000);
        if (line->onSlider && line->sliderFormat) {
            const bool overRecords = !line->sliderFormat->isArray();
            actions_.value("Graph_DeleteData")->setEnabled(overRecords && !cropNotAllowed_);
            const QString a = line->sliderFormat->name + QLatin1Char('=')
                + (overRecords ? set->formatValue(position, line->sliderFormat, 0, false)
                               : set->formatValue(0, line->sliderFormat, position, false));
            QString b;
            if (const TDataFormat* second = line->secondSliderFormat)
                b = QLatin1Char(',') + second->name + QLatin1Char('=')
                    + (second->isArray() ? set->formatValue(0, second, position, false)
                                         : set->formatValue(position, second, 0, false));
            if (!label.isEmpty())
                label += QStringLiteral(", ");
            label += set->getChannelName() + QLatin1Char('(') + a + b + QLatin1Char(')');
        }
        series->addToLegend();
        series->setVisible(line->visible);
    }
    trackLabel_->setText(label);
    applyAxisRanges();
    chart_->replot(QCustomPlot::rpQueuedReplot);
    plotBusy_ = false;
}

void TGraphForm::readAxisRanges()
{
    if (!graph_)
        return;
    TLineCollection* lines = graph_->getGraphLineCollection();
    for (int i = 0; i < lines->count(); ++i) {
        TLine* line = lines->at(i);
        for (const bool isX : {true, false}) {
            const bool onVertical = isX == line->swapAxes;
            const int index = onVertical ? line->verticalAxis : line->horizontalAxis;
            if (!customAxis(index))
                continue;
            const AxisInfo& info = axes_[index];
            TAxisReadBack state;
            state.followsData = info.automatic;
            state.range = info.range;
            state.lower = info.axis->range().lower;
            state.upper = info.axis->range().upper;
            state.fixedStep = info.ticker->fixedStep();
            state.shownStep = info.ticker->stepFor(info.axis->range());
            const bool drawn = line->seriesIndex >= 0 && line->seriesIndex < static_cast<int>(series_.size());
            readAxisBack(state, drawn ? series_[line->seriesIndex]->dataCount() : 0,
                isX ? line->xOptions : line->yOptions, isX ? line->xMinimum : line->yMinimum,
                isX ? line->xMaximum : line->yMaximum, isX ? line->xIncrement : line->yIncrement);
        }
    }
}

// ---- slider

void TGraphForm::sliderChanged(int position)
{
    if (position != lastSliderPosition_) {
        updatePlot();
        lastSliderPosition_ = position;
    }
    QAction* crop = actions_.value("Graph_CropData");
    if (sliderAnchor_ < 0) {
        selStart_ = selEnd_ = position;
        crop->setEnabled(false);
    } else {
        selStart_ = std::min(sliderAnchor_, position);
        selEnd_ = std::max(sliderAnchor_, position);
        crop->setEnabled(!cropNotAllowed_);
    }
    trackBar_->setToolTip(QString::number(position + 1));
}

void TGraphForm::beginSliderRange()
{
    if (sliderAnchor_ < 0)
        sliderAnchor_ = trackBar_->value();
}

void TGraphForm::endSliderRange()
{
    sliderAnchor_ = -1;
}

// ---- zoom and scroll

void TGraphForm::saveZoom()
{
    for (AxisInfo& info : axes_) {
        info.prevMinimum = info.axis->range().lower;
        info.prevMaximum = info.axis->range().upper;
    }
}

void TGraphForm::zoomToRectangle(const QRect& rectangle, bool zoomOut)
{
    saveZoom();
    const QRect r = rectangle.normalized();
    for (AxisInfo& info : axes_) {
        if (!info.selected)
            continue;
        double a = 0, b = 0;
        if (info.vertical) {
            a = info.axis->pixelToCoord(r.bottom());
            b = info.axis->pixelToCoord(r.top());
        } else {
            a = info.axis->pixelToCoord(r.left());
            b = info.axis->pixelToCoord(r.right());
        }
        if (!std::isfinite(a) || !std::isfinite(b) || a == b)
            continue;
        if (zoomOut) {
            const auto range
                = zoomOutOfRectangle(std::min(info.axis->range().lower, info.axis->range().upper),
                    info.axis->range().upper, std::min(a, b), std::max(a, b));
            if (!range)
                continue;
            info.axis->setRange(range->first, range->second);
        } else {
            info.axis->setRange(std::min(a, b), std::max(a, b));
        }
        info.automatic = false;
    }
    chart_->replot();
}

void TGraphForm::zoomEveryAxis(ZoomStep step)
{
    saveZoom();
    for (AxisInfo& info : axes_)
        if (const auto range = step(info.axis->range().lower, info.axis->range().upper)) {
            info.axis->setRange(range->first, range->second);
            info.automatic = false;
        }
    chart_->replot();
}

void TGraphForm::zoomIn()
{
    zoomEveryAxis(zoomInRange);
}

void TGraphForm::zoomOut()
{
    zoomEveryAxis(zoomOutRange);
}

void TGraphForm::zoomPrevious()
{
    for (AxisInfo& info : axes_)
        if (std::isfinite(info.prevMinimum) && std::isfinite(info.prevMaximum)
            && info.prevMinimum < info.prevMaximum) {
            info.axis->setRange(info.prevMinimum, info.prevMaximum);
            info.automatic = false;
        }
    chart_->replot();
}

void TGraphForm::autoscale()
{
    saveZoom();
    for (AxisInfo& info : axes_) {
        info.automatic = true;
        info.range.autoMinimum = info.range.autoMaximum = true;
    }
    applyAxisRanges();
    chart_->replot();
}

bool TGraphForm::scrollAxis(int index, double delta)
{
    if (!customAxis(index) || !std::isfinite(delta))
        return false;
    axes_[index].axis->moveRange(delta);
    axes_[index].automatic = false;
    chart_->replot();
    return true;
}

// ---- setup dialog from the chart

void TGraphForm::axisDoubleClicked(QCPAxis* axis, QMouseEvent* event)
{
    clickHandled_ = true;
    const int index = axisIndexOf(axis);
    if (index < 0)
        return;
    if (event->button() == Qt::LeftButton)
        openGraphSetup(index, -1);
    else
        setAxisSelected(index, !isAxisSelected(index));
}

void TGraphForm::openGraphSetup(int axis, int series)
{
    if (setupPending_ || !graph_)
        return;
    setupPending_ = true;
    const QPointer<TGraphForm> self(this);
    QTimer::singleShot(setupDelayMs >= 0 ? setupDelayMs : doubleClickTime_, this, [self, axis, series] {
        if (!self)
            return;
        self->runSetup(axis, series);
        if (self)
            self->setupPending_ = false;
    });
}

void TGraphForm::runSetup(int axis, int series)
{
    if (!graph_)
        return;
    TLineCollection* lines = graph_->getGraphLineCollection();
    if (axis > -1) {
        TLine* line = findNextByAxis(*lines, nullptr, axis);
        if (!line)
            return;
        const bool vertical = isAxisVertical(axis);
        const TDataFormat* field = (vertical == line->swapAxes) ? line->xFormat : line->yFormat;
        readAxisRanges();
        graph_->setupAxis(axisEntry(field));
    } else if (series > -1) {
        TLine* line = findNextBySeries(*lines, nullptr, series);
        if (!line)
            return;
        readAxisRanges();
        graph_->setupSeries(seriesEntry(*line));
    } else {
        setupGraphClick();
    }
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
    FileDialogRequest request{
        QStringLiteral("Print Graph"), QString(), QString(), {QStringLiteral("PDF (*.pdf)")}};
    const QString pdf = dialogs().saveFile(request);
    if (!pdf.isEmpty() && !chart_->savePdf(pdf))
        showMessage(QStringLiteral("Error: could not print the graph to ") + pdf, QStringLiteral("Lumora"),
            MessageIcon::Error);
}

void TGraphForm::forEachOpenDevice(const std::function<void(TDevice*)>& action, bool openOnly)
{
    if (!graph_ || !graph_->getDevices())
        return;
    const QList<TDevice*> devices(graph_->getDevices()->begin(), graph_->getDevices()->end());
    for (TDevice* device : devices) {
        if (!openOnly || device->isConnected())
            action(device);
    }
}

void TGraphForm::runDeviceCommand(int commandId)
{
    forEachOpenDevice(
        [commandId](TDevice* device) { device->runMenuCommand(device->baseCommand(commandId)); }, true);
}

void TGraphForm::connectClick()
{
    forEachOpenDevice([](TDevice* device) { device->connect(true); }, false);
}

void TGraphForm::reconnectClick()
{
    if (!graph_ || !graph_->getDevices())
        return;
    const QList<TDevice*> devices(graph_->getDevices()->begin(), graph_->getDevices()->end());
    for (TDevice* device : devices)
        if (!device->isConnected() && !device->connect(false))
            break;
}

void TGraphForm::disconnectClick()
{
    forEachOpenDevice(
        [](TDevice* device) {
            TPort* port = device->getPort();
            port->clearQueue();
            port->setDataHandler(nullptr);
            port->close();
            device->updateStatus();
        },
        true);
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
    forEachOpenDevice([](TDevice* device) { device->Setup(); }, true);
}

void TGraphForm::closeGraphClick()
{
    close();
}

void TGraphForm::deleteGraphClick()
{
    // The icon deletes this window, so that happens after the handler has returned.
    TGraph* graph = graph_;
    QTimer::singleShot(0, qApp, [graph] {
        if (iconCollection && iconCollection->contains(graph))
            iconCollection->deleteIcon(graph);
    });
}

void TGraphForm::copyBitmapClick()
{
    QApplication::clipboard()->setPixmap(chart_->toPixmap());
}

void TGraphForm::copyMetafileClick()
{
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("image/x-emf"), chartMetafile(chart_, true));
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
    for (TLine* line : cropped)
        if (line->sliderFormat && line->onSlider && line->dataSet)
            line->dataSet->crop(line->sliderFormat, selStart_, selEnd_);
}

void TGraphForm::deleteDataClick()
{
    if (!graph_)
        return;
    const bool range = selStart_ != selEnd_;
    const QString question
        = range ? QStringLiteral("Delete Selected Data Range?") : QStringLiteral("Delete Displayed Data?");
    if (askQuestion(question, QStringLiteral("Confirm"), ButtonsOkCancel) != ButtonOk)
        return;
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
    for (TDataSet* set : sets)
        set->deleteRange(from, to);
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
    readAxisRanges();
    graph_->Setup();
    updateActions();
}

void TGraphForm::viewToolbarClick()
{
    toolBar_->setVisible(actions_.value("Graph_ViewToolbar")->isChecked());
}

void TGraphForm::showTerminalClick()
{
    if (!graph_ || !graph_->getDevices())
        return;
    for (TDevice* device : *graph_->getDevices())
        if (IItemForm* window = device->getItemWindow())
            if (auto* widget = qobject_cast<QWidget*>(window->getForm())) {
                widget->show();
                widget->update();
            }
}

void TGraphForm::newDiskMemoryClick()
{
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
        newDiskMemoryClick();
    }
    trackBar_->setVisible(!noSave_->isChecked());
}

} // namespace lumora
