// The whole program on the roads that let an instrument's records go: a
// series unticked in the graph's setup, the instrument deleted from the
// desktop. Yes to the question, then the save dialog cancelled, or a save
// that fails onto files made read-only, keeps everything shown, in memory
// and in the live files; a No then lets the records go.
#include "RoadFixture.h"

#include "data/LineClasses.h"
#include "graphs/GraphClasses.h"
#include "graphs/ui/GraphSetupForm.h"
#include "platform/ComPortTable.h"

#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>

using namespace lumora;
using namespace lumora::test;

namespace {

class LettingGo : public RoadFixture {
protected:
    // The instrument connected and one record of each channel stored.
    TNereon* startWithRecords()
    {
        TNereon* device = startConnected();
        if (!device)
            return nullptr;
        clickIcon(*device);
        if (!acquireOnce(*device) || recordsStored() != 2) {
            ADD_FAILURE() << "one record of each channel";
            return nullptr;
        }
        return device;
    }

    static QStringList liveFilesOf(const TGraph& graph)
    {
        QStringList files;
        for (TDataSet* set : *graph.getDataSets())
            files << set->getDataFilePath();
        return files;
    }

    TGraph* instrumentGraph() const
    {
        for (int i = 0; iconCollection && i < iconCollection->count(); ++i)
            if (auto* graph = dynamic_cast<TGraph*>(iconCollection->at(i)))
                return graph;
        return nullptr;
    }

    // Each round answers afresh: Yes, then the save dialog cancelled; Yes,
    // then a save onto the read-only files; No to the set named, then Yes
    // and the save dialog cancelled; No.
    enum class Round { SaveCancelled, SaveFails, OneDeclined, No };
    void answerFor(Round round, const TDataSet* declined = nullptr)
    {
        forgetUnusedAnswers();
        if (round == Round::OneDeclined)
            scripted.answerWhen(
                QStringLiteral("Unsaved data \"") + declined->getName() + QLatin1Char('"'), ButtonNo);
        scripted.answerWhen(QStringLiteral("Unsaved data \""), round == Round::No ? ButtonNo : ButtonYes);
        if (round == Round::SaveFails) {
            scripted.answerSave(dataFile(QStringLiteral("Cast9.DAT")));
            scripted.answerWhen(QStringLiteral("Files with the base name"), ButtonYes);
        }
    }

    // Set Up Graph from the graph window; `act` runs while the dialog is open.
    void inTheSetup(const std::function<void(TGraphSetupForm&)>& act)
    {
        bool opened = false;
        when([] { return TGraphSetupForm::instance().isVisible(); },
            [&] {
                opened = true;
                act(TGraphSetupForm::instance());
            });
        graphAction(QStringLiteral("Graph_SetupGraph"))->trigger();
        EXPECT_TRUE(opened) << "the setup dialog opened";
    }
    static QListWidgetItem* itemOf(const TGraphSetupForm& form, const TDataSet* set)
    {
        for (int i = 0; i < form.dataSetList()->count(); ++i)
            if (form.dataSetList()->item(i)->data(Qt::UserRole).value<void*>() == set)
                return form.dataSetList()->item(i);
        return nullptr;
    }
    static void click(const TGraphSetupForm& form, const QString& caption)
    {
        for (QPushButton* button : form.findChildren<QPushButton*>())
            if (button->text() == caption) {
                button->click();
                return;
            }
        ADD_FAILURE() << "no button " << caption.toStdString();
    }
};

// Untick the first channel in Data to Plot, OK, Yes: the save dialog
// cancelled, then a save that fails, leaves the series shown, its records
// and its live file there, and its tick back in the dialog. No lets it go,
// and the other channel stays.
TEST_F(LettingGo, AnUntickedSeriesStaysShownUntilItsRecordsAreSavedOrDeclined)
{
    ASSERT_NE(startWithRecords(), nullptr);
    TGraph* graph = instrumentGraph();
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->getDataSets()->count(), 2);
    TDataSet* first = graph->getDataSets()->at(0);
    TDataSet* second = graph->getDataSets()->at(1);
    const QString liveFile = first->getDataFilePath();
    ASSERT_TRUE(liveFile.startsWith(TDataSet::tempFolder()));
    ASSERT_TRUE(QFileInfo::exists(liveFile));
    makeReadOnlyTargets();

