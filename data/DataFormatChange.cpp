// A data set whose records change in format while a device feeds it: the
// question about the records of the earlier format, and their save.
//
// The records of a live set arrive in hand-overs from the port's reader
// thread, which waits for each one. A modal question asked there would leave
// the instrument unserved (no frame acknowledged, Stop unheard) until it is
// answered. So inside a hand-over the question is only queued, and asked from
// the event loop once the hand-over has returned; meanwhile the records before
// the change stay in the set, and in mode 0 the records from the change on go
// to a pending file of their own in the temporary folder (offered by the
// recovery should the program stop), until the answer says which file they
// follow: the normal file just saved, or the live file that keeps the earlier
// records; when only a transposed file took those, they start a live file of
// their own. One question covers every set of the device whose format changed
// by then: the channels of one instrument change together.
#include "data/DataClasses.h"

#include "data/DataDialogs.h"
#include "link/ThreadComm.h"
#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace lumora {

namespace {

struct QueuedQuestion {
    std::weak_ptr<bool> alive;
    TDataSet* set;
};

std::vector<QueuedQuestion> queuedQuestions; // main thread only
bool questionPosted = false;
bool questionOpen = false;

// A hand-over still running (a nested event loop inside one) is let return first.
constexpr int retryAfterHandOverMs = 20;

void postQuestions(int delayMs, void (*ask)())
{
    if (questionPosted)
        return;
    questionPosted = true;
    QTimer::singleShot(delayMs, [ask] {
        questionPosted = false;
        ask();
    });
}

} // namespace

void TDataSet::askAboutFormatChange()
{
    queueFormatQuestion();
    if (TThreadComm::isAnyHandOverRunning() && QCoreApplication::instance())
        postQuestions(0, &TDataSet::askQueuedFormatQuestions);
    else
        askQueuedFormatQuestions();
}

void TDataSet::queueFormatQuestion()
{
    const bool queued = std::any_of(queuedQuestions.cbegin(), queuedQuestions.cend(),
        [this](const QueuedQuestion& q) { return q.set == this && !q.alive.expired(); });
    if (!queued)
        queuedQuestions.push_back({alive_, this});
}

void TDataSet::askQueuedFormatQuestions()
{
    if (questionOpen)
        return; // the open question looks at the queue again when it is answered
    if (TThreadComm::isAnyHandOverRunning() && QCoreApplication::instance()) {
        postQuestions(retryAfterHandOverMs, &TDataSet::askQueuedFormatQuestions);
        return;
    }
    questionOpen = true;
    for (;;) {
        // Sets gone, or whose earlier records all left meanwhile (trimmed), need
        // no question; the records of the new format go on in the data file.
        for (const QueuedQuestion& q : queuedQuestions) {
            if (q.alive.expired())
                continue;
            while (!q.set->formatSplits_.isEmpty() && q.set->formatSplits_.front().at <= 0)
                q.set->settleEarlierFormat({});
        }
        std::erase_if(queuedQuestions,
            [](const QueuedQuestion& q) { return q.alive.expired() || q.set->formatSplits_.isEmpty(); });
        if (queuedQuestions.empty())
            break;

        TDataSet* first = queuedQuestions.front().set;
        const IDataDevice* device = first->device;
        const bool memoryOnly = first->getAcquisitionMode() != acqStoreToFile;
        const QString fate = !memoryOnly
            ? QStringLiteral("The earlier records stay in the live data file; the graphs and the data window "
                             "go on with the new format only.")
            : QStringLiteral("Only the new format stays in memory: the earlier records are lost unless they "
                             "are saved now.");
        const QString question = QStringLiteral("Data from ") + first->source
            + QStringLiteral(" has changed in format. \r") + fate + QStringLiteral("  Save data so far?");
        // Where only memory holds the earlier records, No loses them: Escape keeps them.
        const QString caption = QStringLiteral("Information");
        const int answer = memoryOnly
            ? askBeforeDiscarding(question, caption, ButtonsYesNo, MessageIcon::Information)
            : dialogs().message(question, caption, ButtonsYesNo, MessageIcon::Information);

        // The answer holds for every set of the device changed by now,
        // including those whose change came while the question was open.
        QList<TDataSet*> sets;
        std::vector<std::weak_ptr<bool>> alive;
        for (auto it = queuedQuestions.begin(); it != queuedQuestions.end();) {
            if (!it->alive.expired() && it->set->device == device && !it->set->formatSplits_.isEmpty()) {
                sets.append(it->set);
                alive.push_back(it->alive);
                it = queuedQuestions.erase(it);
            } else {
                ++it;
            }
        }
        std::vector<EarlierSave> outcome(size_t(sets.size()));
        if (answer == ButtonYes && !sets.isEmpty())
            saveEarlierRecords(sets, outcome);
        for (qsizetype i = 0; i < sets.size(); ++i) {
            if (alive[size_t(i)].expired())
                continue;
            // Records that only memory holds go only on a plain No: a set
            // whose save was cancelled or failed keeps them, and is asked
            // about again. The live file keeps them anyway.
            if (memoryOnly && answer == ButtonYes && !outcome[size_t(i)].written()) {
                sets[i]->queueFormatQuestion();
                continue;
            }
            sets[i]->settleEarlierFormat(outcome[size_t(i)]);
            sets[i]->changed();
            // A further change of the same set is a question of its own.
            if (!sets[i]->formatSplits_.isEmpty())
                sets[i]->queueFormatQuestion();
        }
    }
    questionOpen = false;
}

