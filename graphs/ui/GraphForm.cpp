/*
 * Builds the graph window and plugs it into the icon layer. registerGraphFactory installs a
 * factory and two hooks on TGraph, so the graph layer can make these windows and run the setup
 * dialog without knowing this class. The constructor lays out the chart above a hidden slider
 * panel, then builds the actions and connects the slider, the No Save switch and the chart's
 * mouse. The icon comes later through setIcon, which also keeps it as a TGraph, and the destructor
 * clears both. Every close passes through closeEvent, and a graph with no devices is deleted with
 * its window unless closeWindow set closingFromIcon_ around the close.
 */
#include "graphs/ui/GraphForm.h"

#include "base/ui/WindowWait.h"
#include "frame/ui/WinMenuItem.h"
#include "graphs/ui/GraphSetupForm.h"
#include "graphs/ui/SliderLabel.h"
#include "platform/ui/WidgetPlacement.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QSlider>
#include <QStyleHints>
#include <QVBoxLayout>

namespace lumora {

namespace {

// Graph-specific operations for the icon collection; each one casts to TGraph and does nothing, or
// returns an empty name, for any other icon.
class GraphWindowFactory : public IGraphFactory {
public:
    TLumIcon* createGraph() override { return new TGraph; }
    IItemForm* createGraphWindow(TLumIcon* graph) override
    {
        (void)graph;
        // The graph argument is ignored: this window starts with an empty caption and no icon
        // until setIcon is called.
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
        // The window is shown and raised only when the icon has a window whose form is a widget;
        // otherwise nothing happens.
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
        // Both sides must reach 100, so a stored 80 by 600 rectangle is dropped as a whole, not
        // just its width.
        if (geometry.width() >= 100 && geometry.height() >= 100)
            TWidgetPlacement::setPlacementGeometry(geometry);
    }
};

} // namespace

void registerGraphFactory()
{
    // A function-local static lives until the program exits, so the pointer handed to the
    // collection stays valid; a second call installs the same object again.
    static GraphWindowFactory factory;
    TIconCollection::setGraphFactory(&factory);
    // Windows made through this hook are titled with the graph's shown name, while the factory's
    // createGraphWindow leaves the title empty.
    TGraph::windowMaker
        = [](TGraph* graph) -> IItemForm* { return new TGraphForm(nullptr, graph->shownName()); };
    TGraph::setupRunner = [](TGraph* graph, int page, const QString& entry) {
        return TGraphSetupForm::instance().run(graph, page, entry);
    };
}

TGraphForm::TGraphForm(QWidget* parent, const QString& caption) : QMainWindow(parent)
{
    // Closing only hides the window; the icon deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(caption);
    resize(660, 554);
    placement_ = std::make_unique<GraphPlacement>(this);
    // Read once here, for the delayed opening of the setup dialog after a double click.
    doubleClickTime_ = QGuiApplication::styleHints()->mouseDoubleClickInterval();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    chart_ = new QCustomPlot(central);
    chart_->setObjectName(QStringLiteral("chart"));
    // Drags redraw without antialiasing and labels are cached, so redraws during zoom and scroll
    // stay cheap.
    chart_->setNoAntialiasingOnDrag(true);
    chart_->setPlottingHint(QCP::phCacheLabels, true);
    // The built-in axes are hidden; each line draws on custom axes of its own.
    for (QCPAxis* axis : chart_->axisRect()->axes())
        axis->setVisible(false);
    chart_->legend->setVisible(true);
    chart_->legend->setFont(QFont(font().family(), 8));
    // With srmCustom the rubber band only reports its rectangle and neither zooms nor selects, so
    // the window's own handlers decide what a drag does.
    chart_->setSelectionRectMode(QCP::srmCustom);
    chart_->selectionRect()->setPen(QPen(Qt::black, 1, Qt::DashLine));
    layout->addWidget(chart_, 1);

    trackPanel_ = new QWidget(central);
    auto* trackLayout = new QHBoxLayout(trackPanel_);
    trackLayout->setContentsMargins(4, 2, 4, 2);
    auto* trackAndLabel = new QWidget(trackPanel_);
    auto* labelLayout = new QVBoxLayout(trackAndLabel);
    labelLayout->setContentsMargins(0, 0, 0, 0);
    trackLabel_ = new TSliderLabel(trackAndLabel);
    trackLabel_->setObjectName(QStringLiteral("Label_TrackBar"));
    trackBar_ = new QSlider(Qt::Horizontal, trackAndLabel);
    trackBar_->setObjectName(QStringLiteral("TrackBar"));
    // Page and single steps of 1 make each key press move the slider by one position.
    trackBar_->setPageStep(1);
    trackBar_->setSingleStep(1);
    trackBar_->setTickPosition(QSlider::TicksBelow);
    // The filter catches Shift on the slider to begin and end a range selection.
    trackBar_->installEventFilter(this);
    labelLayout->addWidget(trackLabel_);
    labelLayout->addWidget(trackBar_);
    trackLayout->addWidget(trackAndLabel, 1);
    trackButtons_ = new QWidget(trackPanel_);
    auto* buttonsLayout = new QVBoxLayout(trackButtons_);
    buttonsLayout->setContentsMargins(2, 0, 2, 0);
    noSave_ = new QCheckBox(QStringLiteral("No Save"), trackButtons_);
    noSave_->setObjectName(QStringLiteral("CheckBox_NoSave"));
    buttonsLayout->addWidget(noSave_);
    trackLayout->addWidget(trackButtons_);
    layout->addWidget(trackPanel_);
    trackPanel_->hide();
    setCentralWidget(central);

    // Runs after all widgets exist; the updateActions call inside it sees no graph yet, so the
    // device actions start hidden.
    buildActions();

    connect(trackBar_, &QSlider::valueChanged, this, &TGraphForm::sliderChanged);
    connect(noSave_, &QCheckBox::clicked, this, &TGraphForm::noSaveClick);
    connectChartMouse();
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
    // The flag tells closeEvent that the icon asked for the close, so the graph is not deleted
    // with it; it is reset straight away because close() returns once the event has been handled.
    closingFromIcon_ = true;
    close();
    closingFromIcon_ = false;
}

void TGraphForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The Window menu is made once, on the first show after a window list exists, and goes before
    // the last top-level menu, or at the end when the bar is empty.
    if (!windowMenuItem_ && windowsList) {
        windowMenuItem_ = new TWindowsMenuItem(this, menuBar());
        const QList<QAction*> top = menuBar()->actions();
        menuBar()->insertMenu(top.isEmpty() ? nullptr : top.last(), windowMenuItem_);
    }
    // Every show rebuilds the Window menus, so this window appears in them.
    if (windowsList)
        windowsList->rebuildWindowMenus();
}

void TGraphForm::closeEvent(QCloseEvent* event)
{
    // A graph that no device feeds goes with its window: while the window's
    // own code waits (a file read into it), once that code has returned.
    const bool graphGoes
        = !closingFromIcon_ && graph_ && !(graph_->getDevices() && graph_->getDevices()->count() > 0);
    // When putOffClose defers the close, this handler returns at once and nothing is deleted on
    // this pass.
    if (graphGoes && TWindowWait::putOffClose(this, event))
        return;
    event->accept();
    // deleteGraphClick only schedules the deletion, so the window finishes closing first.
    if (graphGoes)
        deleteGraphClick();
}

bool TGraphForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == trackBar_) {
        // Shift pressed on the slider anchors a range; any key release on it ends the range, not
        // only Shift.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift)
            beginSliderRange();
        else if (event->type() == QEvent::KeyRelease)
            endSliderRange();
    }
    return QMainWindow::eventFilter(watched, event);
}
} // namespace lumora
