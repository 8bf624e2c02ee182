// Lists of data sets: lookup, save-all with one dialog per base name and
// device, and the question asked before data are discarded.
#include "data/DataClasses.h"

#include "data/DataDialogs.h"
#include "platform/Dialogs.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace lumora {

namespace {

// The devices' and graphs' lists: a set that goes leaves them all, also the
// lists of devices it no longer names (a reader of data files).
std::vector<TDataCollection*>& iconLists()
{
    static std::vector<TDataCollection*> lists;
    return lists;
}

} // namespace

TDataCollection::TDataCollection(Ownership ownership) : ownership_(ownership)
{
    if (ownership_ == Ownership::IconList)
        iconLists().push_back(this);
}

TDataCollection::~TDataCollection()
{
    clear();
    if (ownership_ == Ownership::IconList)
        std::erase(iconLists(), this);
}

void TDataCollection::forgetSet(const TDataSet* set)
{
    for (TDataCollection* list : iconLists())
        list->remove(set);
}

void TDataCollection::add(TDataSet* set)
{
    if (set && !items_.contains(set))
        items_.append(set);
}

bool TDataCollection::remove(const TDataSet* set)
{
    return items_.removeOne(const_cast<TDataSet*>(set));
}

void TDataCollection::clear()
{
    while (!items_.isEmpty()) {
        TDataSet* set = items_.takeFirst();
        const bool owned = ownership_ == Ownership::OwnsAll
            || (ownership_ == Ownership::IconList && set->getGraphCount() == 0);
        if (owned)
            delete set; // also leaves the global list
    }
}

TDataSet* TDataCollection::find(const QString& sourceName, const QString& serial, int channelIndex) const
{
    for (auto it = items_.crbegin(); it != items_.crend(); ++it) {
        TDataSet* set = *it;
        if (set->getSource() == sourceName && set->getSerial().compare(serial, Qt::CaseInsensitive) == 0
            && set->getChannelIndex() == channelIndex)
            return set;
    }
    return nullptr;
}

TDataSet* TDataCollection::findBySource(const QString& sourceName, int n) const
{
    for (TDataSet* set : items_)
        if (set->getSource() == sourceName && n-- == 0)
            return set;
    return nullptr;
}

TDataSet* TDataCollection::findByName(const QString& displayName) const
{
    for (TDataSet* set : items_)
        if (set->getName() == displayName)
            return set;
    return nullptr;
}

int TDataCollection::recordCount() const
{
    int n = 0;
    for (const TDataSet* set : items_)
        n += set->getCount();
    return n;
}

bool TDataCollection::hasUnsavedData() const
{
    return std::any_of(items_.cbegin(), items_.cend(),
        [](const TDataSet* set) { return set->getCount() > 0 && !set->isSaved(); });
}

bool TDataCollection::hasUnsavedDataToOffer() const
{
    return std::any_of(items_.cbegin(), items_.cend(), [](const TDataSet* set) {
        return set->getCount() > 0 && !set->isSaved() && !set->isLeftForRecovery();
    });
}

bool TDataCollection::hasRawCapture() const
{
    return std::any_of(items_.cbegin(), items_.cend(), [](const TDataSet* set) {
        const IDataDevice* device = set->getDevice();
        return device && device->hasPort() && device->rawCaptureNeedsSaving();
    });
}

namespace {

struct SaveGroup {
    QString baseName;
    IDataDevice* device;
};

QString stemOf(const QString& fileName, bool& hadExtension)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    hadExtension = dot > slash + 1;
    return hadExtension ? fileName.left(dot) : fileName;
}

bool rawTargetExists(const IDataDevice* device, const QString& stem)
{
    for (const QString& extension : {QStringLiteral(".RAW"), QStringLiteral(".raw")}) {
        const QString name = stem + extension;
        if (QFileInfo::exists(name) && name != device->getRawCaptureFileName())
            return true;
    }
    return false;
}

// The files one set is saved to under the stem; an empty name for an output not chosen.
struct SaveTargets {
    TDataSet* set;
    QString normal;
    QString transposed;
};

} // namespace