// One save dialog for the sets of one device; each saves the records before
// its change under the chosen name with its own suffix. The dialog comes
// back while a set's records are not written; a set written once is not
// written again.
bool TDataSet::saveEarlierRecords(const QList<TDataSet*>& sets, std::vector<EarlierSave>& outcome)
{
    std::vector<std::weak_ptr<bool>> alive;
    for (const TDataSet* set : sets)
        alive.push_back(set->alive_);
    const auto anyAlive = [&alive] {
        return std::any_of(alive.cbegin(), alive.cend(), [](const auto& a) { return !a.expired(); });
    };
    // A set whose earlier records all left meanwhile (trimmed) has nothing to write.
    const auto allWritten = [&sets, &alive, &outcome] {
        for (size_t i = 0; i < alive.size(); ++i) {
            if (alive[i].expired() || outcome[i].written())
                continue;
            const TDataSet* set = sets[qsizetype(i)];
            if (!set->formatSplits_.isEmpty() && set->formatSplits_.front().at > 0)
                return false;
        }
        return true;
    };
    const bool allTranspose
        = std::all_of(sets.cbegin(), sets.cend(), [](const TDataSet* set) { return set->canTranspose; });

    TDataSaveDialog& dialog = dataSaveDialog();
    dialog.enableNormal(true);
    dialog.enableTransposed(allTranspose);
    dialog.enableRaw(false); // nothing here saves a raw capture
    dialog.setRaw(false);
    dialog.loadInitialDir();
    dialog.setFileName(QFileInfo(sets.front()->dataFilePath).fileName());
    for (;;) {
        if (!dialog.execute() || !anyAlive())
            break;
        const QString chosen = dialog.fileName();
        struct Targets {
            size_t index;
            QString normal;
            QString transposed;
        };
        // Named once: the files asked about are the files written.
        std::vector<Targets> targets;
        for (qsizetype i = 0; i < sets.size(); ++i) {
            if (alive[size_t(i)].expired() || outcome[size_t(i)].written())
                continue;
            TDataSet* set = sets[i];
            targets.push_back(
                {size_t(i), dialog.normal() ? set->saveTargetName(chosen, QStringLiteral(".DAT")) : QString(),
                    dialog.transposed() ? set->saveTargetName(chosen, QStringLiteral(".DTT")) : QString()});
        }
        bool anyTarget = false;
        bool overwriteAll = true;
        for (const Targets& t : targets) {
            for (const QString& target : {t.normal, t.transposed}) {
                if (target.isEmpty())
                    continue;
                anyTarget = true;
                if (!QFileInfo::exists(target))
                    continue;
                const QString ask
                    = QStringLiteral("File \"") + target + QStringLiteral("\" exists. Overwrite?");
                if (dialogs().message(
                        ask, QStringLiteral("Information"), ButtonsYesNo, MessageIcon::Information)
                    != ButtonYes)
                    overwriteAll = false;
            }
        }
        if (!anyAlive())
            return allWritten();
        if (!anyTarget || !overwriteAll)
            continue;
        for (const Targets& t : targets) {
            if (alive[t.index].expired())
                continue;
            TDataSet* set = sets[qsizetype(t.index)];
            // Everything before the record of the new format.
            const int last = set->formatSplits_.isEmpty() ? -1 : set->formatSplits_.front().at - 1;
            if (last < 0)
                continue;
            const bool ok
                = set->saveTo(t.normal, t.transposed, dialog.delimiter(), dialog.maxColumns(), 0, last);
            // A normal file written makes it the set's data file even when
            // the transposed one then failed.
            if (!t.normal.isEmpty() && set->dataFilePath == t.normal)
                outcome[t.index].normal = true;
            if (ok && !t.transposed.isEmpty())
                outcome[t.index].transposed = true;
        }
        if (!anyAlive())
            return allWritten();
        if (allWritten())
            break;
    }
    if (anyAlive())
        dialog.saveInitialDir();
    return allWritten();
}

