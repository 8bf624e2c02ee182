// A data set and the graphs that show it: the graphs come and go here, and
// here the set hands a graph the values of one chart series.
#include "data/DataClasses.h"

#include <algorithm>

namespace lumora {

void TDataSet::addGraph(IGraph* graph)
{
    if (!graph)
        return;
    if (!graphs)
        graphs = std::make_unique<TGraphCollection>();
    if (graphs->contains(graph))
        return;
    graphs->add(graph);
    leftForRecovery_ = false; // shown again: asked about again
    graph->addDataSet(this);
    graph->setStorageMode(getAcquisitionMode());
}

void TDataSet::removeGraph(IGraph* graph, bool mustLeave)
{
    if (!graph || !graphs)
        return;
    // Only the call that takes the last graph away lets the set go: a set no
    // graph shows (its records still to be shown again) is not the business
    // of a graph that leaves its device.
    if (!graphs->contains(graph) || graphs->count() > 1) {
        graphs->remove(graph);
        graph->removeDataSet(this);
        return;
    }
    const std::weak_ptr<bool> alive = alive_;
    const TLetGo answer = askToLetGo(graph);
    if (alive.expired() || (answer == TLetGo::Kept && !mustLeave))
        return;
    // The question served events: the graph may have left, or another one
    // come, meanwhile.
    if (graphs->contains(graph)) {
        graphs->remove(graph);
        graph->removeDataSet(this);
    }
    if (answer == TLetGo::Kept || graphs->count() > 0) {
        // The records stay: a decline given for letting them go holds no more.
        if (answer == TLetGo::Declined)
            saved = false;
        // Offered, and kept unsaved by a graph that could not stay: nothing
        // of this going asks about them again.
        if (answer == TLetGo::Kept && mustLeave && graphs->count() == 0)
            leftForRecovery_ = true;
        return;
    }
    if (device)
        clear();
    else
        delete this;
}

TLetGo TDataSet::askToLetGo(IGraph* lastGraph)
{
    if (isSaved())
        return TLetGo::Saved;
    if (!lastGraph)
        return TLetGo::Kept;
    const std::weak_ptr<bool> alive = alive_;
    const TLetGo answer = lastGraph->askBeforeLettingGo(this);
    if (alive.expired())
        return TLetGo::Kept;
    // A save that went through may still have left this set out (it went
    // from the list the save wrote, or had nothing to write): only the set's
    // own mark says its records are in a file.
    if (answer == TLetGo::Saved && !isSaved())
        return TLetGo::Kept;
    if (answer == TLetGo::Declined)
        saved = true;
    return answer;
}

int TDataSet::getGraphCount() const
{
    return graphs ? graphs->count() : 0;
}

void TDataSet::refreshGraphs()
{
    if (!graphs)
        return;
    const std::weak_ptr<bool> alive = alive_;
    // A graph may go away while it redraws: walk a copy.
    const QList<IGraph*> shown(graphs->begin(), graphs->end());
    for (IGraph* graph : shown) {
        if (alive.expired())
            return;
        if (graphs->contains(graph))
            graph->refreshPlot();
    }
}

const QVariantList* TDataSet::getValueArray(
    const TDataFormat* field, const TDataFormat* other, const TDataFormat* selector, int index)
{
    if (!field)
        return nullptr;
    int n = 0;
    bool oneRecord = false;
    if (!selector || selector->isArray()) {
        n = count;
        if (field->isArray()) {
            int smallest = 65536;
            for (int i = 0; i < count; ++i)
                smallest = std::min(smallest, getPointCountAt(i));
            if (index >= smallest)
                return nullptr;
        }
    } else {
        if (!field->isArray() || !other || !other->isArray() || index > count)
            return nullptr;
        n = getPointCountAt(index);
        oneRecord = true;
    }
    lastValueArray_ = 1 - lastValueArray_;
    QVariantList& values = valueArrays_[lastValueArray_];
    values.resize(n);
    for (int i = 0; i < n; ++i)
        values[i] = oneRecord ? getVariant(index, field, i) : getVariant(i, field, selector ? index : 0);
    return &values;
}

} // namespace lumora