bool TDataCollection::save(bool all)
{
    // One dialog per base name (letter case ignored) and device, in name order.
    std::vector<SaveGroup> groups;
    for (TDataSet* set : std::as_const(items_)) {
        if (!all && set->isSaved())
            continue;
        const bool known = std::any_of(groups.cbegin(), groups.cend(), [set](const SaveGroup& group) {
            return group.device == set->getDevice()
                && group.baseName.compare(set->getBaseName(), Qt::CaseInsensitive) == 0;
        });
        if (!known)
            groups.push_back({set->getBaseName(), set->getDevice()});
    }
    std::stable_sort(groups.begin(), groups.end(), [](const SaveGroup& a, const SaveGroup& b) {
        return a.baseName.compare(b.baseName, Qt::CaseInsensitive) < 0;
    });

    bool allSaved = true;
    TDataSaveDialog& dialog = dataSaveDialog();
    const std::weak_ptr<bool> alive = alive_;
    for (const SaveGroup& group : groups) {
        QList<TDataSet*> covered = setsOf(group.baseName, group.device);
        // An earlier group's dialogs served events that took these sets, and
        // maybe their device, away: nothing is left to save of them.
        if (covered.isEmpty())
            continue;
        const bool anyRecords = std::any_of(
            covered.cbegin(), covered.cend(), [](const TDataSet* set) { return set->getCount() > 0; });
        const bool allTranspose = std::all_of(
            covered.cbegin(), covered.cend(), [](const TDataSet* set) { return set->getCanTranspose(); });

        dialog.enableNormal(anyRecords);
        dialog.enableTransposed(allTranspose);
        dialog.enableRaw(false);
        dialog.setRaw(group.device != nullptr);
        dialog.setFileName(group.baseName);
        dialog.loadInitialDir();
        if (!anyRecords && !allTranspose && !group.device)
            continue;

        for (;;) {
            const bool chosen = dialog.execute();
            // The dialog served events: the list may be gone with its owner,
            // or the sets (and their device) with theirs. Only what is still
            // listed is saved, and nothing once the list itself is gone.
            if (alive.expired())
                return false;
            if (!chosen)
                return false;
            covered = setsOf(group.baseName, group.device);
            if (covered.isEmpty())
                break;
            bool hadExtension = false;
            QString stem = stemOf(dialog.fileName(), hadExtension);
            if (hadExtension) {
                for (const TDataSet* set : std::as_const(covered)) {
                    if (!set->getSuffix().isEmpty() && stem.endsWith(set->getSuffix(), Qt::CaseSensitive)) {
                        stem.chop(set->getSuffix().size());
                        break;
                    }
                }
            }
            const bool withRaw = dialog.raw() && group.device && group.device->hasPort();
            // Every name is made once here and handed to the save as it is, so
            // a dot inside the chosen name cannot make the save write a file
            // other than the one checked.
            bool exists = withRaw && rawTargetExists(group.device, stem);
            std::vector<SaveTargets> targets;
            for (TDataSet* set : std::as_const(covered)) {
                SaveTargets named{set, QString(), QString()};
                if (dialog.normal())
                    named.normal = stem + set->getSuffix() + QStringLiteral(".DAT");
                if (dialog.transposed())
                    named.transposed = stem + set->getSuffix() + QStringLiteral(".DTT");
                // Only a set's own complete live file is no file to overwrite.
                if (!named.normal.isEmpty() && QFileInfo::exists(named.normal)
                    && !set->targetIsCompleteLiveFile(named.normal))
                    exists = true;
                if (!named.transposed.isEmpty() && QFileInfo::exists(named.transposed))
                    exists = true;
                targets.push_back(named);
            }
            if (exists) {
                const QString question = QStringLiteral("Files with the base name of \"") + stem
                    + QStringLiteral("\" exist. Overwrite?");
                const int answer = dialogs().message(
                    question, QStringLiteral("Information"), ButtonsYesNoCancel, MessageIcon::Information);
                if (alive.expired() || answer == ButtonCancel)
                    return false;
                if (answer != ButtonYes)
                    continue;
                if (setsOf(group.baseName, group.device) != covered)
                    continue; // sets went while the question stood: the dialog again, for what is left
            }
            bool failed = false;
            int filesWritten = 0;
            for (const SaveTargets& named : targets) {
                // A failure's box serves events too.
                if (!contains(named.set))
                    continue;
                if (!named.set->saveTo(named.normal, named.transposed, dialog.delimiter(),
                        dialog.maxColumns(), 0, named.set->getCount() - 1, &filesWritten))
                    failed = true;
                if (alive.expired())
                    return false;
            }
            if (failed)
                allSaved = false;
            if (setsOf(group.baseName, group.device).isEmpty())
                break; // the sets, and their device, went meanwhile
            // A capture moved beside data files none of which could be written
            // would stand alone there, out of the temporary folder the recovery
            // looks in, with the next bytes going after it: it stays where it
            // is until a save writes the data it belongs to.
            const bool moveRaw = withRaw && !(failed && filesWritten == 0);
            // With its extension: the capture would otherwise cut a dotted stem at its last dot.
            if (moveRaw && !group.device->saveRawCaptureAs(stem + QStringLiteral(".raw")))
                allSaved = false;
            break;
        }
        dialog.saveInitialDir();
    }
    return allSaved;
}

QList<TDataSet*> TDataCollection::setsOf(const QString& baseName, const IDataDevice* device) const
{
    QList<TDataSet*> sets;
    for (TDataSet* set : items_)
        if (set->getDevice() == device && set->getBaseName().compare(baseName, Qt::CaseInsensitive) == 0)
            sets.append(set);
    return sets;
}

bool TDataCollection::promptSave()
{
    if (hasUnsavedData() || hasRawCapture()) {
        const int answer = askBeforeDiscarding(QStringLiteral("There is existing unsaved data.  Save it?"),
            QStringLiteral("Information"), ButtonsYesNoCancel, MessageIcon::Information);
        if (answer == ButtonCancel)
            return false;
        // A failed save keeps everything, as a cancelled one does.
        if (answer == ButtonYes && !save(false))
            return false;
    }
    const QList<TDataSet*> sets = items_;
    QList<IDataDevice*> restarted;
    for (TDataSet* set : sets)
        set->clear();
    for (TDataSet* set : sets) {
        IDataDevice* device = set->getDevice();
        if (!device || !device->hasPort() || restarted.contains(device))
            continue;
        restarted.append(device);
        const QString serial = device->getSerial();
        device->startRawCapture(
            TDataSet::safeFileNamePart(serial.isEmpty() ? device->getDeviceType() : serial));
    }
    return true;
}

void TDataCollection::addToGraph(IGraph* graph)
{
    if (!graph)
        return;
    const QList<TDataSet*> sets = items_;
    for (TDataSet* set : sets)
        set->addGraph(graph);
    graph->addLinesOfDataSets();
}

void TDataCollection::assign(const TDataCollection* other)
{
    items_ = other ? other->items_ : QList<TDataSet*>();
}

void TDataCollection::keepDeclined(const QList<TDataSet*>& declined) const
{
    for (TDataSet* set : declined)
        if (contains(set))
            set->setSaved(false);
}

} // namespace lumora