    for (const Round round : {Round::SaveCancelled, Round::SaveFails, Round::No}) {
        SCOPED_TRACE(static_cast<int>(round));
        answerFor(round);
        inTheSetup([&](TGraphSetupForm& form) {
            QListWidgetItem* item = itemOf(form, first);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->checkState(), Qt::Checked);
            item->setCheckState(Qt::Unchecked);
            QApplication::processEvents(); // the dialog rebuilds its boxes
            click(form, QStringLiteral("OK"));
        });
        EXPECT_FALSE(TGraphSetupForm::instance().isVisible());
        EXPECT_EQ(scripted.shown(QStringLiteral("\" being deleted from graph \"")).size(), 1);
        EXPECT_TRUE(readOnlyTargetsKept());
        EXPECT_TRUE(graph->getDataSets()->contains(second));
        if (round == Round::No) {
            EXPECT_FALSE(graph->getDataSets()->contains(first));
            EXPECT_FALSE(containsDataSet(*graph->getGraphLineCollection(), first));
            EXPECT_EQ(first->getCount(), 0);
            EXPECT_FALSE(QFileInfo::exists(liveFile));
            break;
        }
        EXPECT_EQ(scripted.fileRequests().size(), 1u) << "the save dialog was shown";
        EXPECT_TRUE(graph->getDataSets()->contains(first));
        EXPECT_TRUE(containsDataSet(*graph->getGraphLineCollection(), first)) << "the series is shown";
        EXPECT_EQ(first->getCount(), 1);
        EXPECT_FALSE(first->isSaved());
        EXPECT_TRUE(QFileInfo::exists(liveFile));
        inTheSetup([&](TGraphSetupForm& form) {
            QListWidgetItem* item = itemOf(form, first);
            EXPECT_TRUE(item && item->checkState() == Qt::Checked) << "the tick is back";
            click(form, QStringLiteral("Cancel"));
        });
    }
}

// Delete Selected Item(s) on the instrument, whose channels die with it:
// Yes, then the save dialog cancelled, or a save that fails, keeps the
// instrument, connected, with its series shown and their live files; so does
// a No to the first channel followed by a cancelled save of the second, and
// the first channel's records are unsaved again. No deletes the instrument,
// and its records go.
TEST_F(LettingGo, TheInstrumentStaysUntilItsRecordsAreSavedOrDeclined)
{
    TNereon* device = startWithRecords();
    ASSERT_NE(device, nullptr);
    TGraph* graph = instrumentGraph();
    ASSERT_NE(graph, nullptr);
    const QStringList liveFiles = liveFilesOf(*graph);
    ASSERT_EQ(liveFiles.size(), 2);
    makeReadOnlyTargets();

    const TDataSet* askedFirst = device->getDataSets()->at(0);
    for (const Round round : {Round::SaveCancelled, Round::SaveFails, Round::OneDeclined, Round::No}) {
        SCOPED_TRACE(static_cast<int>(round));
        answerFor(round, askedFirst);
        iconCollection->setAllSelected(false);
        clickIcon(*device);
        ASSERT_TRUE(desktop().Desktop_DeleteLumIcon->isEnabled());
        desktop().Desktop_DeleteLumIcon->trigger();
        EXPECT_EQ(scripted.shown(QStringLiteral("\" being deleted from graph \"")).size(),
            round == Round::No || round == Round::OneDeclined ? 2 : 1);
        EXPECT_TRUE(readOnlyTargetsKept());
        if (round == Round::No) {
            EXPECT_EQ(instrument(), nullptr);
            EXPECT_EQ(graph->getDataSets()->count(), 0);
            for (const QString& file : std::as_const(liveFiles))
                EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
            break;
        }
        EXPECT_EQ(scripted.fileRequests().size(), 1u) << "the save dialog was shown";
        ASSERT_EQ(instrument(), device) << "the instrument stays";
        EXPECT_TRUE(device->isConnected());
        ASSERT_EQ(graph->getDataSets()->count(), 2);
        for (TDataSet* set : *graph->getDataSets()) {
            EXPECT_EQ(set->getCount(), 1);
            EXPECT_FALSE(set->isSaved());
            EXPECT_TRUE(containsDataSet(*graph->getGraphLineCollection(), set));
        }
        for (const QString& file : std::as_const(liveFiles))
            EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    }
}

