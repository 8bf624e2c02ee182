// A data set whose records change in format while a device feeds it: the
// question about the records of the earlier format, and their save.
//
// The records of a live set arrive in hand-overs from the port's reader
// thread, which waits for each one. A modal question asked there would leave
// the instrument unserved (no frame acknowledged, Stop unheard) until it is
// answered. So inside a hand-over the question is only queued, and asked from
// the event loop once the hand-over has returned; meanwhile the records before
// the change stay in the set. One question covers every set of the device
// whose format changed by then: the channels of one instrument change
// together.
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
        // Sets gone, or whose earlier records all left meanwhile (trimmed), need nothing.
        for (const QueuedQuestion& q : queuedQuestions) {
            if (q.alive.expired())
                continue;
            QList<int>& splits = q.set->formatSplits_;
            while (!splits.isEmpty() && splits.front() <= 0)
                splits.removeFirst();
        }
        std::erase_if(queuedQuestions,
            [](const QueuedQuestion& q) { return q.alive.expired() || q.set->formatSplits_.isEmpty(); });
        if (queuedQuestions.empty())
            break;

        TDataSet* first = queuedQuestions.front().set;
        const IDataDevice* device = first->device;
        const QString fate = first->getAcquisitionMode() == acqStoreToFile
            ? QStringLiteral("The earlier records stay in the live data file; the graphs and the data window "
                             "go on with the new format only.")
            : QStringLiteral("Only the new format stays in memory: the earlier records are lost unless they "
                             "are saved now.");
        const QString question = QStringLiteral("Data from ") + first->source
            + QStringLiteral(" has changed in format. \r") + fate + QStringLiteral("  Save data so far?");
        const int answer = dialogs().message(
            question, QStringLiteral("Information"), ButtonsYesNo, MessageIcon::Information);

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
        if (answer == ButtonYes && !sets.isEmpty())
            saveEarlierRecords(sets);
        for (qsizetype i = 0; i < sets.size(); ++i) {
            if (alive[size_t(i)].expired())
                continue;
            sets[i]->dropEarlierFormat();
            sets[i]->changed();
            // A further change of the same set is a question of its own.
            if (!sets[i]->formatSplits_.isEmpty())
                sets[i]->queueFormatQuestion();
        }
    }
    questionOpen = false;
}

// One save dialog for the sets of one device; each saves the records before
// its change under the chosen name with its own suffix.
void TDataSet::saveEarlierRecords(const QList<TDataSet*>& sets)
{
    std::vector<std::weak_ptr<bool>> alive;
    for (const TDataSet* set : sets)
        alive.push_back(set->alive_);
    const auto anyAlive = [&alive] {
        return std::any_of(alive.cbegin(), alive.cend(), [](const auto& a) { return !a.expired(); });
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
            TDataSet* set;
            std::weak_ptr<bool> alive;
            QString normal;
            QString transposed;
        };
        // Named once: the files asked about are the files written.
        std::vector<Targets> targets;
        for (qsizetype i = 0; i < sets.size(); ++i) {
            if (alive[size_t(i)].expired())
                continue;
            TDataSet* set = sets[i];
            targets.push_back({set, alive[size_t(i)],
                dialog.normal() ? set->saveTargetName(chosen, QStringLiteral(".DAT")) : QString(),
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
            return;
        if (!anyTarget || !overwriteAll)
            continue;
        bool allSaved = true;
        for (const Targets& t : targets) {
            if (t.alive.expired())
                continue;
            // Everything before the record of the new format.
            const int last = t.set->formatSplits_.isEmpty() ? -1 : t.set->formatSplits_.front() - 1;
            if (last >= 0
                && !t.set->saveTo(t.normal, t.transposed, dialog.delimiter(), dialog.maxColumns(), 0, last))
                allSaved = false;
        }
        if (!anyAlive())
            return;
        if (allSaved)
            break;
    }
    if (anyAlive())
        dialog.saveInitialDir();
}

void TDataSet::dropEarlierFormat()
{
    if (formatSplits_.isEmpty())
        return;
    const int earlier = formatSplits_.takeFirst();
    for (int i = 0; i < earlier; ++i)
        deleteRecord(0);
    // The record of the new format is kept, and it is not saved yet.
    if (device && getAcquisitionMode() == acqMemoryOnly)
        saved = false;
}

} // namespace lumora
