// The graph window: a chart with one series per line of its graph on custom
// axes of its own, the record slider under it, and the actions that reach the
// graph's data and the devices that feed it.
#pragma once

#include "frame/ItemWindow.h"
#include "graphs/GraphAxes.h"
#include "graphs/GraphClasses.h"
#include "graphs/ui/GraphExport.h"

#include <QMainWindow>
#include <QMap>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QCustomPlot;
class QCPAxis;
class QCPGraph;
class QLabel;
class QMenu;
class QSlider;
class QToolBar;
class QToolButton;
class QWidget;

namespace lumora {

class TAxisTicker;
class TLumIcon;
class TSliderLabel;
class TWidgetPlacement;
class TWindowsMenuItem;

class TGraphForm : public QMainWindow, public IItemForm, public IGraphWindow {
    Q_OBJECT
public:
    TGraphForm(QWidget* parent, const QString& caption);
    ~TGraphForm() override;

    // ---- IItemForm
    QObject* getForm() override { return this; }
    QObject* getMenuItems() override;
    void setIcon(TLumIcon* icon) override;
    TLumIcon* getIcon() const override { return icon_; }
    void updateActions() override;
    void setStorageMode(int acquisitionMode) override;
    IPlacedWindow& placement() override;
    QString caption() const override { return windowTitle(); }
    void setCaption(const QString& caption) override { setWindowTitle(caption); }
    void closeWindow() override;

    // ---- IGraphWindow
    void replotAll() override;
    void updatePlot() override;
    void addDeviceMenu(TDevice* device) override;
    void removeDeviceMenu(TDevice* device) override;

    TGraph* graph() const { return graph_; }
    QCustomPlot* chart() const { return chart_; }
    QSlider* trackBar() const { return trackBar_; }
    TSliderLabel* trackLabel() const { return trackLabel_; }
    QWidget* trackPanel() const { return trackPanel_; }
    QWidget* saveSwitchPanel() const { return trackButtons_; }
    QAction* action(const QString& name) const; // by its object name, "Graph_ZoomIn"
    QMenu* deviceMenu(TDevice* device) const;

    // ---- custom axes, in order of creation
    int customAxisCount() const { return static_cast<int>(axes_.size()); }
    QCPAxis* customAxis(int index) const;
    bool isAxisVertical(int index) const;
    QString axisCaption(int index) const;
    bool isAxisSelected(int index) const;
    void setAxisSelected(int index, bool selected);
    TAxisTicker* axisTicker(int index) const;
    // The arrow at the low or the high end of custom axis `index`.
    QToolButton* axisArrow(int index, bool highEnd) const;

    // ---- zoom and scroll (pixel rectangle in chart coordinates)
    void zoomToRectangle(const QRect& rectangle, bool zoomOut);
    void zoomIn();
    void zoomOut();
    void zoomPrevious();
    void autoscale();
    void saveZoom(); // the one-level memory of Zoom Previous
    // Moves custom axis `index` by `delta`; false for an index outside the custom axes.
    bool scrollAxis(int index, double delta);
    // Copies the axes' state into the graph's lines (before the setup dialog).
    void readAxisRanges();
    // Opens the setup dialog on an axis, a series or (both -1) in general,
    // after the rest of a double click is over. A request made while one is
    // pending is dropped, so the dialog never opens twice.
    void openGraphSetup(int axis, int series);
    bool isSetupPending() const { return setupPending_; }

    // ---- slider range (Shift on the slider)
    void beginSliderRange();
    void endSliderRange();
    int selectionStart() const { return selStart_; }
    int selectionEnd() const { return selEnd_; }

    GraphExportOptions& exportOptions() { return exportOptions_; }

    // False, with the user told why, while the graph's window runs code that
    // waits (a file read into it): deleting the graph would delete the window
    // under that code.
    static bool mayDelete(TLumIcon* graph);