// Two instruments deleted together: No to the first one's channels, then
// Yes and the save dialog cancelled for the second's. Neither instrument
// goes, and the first one's records, declined only for that deletion, are
// unsaved again: asked about when the next road would let them go.
TEST_F(LettingGo, InstrumentsDeletedTogetherStayWhenOnesRecordsAreKept)
{
    TNereon* first = startWithRecords();
    ASSERT_NE(first, nullptr);
    const OtherInstrument other;
    TNereon* second = connectOther(first);
    ASSERT_NE(second, nullptr);
    iconCollection->setAllSelected(false);
    clickIcon(*second);
    ASSERT_TRUE(acquireOnce(*second));

    for (TDataSet* set : *first->getDataSets())
        scripted.answerWhen(QStringLiteral("Unsaved data \"") + set->getName() + QLatin1Char('"'), ButtonNo);
    scripted.answerWhen(QStringLiteral("Unsaved data \""), ButtonYes); // and the save dialog cancelled
    iconCollection->setAllSelected(false);
    first->setSelected(true);
    second->setSelected(true);
    desktop().Desktop_DeleteLumIcon->trigger();

    EXPECT_EQ(scripted.fileRequests().size(), 1u) << "the save dialog was shown";
    for (TNereon* device : {first, second}) {
        bool listed = false;
        for (int i = 0; i < iconCollection->count(); ++i)
            listed = listed || iconCollection->at(i) == device;
        ASSERT_TRUE(listed) << "the instrument stays";
        for (TDataSet* set : *device->getDataSets()) {
            EXPECT_EQ(set->getCount(), 1) << set->getName().toStdString();
            EXPECT_FALSE(set->isSaved()) << set->getName().toStdString();
        }
    }
}

} // namespace

// File > Exit with records unsaved: Yes, then the save dialog cancelled, or a
// save that fails, ends the Exit with the question asked once; the program
// stays whole (the instrument connected, its menu, the graph with its
// records, the live files). No then closes it.
TEST_F(LettingGo, AnExitWhoseSaveDidNotHappenLeavesTheProgramWhole)
{
    TNereon* device = startWithRecords();
    ASSERT_NE(device, nullptr);
    TGraph* graph = instrumentGraph();
    ASSERT_NE(graph, nullptr);
    const QStringList liveFiles = liveFilesOf(*graph);
    makeReadOnlyTargets();
    const QString question = QStringLiteral("Unsaved data is being deleted from graph");

    for (const Round round : {Round::SaveCancelled, Round::SaveFails, Round::No}) {
        SCOPED_TRACE(static_cast<int>(round));
        forgetUnusedAnswers();
        scripted.answerWhen(question, round == Round::No ? ButtonNo : ButtonYes);
        if (round == Round::SaveFails) {
            scripted.answerSave(dataFile(QStringLiteral("Cast9.DAT")));
            scripted.answerWhen(QStringLiteral("Files with the base name"), ButtonYes);
        }
        const int records = recordsStored();
        desktop().close();
        EXPECT_EQ(scripted.shown(question).size(), 1) << "asked once";
        EXPECT_TRUE(readOnlyTargetsKept());
        if (round == Round::No) {
            EXPECT_TRUE(applicationClosing);
            EXPECT_FALSE(desktop().isVisible());
            break;
        }
        EXPECT_FALSE(applicationClosing);
        EXPECT_TRUE(desktop().isVisible());
        ASSERT_EQ(instrument(), device);
        EXPECT_TRUE(device->isConnected());
        EXPECT_EQ(desktop().deviceMenus().size(), 1) << "the instrument's menu stays";
        ASSERT_EQ(graph->getDataSets()->count(), 2);
        EXPECT_EQ(recordsStored(), records);
        for (TDataSet* set : *graph->getDataSets())
            EXPECT_FALSE(set->isSaved());
        for (const QString& file : std::as_const(liveFiles))
            EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
        // What a user does next still works: another sample.
        clickIcon(*device);
        EXPECT_TRUE(acquireOnce(*device));
    }
}