void TDataSet::settleEarlierFormat(const EarlierSave& earlier)
{
    if (formatSplits_.isEmpty())
        return;
    const FormatSplit split = formatSplits_.takeFirst();
    const bool fileMode = device && getAcquisitionMode() == acqStoreToFile;
    // Only the transposed file took the earlier records: the new format
    // starts a live file of its own (never the user's earlier file), and a
    // live file of this set's own that held just the earlier records (nothing
    // trimmed) has done its job. Otherwise the records of the new format
    // follow in the data file: the saved normal file, or the live file that
    // keeps the earlier records.
    const bool newLiveFile = fileMode && earlier.transposed && !earlier.normal;
    bool placed = split.pendingComplete;
    if (newLiveFile)
        startLiveFileWith(split.pendingFile, ownsLiveFile && !rolling && fileIsInTempFolder(dataFilePath));
    else if (!split.pendingFile.isEmpty())
        placed = appendPendingRecords(split.pendingFile) && placed;
    for (int i = 0; i < split.at; ++i)
        deleteRecord(0);
    if (!device)
        return;
    // Saved only when a file the user chose holds every record left; the
    // record of the new format is not saved yet in memory, nor in a live file.
    saved = fileMode && earlier.normal && placed && formatSplits_.isEmpty();
    if (!fileMode)
        fileHoldsEveryRecord_ = false;
}

void TDataSet::startLiveFileWith(const QString& pending, bool dropOldFile)
{
    if (dropOldFile)
        QFile::remove(dataFilePath);
    fileMatchesMemory = false;
    const QString live = buildDataFilePath();
    if (pending.isEmpty()) {
        // The record of the new format is still to be written: it starts the file.
        dataFilePath = QFileInfo::exists(live) ? freePendingFileName() : live;
        ownsLiveFile = false;
        fileHoldsEveryRecord_ = false;
        return;
    }
    dataFilePath = !QFileInfo::exists(live) && QFile::rename(pending, live) ? live : pending;
    ownsLiveFile = true;
    fileHoldsEveryRecord_ = true;
}

bool TDataSet::appendPendingRecords(const QString& pending)
{
    fileMatchesMemory = false;
    QFile file(pending);
    bool read = file.open(QIODevice::ReadOnly);
    const QByteArray content = read ? file.readAll() : QByteArray();
    read = read && file.error() == QFileDevice::NoError;
    file.close();
    bool existed = false;
    if (read
        && appendToFile(dataFilePath, std::string(content.constData(), size_t(content.size())), existed)) {
        QFile::remove(pending);
        return true;
    }
    // The records stay in the pending file, and the set goes on there; the
    // earlier file keeps what it held.
    dataFilePath = pending;
    ownsLiveFile = true;
    fileHoldsEveryRecord_ = true;
    return false;
}

QString TDataSet::freePendingFileName() const
{
    for (int n = 2;; ++n) {
        const QString name = tempFolder() + baseName + suffix + QLatin1Char('-') + QString::number(n)
            + QStringLiteral(".DAT");
        const bool taken = QFileInfo::exists(name) || name == dataFilePath
            || std::any_of(formatSplits_.cbegin(), formatSplits_.cend(),
                [&name](const FormatSplit& split) { return split.pendingFile == name; });
        if (!taken)
            return name;
    }
}

} // namespace lumora
