#include "graphs/GraphClasses.h"

#include "base/Global.h"
#include "data/LineClasses.h"
#include "devices/DeviceProcessing.h"
#include "graphs/GraphAxes.h"
#include "link/PortClasses.h"
#include "platform/Dialogs.h"

namespace lumora {

QString TGraph::shownName() const
{
    // Without a desktop row (a graph made for a test or a replay) the stored name stands.
    const QString name = getName();
    return name.isEmpty() ? storedName() : name;
}

namespace {

const QString kConfirm = QStringLiteral("Confirm");

TDevice* comDeviceOf(const TDataSet* set)
{
    auto* device = dynamic_cast<TDevice*>(set ? set->getDevice() : nullptr);
    return device && device->getPort() && device->getPort()->isComPort() ? device : nullptr;
}

} // namespace

TGraph::TGraph() : lines_(std::make_unique<TLineCollection>())
{
    setIconType(iconGraph);
    setName(QStringLiteral("Graph"));
    setImagePath(getAppDir() + QStringLiteral("Icons/Graph32.bmp"));
    setDataSets(std::make_unique<TDataCollection>(TDataCollection::Ownership::IconList));
}

TGraph::~TGraph()
{
    // Asked once, whatever then becomes of the save: a graph that goes cannot
    // wait for a save the user cancelled, or one that failed. Those records
    // stay unsaved, in memory and in their live files, which the recovery
    // offers at the next start should nothing save them before. Every set
    // leaves all the same, so that none keeps pointing at a graph that is
    // gone, and nothing of this going asks about them again.
    going_ = true;
    if (const QList<TDataSet*> atRisk = setsAtRisk(); !atRisk.isEmpty()) {
        if (askToSaveBeforeDeleting(ButtonsYesNo) == ButtonYes)
            saveData();
        else
            for (TDataSet* set : atRisk)
                if (getDataSets()->contains(set)) // the question served events
                    set->setSaved(true);
    }
    detachAll(true);
    devices_.reset();
    TDevice::forgetGraph(this); // every device, its own feeders among them, lets it go
    lines_->deleteAll();
    graphWindow_ = nullptr;
    // The base deletes the window next; it must not reach back into this graph.
    if (IItemForm* window = getItemForm())
        window->setIcon(nullptr);
}

void TGraph::Setup()
{
    if (debugEnabled)
        debugLog(QStringLiteral("In TGraph::Setup()"));
    if (setupRunner)
        setupRunner(this, 0, QString());
}

bool TGraph::setupAxis(const QString& axisEntry)
{
    if (setupRunner)
        setupRunner(this, 1, axisEntry);
    return true;
}

bool TGraph::setupSeries(const QString& seriesEntry)
{
    if (setupRunner)
        setupRunner(this, 2, seriesEntry);
    return true;
}

IItemForm* TGraph::getItemWindow()
{
    if (!getItemForm() && windowMaker)
        if (IItemForm* window = windowMaker(this))
            setItemForm(window);
    return getItemForm();
}

void TGraph::setItemForm(IItemForm* form)
{
    graphWindow_ = nullptr; // the old window may be deleted by the base
    TLumIcon::setItemForm(form);
    graphWindow_ = dynamic_cast<IGraphWindow*>(getItemForm());
    if (getItemForm()) {
        getItemForm()->setIcon(this);
        if (devices_)
            for (TDevice* device : *devices_)
                if (graphWindow_)
                    graphWindow_->addDeviceMenu(device);
        replotAll();
    }
}

void TGraph::updateStatus()
{
    TLumIcon::updateStatus();
    if (IItemForm* window = getItemForm())
        window->updateActions();
}

void TGraph::deviceStatusChanged(TDevice* device)
{
    (void)device;
    if (IItemForm* window = getItemForm())
        window->updateActions();
}

int TGraph::askToSaveBeforeDeleting(int buttons) const
{
    return askBeforeDiscarding(QStringLiteral("Unsaved data is being deleted from graph \"") + shownName()
            + QStringLiteral(".\" Save data?"),
        kConfirm, buttons);
}

QList<TDataSet*> TGraph::setsAtRisk() const
{
    QList<TDataSet*> atRisk;
    if (TDataCollection* sets = getDataSets())
        for (TDataSet* set : *sets)
            if (set && !set->isSaved() && set->getGraphCount() == 1)
                atRisk.append(set);
    return atRisk;
}

bool TGraph::detachAll(bool mustLeave)
{
    TDataCollection* sets = getDataSets();
    if (!sets)
        return true;
    const QList<TDataSet*> leaving(sets->begin(), sets->end());
    for (auto it = leaving.crbegin(); it != leaving.crend(); ++it) {
        TDataSet* set = *it;
        if (!sets->contains(set)) // it went while a question was open
            continue;
        if (set->getGraphs() && set->getGraphs()->contains(this))
            set->removeGraph(this, mustLeave);
        else
            removeDataSet(set);
    }
    return sets->count() == 0;
}

bool TGraph::deleteData(bool withCancel)
{
    bool result = true;
    const QList<TDataSet*> atRisk = setsAtRisk();
    if (atRisk.isEmpty()) {
        result = detachAll(false);
    } else {
        const int answer = askToSaveBeforeDeleting(withCancel ? ButtonsYesNoCancel : ButtonsYesNo);
        if (answer == ButtonYes) {
            // A save the user cancelled, or one that failed, keeps the data, and says so.
            result = saveData() && detachAll(false);
        } else if (answer == ButtonNo) {
            for (TDataSet* set : atRisk)
                set->setSaved(true);
            result = detachAll(false);
        } else {
            result = false;
        }
    }
    replotAll();
    return result;
}

void TGraph::refreshPlot()
{
    if (debugEnabled)
        debugLog(QStringLiteral("in TGraph::refreshPlot"));
    if (!graphWindow_)
        return;
    if (axisUnits() != plottedUnits_)
        replotAll();
    else
        graphWindow_->updatePlot();
}

void TGraph::replotAll()
{
    plottedUnits_ = axisUnits();
    if (graphWindow_)
        graphWindow_->replotAll();
}

QStringList TGraph::axisUnits() const
{
    QStringList units;
    for (int i = 0; i < lines_->count(); ++i) {
        const TLine* line = lines_->at(i);
        units << axisUnitText(line->dataSet, horizontalField(*line))
              << axisUnitText(line->dataSet, verticalField(*line));
    }
    return units;
}

void TGraph::setStorageMode(int mode)
{
    if (IItemForm* window = getItemForm())
        window->setStorageMode(mode);
}

void TGraph::addLinesOfDataSets()
{
    if (TDataCollection* sets = getDataSets())
        lumora::addLinesOfDataSets(*lines_, *sets, true, true);
    replotAll();
}

bool TGraph::saveData()
{
    TDataCollection* sets = getDataSets();
    return !sets || sets->save(false);
}

TLetGo TGraph::askBeforeLettingGo(TDataSet* dataSet)
{
    // A graph that goes has asked already.
    if (going_)
        return TLetGo::Kept;
    const int answer = askBeforeDiscarding(QStringLiteral("Unsaved data \"") + dataSet->getName()
            + QStringLiteral("\" being deleted from graph \"") + shownName()
            + QStringLiteral(".\" Save data?"),
        kConfirm, ButtonsYesNo);
    if (answer != ButtonYes)
        return TLetGo::Declined;
    // A save cancelled, or one whose file failed, keeps the records.
    return saveData() ? TLetGo::Saved : TLetGo::Kept;
}

TLetGo TGraph::askBeforeClosing(QList<TDataSet*>& declined)
{
    // Every unsaved set, those another graph shows too: a later graph finds
    // it saved or declined, and asks nothing more.
    const auto unsaved = [this] {
        QList<TDataSet*> sets;
        if (TDataCollection* shown = getDataSets())
            for (TDataSet* set : *shown)
                if (set && !set->isSaved())
                    sets.append(set);
        return sets;
    };
    if (unsaved().isEmpty())
        return TLetGo::Saved;
    // The question and the save serve events: the graph may go meanwhile.
    const std::weak_ptr<void> life = lifeToken();
    const int answer = askToSaveBeforeDeleting(ButtonsYesNo);
    if (life.expired())
        return TLetGo::Saved; // its sets are asked about, if at all, by the graphs still there
    if (answer == ButtonYes) {
        const bool saved = saveData();
        if (life.expired())
            return saved ? TLetGo::Saved : TLetGo::Kept;
        return saved && unsaved().isEmpty() ? TLetGo::Saved : TLetGo::Kept;
    }
    for (TDataSet* set : unsaved()) {
        set->setSaved(true);
        declined.append(set);
    }
    return TLetGo::Declined;
}

bool TGraph::addDataSet(TDataSet* dataSet)
{
    TDataCollection* sets = getDataSets();
    if (!dataSet || !sets || sets->contains(dataSet))
        return false;
    sets->add(dataSet);
    addLines(*lines_, dataSet->getLines(), true, true);
    if (TDevice* device = comDeviceOf(dataSet)) {
        device->addGraph(this);
        addDevice(device);
    }
    replotAll();
    return true;
}

bool TGraph::removeDataSet(TDataSet* dataSet)
{
    TDataCollection* sets = getDataSets();
    if (!sets)
        return false;
    if (!sets->contains(dataSet)) {
        replotAll();
        return false;
    }
    // The copies drawn for this set go with it.
    for (int i = lines_->count() - 1; i >= 0; --i)
        if (TLine* line = lines_->at(i); line && line->dataSet == dataSet) {
            lines_->removeAt(i);
            delete line;
        }
    sets->remove(dataSet);
    if (auto* device = dynamic_cast<TDevice*>(dataSet->getDevice());
        device && devices_ && devices_->contains(device)) {
        bool stillFed = false;
        for (TDataSet* set : *sets)
            stillFed = stillFed || (set && set->getDevice() == dataSet->getDevice());
        if (!stillFed) {
            device->removeGraph(this);
            removeDevice(device);
        }
    }
    replotAll();
    return true;
}

void TGraph::addDevice(TDevice* device)
{
    if (!device)
        return;
    if (!devices_)
        devices_ = std::make_unique<TDeviceCollection>();
    if (devices_->contains(device))
        return;
    devices_->add(device);
    if (graphWindow_)
        graphWindow_->addDeviceMenu(device);
    if (IItemForm* window = getItemForm())
        window->updateActions();
}

void TGraph::removeDevice(TDevice* device)
{
    if (devices_ && devices_->remove(device)) {
        if (graphWindow_)
            graphWindow_->removeDeviceMenu(device);
        if (IItemForm* window = getItemForm())
            window->updateActions();
    }
}

} // namespace lumora
