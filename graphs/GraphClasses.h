// A graph: the desktop icon that shows data sets in a graph window. It holds
// the sets it shows (the icon's data-set list), the devices that feed it live
// data and its plot lines, private copies of the sets' candidate lines. The
// window is reached through IGraphWindow, so the graph builds and is tested
// without a display.
#pragma once

#include "data/DataClasses.h"
#include "devices/DeviceStatus.h"
#include "frame/IconClasses.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace lumora {

class TDevice;

// The devices that feed one graph; owns none.
class TDeviceCollection {
public:
    int count() const { return static_cast<int>(items_.size()); }
    TDevice* at(int index) const { return index >= 0 && index < items_.size() ? items_.at(index) : nullptr; }
    bool contains(const TDevice* device) const { return items_.contains(const_cast<TDevice*>(device)); }
    void add(TDevice* device) { items_.append(device); }
    bool remove(TDevice* device) { return items_.removeOne(device); }
    QList<TDevice*>::const_iterator begin() const { return items_.cbegin(); }
    QList<TDevice*>::const_iterator end() const { return items_.cend(); }

private:
    QList<TDevice*> items_;
};

// What a graph needs of its window.
class IGraphWindow {
public:
    virtual ~IGraphWindow() = default;
    virtual void replotAll() = 0;  // series and axes rebuilt from the lines
    virtual void updatePlot() = 0; // values and slider refreshed
    // The device's command submenu, kept per device (two devices may share a name).
    virtual void addDeviceMenu(TDevice* device) = 0;
    virtual void removeDeviceMenu(TDevice* device) = 0;
};

class TGraph : public TLumIcon, public IGraph, public IDeviceStatusListener {
public:
    TGraph();
    ~TGraph() override;

    // ---- icon operations
    void Setup() override;
    IItemForm* getItemWindow() override;
    bool deleteData(bool withCancel) override;
    void setItemForm(IItemForm* form) override;
    void updateStatus() override;

    bool setupAxis(const QString& axisEntry);
    bool setupSeries(const QString& seriesEntry);

    // ---- IGraph
    bool addDataSet(TDataSet* dataSet) override;
    bool removeDataSet(TDataSet* dataSet) override;
    TLetGo askBeforeLettingGo(TDataSet* dataSet) override;
    // Before the desktop lets every graph go (the program's Exit, another
    // desktop file), while all still stands: the graph's question about its
    // unsaved data, once. Declined: those sets are marked saved and added to
    // `declined` (a road that then does not happen unsaves them again); Kept:
    // the save was cancelled or failed.
    TLetGo askBeforeClosing(QList<TDataSet*>& declined);
    void refreshPlot() override;
    void setStorageMode(int mode) override;
    void addLinesOfDataSets() override;

    void deviceStatusChanged(TDevice* device) override;

    void replotAll();
    bool saveData();
    QString shownName() const; // the desktop caption, else the stored name
    void addDevice(TDevice* device);
    void removeDevice(TDevice* device);

    TLineCollection* getGraphLineCollection() const { return lines_.get(); }
    TDeviceCollection* getDevices() const { return devices_.get(); }
    IGraphWindow* graphWindow() const { return graphWindow_; }
    const QString& getSourceFile() const { return sourceFile_; }
    void setSourceFile(const QString& fileName) { sourceFile_ = fileName; }

    // The window maker and the setup dialog live above the core; the graph
    // layer's registration installs them. Page: 0 data, 1 axis, 2 series.
    static inline std::function<IItemForm*(TGraph* graph)> windowMaker;
    static inline std::function<bool(TGraph* graph, int page, const QString& entry)> setupRunner;

private:
    // Every set leaves through its own gate; true when none stayed.
    // `mustLeave` when the graph is going.
    bool detachAll(bool mustLeave);
    QList<TDataSet*> setsAtRisk() const;
    int askToSaveBeforeDeleting(int buttons) const; // the answer
    // The unit texts of every line's axes, in line order.
    QStringList axisUnits() const;

    std::unique_ptr<TDeviceCollection> devices_;
    IGraphWindow* graphWindow_ = nullptr;
    bool going_ = false; // its destructor runs: it asks nothing more
    std::unique_ptr<TLineCollection> lines_;
    QString sourceFile_;
    // The unit texts the axes were made with: data that arrive in other units
    // (the first records of a set, or records processed to another level)
    // rebuild the axes, so that each says what its data are in.
    QStringList plottedUnits_;
};

} // namespace lumora