    // Actions the desktop provides (open files, preferences, calibration
    // files, about box, data window): name of the action, this window.
    static inline std::function<void(const QString& action, TGraphForm* window)> desktopAction;
    static inline int setupDelayMs = -1; // -1: the system's double-click time

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct AxisInfo {
        QCPAxis* axis = nullptr;
        bool vertical = false;
        bool selected = true;
        TAxisRange range;
        bool automatic = true; // follows the data until a zoom fixes it
        // The zoom memory: the range at the last save, and whether the axis
        // then followed the data (Previous makes it follow them again).
        double prevMinimum = 0, prevMaximum = 0;
        bool prevAutomatic = true;
        TAxisRange prevRange;
        QSharedPointer<TAxisTicker> ticker;
        QToolButton* lowArrow = nullptr; // children of the chart
        QToolButton* highArrow = nullptr;
    };

    // The record a set shows at a slider position over records: one with
    // fewer records shows its newest. Crop and Delete keep to what is shown.
    static int shownRecord(const TDataSet& set, int position);

    void buildActions();
    void buildToolBar();
    void connectChartMouse();
    QAction* makeAction(
        const QString& name, const QString& caption, const QString& hint, void (TGraphForm::*handler)());
    void addNewSeries(const QString& title, TLine* line);
    int makeAxis(TLine* line, const TDataFormat* field, bool vertical, const QString& unitText);
    void applyAxisRanges();
    void makeAxisArrows(int index);
    void placeAxisArrows();
    void showValueTip(const QPoint& position);
    using ZoomStep = std::optional<std::pair<double, double>> (*)(double minimum, double maximum);
    void zoomEveryAxis(ZoomStep step);
    void sliderChanged(int position);
    void forEachOpenDevice(const std::function<void(TDevice*)>& action, bool openOnly);
    void runDeviceCommand(int commandId);
    void connectDevices(bool showDialog);
    int axisIndexOf(const QCPAxis* axis) const;
    void axisDoubleClicked(QCPAxis* axis, QMouseEvent* event);
    void runSetup(int axis, int series);

    // action handlers
    void saveDataClick();
    void saveDataAsClick();
    void saveGraphClick();
    void printClick();
    void connectClick();
    void reconnectClick();
    void disconnectClick();
    void acquireOnceClick();
    void acquireContinuousClick();
    void logOnceClick();
    void logContinuousClick();
    void stopClick();
    void explorerClick();
    void setupDeviceClick();
    void closeGraphClick();
    void deleteGraphClick();
    void copyBitmapClick();
    void copyMetafileClick();
    void cropClick();
    void deleteDataClick();
    void clearDataClick();
    void setupGraphClick();
    void viewToolbarClick();
    void showTerminalClick();
    void noSaveClick();
    void newDiskMemoryClick();

    TLumIcon* icon_ = nullptr;
    TGraph* graph_ = nullptr;
    QCustomPlot* chart_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QWidget* trackPanel_ = nullptr;
    TSliderLabel* trackLabel_ = nullptr;
    QSlider* trackBar_ = nullptr;
    QWidget* trackButtons_ = nullptr;
    QCheckBox* noSave_ = nullptr;
    TWindowsMenuItem* windowMenuItem_ = nullptr;
    std::unique_ptr<TWidgetPlacement> placement_;
    QMap<QString, QAction*> actions_;
    QList<QAction*> toolSeparators_;
    QMap<TDevice*, QPointer<QMenu>> deviceMenus_;
    std::vector<AxisInfo> axes_;
    std::vector<QCPGraph*> series_;
    int doubleClickTime_ = 400;
    int sliderAnchor_ = -1;
    int selStart_ = 0, selEnd_ = 0;
    int lastSliderPosition_ = 0;
    bool plotBusy_ = false;
    bool cropNotAllowed_ = false;
    bool anyPortOpen_ = false;
    bool setupPending_ = false;
    bool closingFromIcon_ = false;
    bool clickHandled_ = false;
    Qt::KeyboardModifiers pressModifiers_; // held when the chart's mouse button went down
    GraphExportOptions exportOptions_;
};

// The window maker and factory of the graph layer; call once at start-up.
void registerGraphFactory();

} // namespace lumora
