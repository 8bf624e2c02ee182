// The graph setup dialog: data selection, the axis page and the series page.
#include "graphs/ui/GraphSetupForm.h"

#include "base/TimeFormats.h"
#include "data/LineClasses.h"
#include "graphs/GraphClasses.h"
#include "graphs/ui/ColorBox.h"
#include "tests/graphs/GraphTestData.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace lumora;
using namespace lumora::test;

namespace {

struct GraphSetup : ::testing::Test {
    FakeDataDevice device = memoryDevice();
    TDataCollection all{TDataCollection::Ownership::References};
    // Both sets come from one file: the list shows the same name twice.
    SpectrumSet lu{"cast1", "Lu", "uW/cm^2/nm/sr", &device, 0};
    SpectrumSet ed{"cast1", "Ed", "uW/cm^2/nm", &device, 1};
    ScriptedDialogs scripted;
    DialogsGuard guard{scripted};
    std::unique_ptr<TGraph> graph = std::make_unique<TGraph>();
    std::unique_ptr<TGraphSetupForm> form = std::make_unique<TGraphSetupForm>();

    void SetUp() override
    {
        dataCollection = &all;
        all.add(&lu);
        all.add(&ed);
        for (SpectrumSet* set : {&lu, &ed})
            for (int i = 0; i < 3; ++i)
                set->addFakeRecord(i, 16);
        lu.addGraph(graph.get());
        form->setGraph(graph.get());
    }
    void TearDown() override
    {
        form.reset();
        graph.reset();
        all.clear();
        dataCollection = nullptr;
    }

    template <typename Button>
    Button* control(const QString& caption) const
    {
        for (Button* b : form->selectionsPanel()->findChildren<Button*>())
            if (b->text() == caption)
                return b;
        return nullptr;
    }
    QListWidgetItem* itemOf(const TDataSet* set) const
    {
        for (int i = 0; i < form->dataSetList()->count(); ++i)
            if (form->dataSetList()->item(i)->data(Qt::UserRole).value<void*>() == set)
                return form->dataSetList()->item(i);
        return nullptr;
    }
    // `cast`, unsaved, shown and unticked, and a file's set ticked to join
    // the graph (returned; it may go during OK's question about `cast`).
    SpectrumSet* untickAndTickAnother(SpectrumSet& cast)
    {
        all.add(&cast);
        cast.addFakeRecord(0, 16);
        lu.setSaved(true);
        cast.addGraph(graph.get());
        auto* passing = new SpectrumSet{"cast9", "Ed", "uW/cm^2/nm", &device, 1};
        passing->addFakeRecord(0, 16);
        all.add(passing);
        form->setGraph(graph.get());
        itemOf(&cast)->setCheckState(Qt::Unchecked);
        itemOf(passing)->setCheckState(Qt::Checked);
        QApplication::processEvents();
        return passing;
    }
    QStringList captions() const
    {
        QStringList list;
        for (QAbstractButton* b : form->selectionsPanel()->findChildren<QAbstractButton*>())
            list << b->text();
        return list;
    }
};

} // namespace

TEST_F(GraphSetup, OpensOnTheGraphsLines)
{
    EXPECT_EQ(form->windowTitle().toStdString(), "Graph Settings");
    ASSERT_EQ(form->dataSetList()->count(), 2);
    EXPECT_EQ(form->dataSetList()->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(form->dataSetList()->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form->independentName(), "Wavelength");
    EXPECT_EQ(captions(),
        (QStringList{"Plot vs. Time", "Plot vs. Wavelength", "Plot Wavelength vertically",
            "Reverse Wavelength axis", "Plot Lu vs. Wavelength", "Reverse Lu axis", "Plot Time on slider"}));
    EXPECT_TRUE(control<QCheckBox>("Plot Lu vs. Wavelength")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("Plot Time on slider")->isEnabled()); // a time is no array
}

TEST_F(GraphSetup, TickingASetDrawsItAndItemsKeepTheirSets)
{
    form->dataSetList()->item(1)->setCheckState(Qt::Checked);
    QApplication::processEvents(); // the posted rebuild
    EXPECT_TRUE(form->workingSets().contains(&ed));
    ASSERT_NE(control<QCheckBox>("Plot Ed vs. Wavelength"), nullptr);
    EXPECT_TRUE(control<QCheckBox>("Plot Ed vs. Wavelength")->isChecked());
    control<QCheckBox>("Reverse Ed axis")->click();
    ASSERT_TRUE(form->accept_());
    ASSERT_EQ(graph->getDataSets()->count(), 2);
    ASSERT_EQ(graph->getGraphLineCollection()->count(), 2);
    EXPECT_TRUE(graph->getGraphLineCollection()->at(0)->yOptions & loReversed
        || graph->getGraphLineCollection()->at(1)->yOptions & loReversed);
    EXPECT_EQ(form->workingLines().count(), 0);
    EXPECT_EQ(form->workingSets().count(), 0);

    // The second item of the same name is the second set.
    form->setGraph(graph.get());
    form->dataSetList()->item(1)->setCheckState(Qt::Unchecked);
    QApplication::processEvents();
    EXPECT_TRUE(form->workingSets().contains(&lu));
    EXPECT_FALSE(form->workingSets().contains(&ed));
    form->cancel_();
    EXPECT_EQ(graph->getDataSets()->count(), 2);
}

TEST_F(GraphSetup, AnIndependentFieldWithoutDependentsIsRefused)
{
    control<QRadioButton>("Plot vs. Time")->click();
    QApplication::processEvents();
    EXPECT_EQ(form->independentName(), "Time");
    EXPECT_FALSE(form->accept_());
    ASSERT_FALSE(scripted.messages().empty());
    EXPECT_EQ(scripted.messages().back().text.toStdString(),
        "Please select at least one set of dependent and independent axes.");
    form->pages()->setCurrentIndex(1);
    EXPECT_EQ(form->pages()->currentIndex(), 0);
    // A time series: its slider runs over wavelengths and may be chosen.
    control<QCheckBox>("Plot Lu vs. Time")->click();
    EXPECT_TRUE(control<QCheckBox>("Plot Wavelength on slider")->isEnabled());
    EXPECT_TRUE(form->accept_());
    ASSERT_EQ(graph->getGraphLineCollection()->count(), 1);
    EXPECT_EQ(graph->getGraphLineCollection()->at(0)->candidate, lu.timeSeries);
}

TEST_F(GraphSetup, AxisPageLoadsAndStoresLocaleFree)
{
    graph->getGraphLineCollection()->at(0)->xMinimum = 0.1; // the graph's copy: the dialog starts from it
    form->setGraph(graph.get());
    form->showAxisPage("wavelength(NM)");
    ASSERT_EQ(form->axisList()->currentItem()->text(), "Wavelength(nm)");
    EXPECT_EQ(form->minimumEdit()->text(), "0.1");
    EXPECT_TRUE(form->autoMinimumBox()->isChecked());
    form->minimumEdit()->setText("400.25");
    form->autoMinimumBox()->setChecked(false);
    form->maximumEdit()->setText("abc");
    form->saveAxisPage();
    EXPECT_EQ(lu.spectrum->xMinimum, 400.25);
    EXPECT_FALSE(lu.spectrum->xOptions & loAutoMinimum);
    EXPECT_EQ(lu.spectrum->xMaximum, 0); // not a number: kept

    form->showAxisPage("Time(days)"); // not on the page
    EXPECT_EQ(form->axisList()->currentRow(), -1);

    // A date-time axis shows its values as dates too.
    control<QRadioButton>("Plot vs. Time")->click();
    QApplication::processEvents();
    control<QCheckBox>("Plot Lu vs. Time")->click();
    lu.timeSeries->xMinimum = 46000.5;
    lu.timeSeries->xIncrement = 1.5;
    form->showAxisPage("Time(days)");
    // Dates and times as days with six decimals, shown as the system writes them.
    EXPECT_EQ(form->minimumEdit()->text(), "46000.500000");
    EXPECT_EQ(form->incrementEdit()->text(), "1.500000");
    const QString shown = form->minimumTimeLabel()->text();
    EXPECT_TRUE(shown.startsWith(QLocale::system().toString(QDate(2025, 12, 9), QLocale::ShortFormat) + " "))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("12:00:00")) << shown.toStdString();
    EXPECT_EQ(form->incrementTimeLabel()->text(), "1 days 12:00:00");
    form->saveAxisPage();
    EXPECT_EQ(lu.timeSeries->xMinimum, 46000.5);

    // The date-time codes are the preferences window's, each meaning in one
    // column to the right of the widest code.
    const QPlainTextEdit* help = form->formatHelp();
    EXPECT_EQ(help->toPlainText(), dateTimeFormatCodes());
    const QFontMetricsF metrics(help->font());
    for (const QString& line : dateTimeFormatCodes().split('\n')) {
        ASSERT_EQ(line.count('\t'), 1) << line.toStdString();
        EXPECT_LT(metrics.horizontalAdvance(line.section('\t', 0, 0)), help->tabStopDistance())
            << line.toStdString();
    }
    form->showAxisPage("Lu(uW/cm^2/nm/sr)");
    EXPECT_TRUE(help->toPlainText().startsWith("Up to three sections")) << "numbers have their own codes";
}

TEST_F(GraphSetup, SeriesPageTiesItsControls)
{
    graph->getGraphLineCollection()->at(0)->seriesKind = 0;
    graph->getGraphLineCollection()->at(0)->symbolStyle = ssCross;
    form->setGraph(graph.get());
    form->showSeriesPage("cast1(Lu vs. Wavelength)");
    ASSERT_EQ(form->seriesList()->currentRow(), 0);
    EXPECT_TRUE(form->showLinesBox()->isChecked());
    EXPECT_TRUE(form->showPointsBox()->isChecked());
    EXPECT_FALSE(form->useLineColorLabel()->isHidden());
    EXPECT_FALSE(form->outlineWidthEdit()->isEnabled());
    form->showLinesBox()->click();
    EXPECT_TRUE(form->outlineWidthEdit()->isEnabled());
    form->showPointsBox()->click(); // at least one stays ticked
    EXPECT_TRUE(form->showPointsBox()->isChecked());
    form->lineWidthEdit()->setText("x");
    form->saveSeriesPage();
    EXPECT_EQ(lu.spectrum->seriesKind, 4);
    EXPECT_EQ(lu.spectrum->lineWidth, 1);
}

// Widths and sizes beyond what draws in a moment are refused with their range;
// what the page accepts is what the window draws.
TEST_F(GraphSetup, SeriesPageRefusesWidthsThatWouldHoldTheWindow)
{
    struct Case {
        QLineEdit* (TGraphSetupForm::*edit)() const;
        const char* text;
        const char* refusal; // empty: accepted
    };
    const Case cases[] = {
        {&TGraphSetupForm::lineWidthEdit, "10000", "Line Width must be from 1 to 10."},
        {&TGraphSetupForm::lineWidthEdit, "11", "Line Width must be from 1 to 10."},
        {&TGraphSetupForm::lineWidthEdit, "0", "Line Width must be from 1 to 10."},
        {&TGraphSetupForm::symbolWidthEdit, "21", "Symbol Width must be from 1 to 20."},
        {&TGraphSetupForm::lineWidthEdit, "10", ""},
        {&TGraphSetupForm::symbolWidthEdit, "20", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        graph->getGraphLineCollection()->at(0)->seriesKind = skLineAndSymbols;
        graph->getGraphLineCollection()->at(0)->symbolStyle = ssRectangle;
        form->setGraph(graph.get());
        form->showSeriesPage("cast1(Lu vs. Wavelength)");
        ASSERT_EQ(form->seriesList()->currentRow(), 0);
        (form.get()->*c.edit)()->setText(QString::fromLatin1(c.text));
        const size_t shown = scripted.messages().size();
        const bool accepted = form->accept_();
        const QString refusal = QString::fromLatin1(c.refusal);
        EXPECT_EQ(accepted, refusal.isEmpty());
        if (!refusal.isEmpty()) {
            ASSERT_EQ(scripted.messages().size(), shown + 1);
            EXPECT_EQ(scripted.messages().back().text, refusal);
            EXPECT_EQ(form->pages()->currentIndex(), 2); // the page stays, with the value to mend
            form->cancel_();
            continue;
        }
        const TLine* line = graph->getGraphLineCollection()->at(0);
        EXPECT_EQ(c.edit == &TGraphSetupForm::lineWidthEdit ? line->lineWidth : line->symbolWidth,
            QString::fromLatin1(c.text).toInt());
    }
}

// The colour boxes end with a custom choice that asks for any colour; a
// cancelled question keeps the colour shown before.
TEST_F(GraphSetup, ColourBoxesOfferACustomColour)
{
    graph->getGraphLineCollection()->at(0)->lineColor = 0x0000FF; // red
    form->setGraph(graph.get());
    form->showSeriesPage("cast1(Lu vs. Wavelength)");
    TColorBox* box = form->lineColorBox();
    EXPECT_EQ(box->currentText(), "Red");
    EXPECT_EQ(box->itemText(box->customIndex()), "Custom...");
    struct Case {
        bool accept;
        uint32_t shown;
    } cases[] = {{true, 0x123456}, {false, 0x123456}};
    for (const Case& c : cases) {
        uint32_t offered = 0;
        TColorBox::chooseColor = [&](QWidget*, uint32_t& color) {
            offered = color;
            color = 0x123456;
            return c.accept;
        };
        box->setColor(0x0000FF);
        if (!c.accept)
            box->setColor(0x123456); // a custom colour chosen before
        const uint32_t before = box->color();
        box->setCurrentIndex(box->customIndex());
        emit box->activated(box->customIndex());
        EXPECT_EQ(offered, before);
        EXPECT_EQ(box->color(), c.shown);
    }
    TColorBox::chooseColor = nullptr;
    form->saveSeriesPage();
    EXPECT_EQ(lu.spectrum->lineColor, 0x123456u);
    // A colour not in the list loads as the custom colour.
    form->loadSeriesPage();
    EXPECT_EQ(box->currentIndex(), box->customIndex());
    EXPECT_EQ(box->color(), 0x123456u);
}

TEST_F(GraphSetup, ClosingWithoutOkEmptiesTheWorkingLists)
{
    ASSERT_GT(form->workingLines().count(), 0);
    QCloseEvent close;
    QApplication::sendEvent(form.get(), &close);
    EXPECT_EQ(form->workingLines().count(), 0);
    EXPECT_EQ(form->workingSets().count(), 0);
}

// A set unticked whose unsaved records the user did not let go (Yes, then the
// save dialog cancelled, or a save that fails onto a file made read-only)
// stays shown after OK: in the graph, drawn, with its records and its live
// file, and ticked when the dialog opens again. A No then lets it go.
TEST_F(GraphSetup, AnUntickedSetWhoseSaveDidNotHappenStaysShown)
{
    TempFolder out;
    const QString readOnly = out.filePath(QStringLiteral("kept.DAT"));
    ASSERT_TRUE(writeReadOnlyFile(readOnly, "old\r"));
    LiveSpectrumSet live{"cast7", "Es", "uW/cm^2/nm"};
    SpectrumSet& cast = live.set;
    all.add(&cast);
    for (int i = 0; i < 3; ++i)
        cast.addFakeRecord(i, 16);
    lu.setSaved(true); // the set that stays ticked asks nothing
    cast.addGraph(graph.get());
    const QString liveFile = cast.getDataFilePath();
    ASSERT_TRUE(QFileInfo::exists(liveFile));

    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "the save fails" : "the save is cancelled");
        form->setGraph(graph.get());
        ASSERT_NE(itemOf(&cast), nullptr);
        ASSERT_EQ(itemOf(&cast)->checkState(), Qt::Checked);
        itemOf(&cast)->setCheckState(Qt::Unchecked);
        QApplication::processEvents(); // the posted rebuild
        scripted.answer(ButtonYes);    // "Unsaved data ... being deleted from graph ... Save data?"
        if (failing) {
            scripted.answerSave(readOnly);
            scripted.answer(ButtonYes); // overwrite the file there
        }
        ASSERT_TRUE(form->accept_());
        EXPECT_EQ(scripted.unusedAnswers(), 0u);

        EXPECT_TRUE(graph->getDataSets()->contains(&cast));
        EXPECT_TRUE(containsDataSet(*graph->getGraphLineCollection(), &cast)) << "its series is drawn";
        EXPECT_TRUE(containsDataSet(*graph->getGraphLineCollection(), &lu));
        EXPECT_EQ(cast.getCount(), 3);
        EXPECT_TRUE(QFileInfo::exists(liveFile));
        EXPECT_FALSE(cast.isSaved());
        EXPECT_EQ(readFile(readOnly), "old\r");

        form->setGraph(graph.get());
        EXPECT_EQ(itemOf(&cast)->checkState(), Qt::Checked) << "the tick is back";
        EXPECT_TRUE(form->workingSets().contains(&cast));
        form->cancel_();
    }

    form->setGraph(graph.get());
    itemOf(&cast)->setCheckState(Qt::Unchecked);
    QApplication::processEvents();
    scripted.answer(ButtonNo);
    ASSERT_TRUE(form->accept_());
    EXPECT_FALSE(graph->getDataSets()->contains(&cast));
    EXPECT_FALSE(containsDataSet(*graph->getGraphLineCollection(), &cast));
    EXPECT_EQ(cast.getCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(liveFile));
    form->setGraph(graph.get());
    EXPECT_EQ(itemOf(&cast)->checkState(), Qt::Unchecked);
    form->cancel_();
    all.remove(&cast);
}

// A set ticked to join the graph goes while the user answers the question
// about one unticked (its file's graph window closed meanwhile): OK adds what
// is left, and nothing of the set that went.
TEST_F(GraphSetup, ASetTickedThatGoesDuringAQuestionIsLeftOut)
{
    LiveSpectrumSet live{"cast7", "Es", "uW/cm^2/nm"};
    SpectrumSet& cast = live.set;
    SpectrumSet* passing = untickAndTickAnother(cast);
    ASSERT_TRUE(form->workingSets().contains(passing));
    scripted.whileShown = [&passing](const ShownMessage&) {
        delete passing;
        passing = nullptr;
    };
    scripted.answer(ButtonNo); // "Unsaved data ... being deleted from graph ... Save data?"
    ASSERT_TRUE(form->accept_());
    scripted.whileShown = nullptr;

    EXPECT_EQ(passing, nullptr) << "the question was asked";
    EXPECT_EQ(graph->getDataSets()->count(), 1);
    EXPECT_TRUE(graph->getDataSets()->contains(&lu));
    for (int i = 0; i < graph->getGraphLineCollection()->count(); ++i)
        EXPECT_EQ(graph->getGraphLineCollection()->at(i)->dataSet, &lu);
    all.remove(&cast);
}

// The graph itself goes while the user answers that question (its window
// closed, and with it a file's set ticked here, whose lines the dialog
// lists): OK ends as Cancel, and touches nothing that went.
TEST_F(GraphSetup, AGraphThatGoesDuringAQuestionEndsTheDialogAsCancel)
{
    LiveSpectrumSet live{"cast7", "Es", "uW/cm^2/nm"};
    SpectrumSet& cast = live.set;
    SpectrumSet* passing = untickAndTickAnother(cast);
    ASSERT_TRUE(form->workingSets().contains(passing));
    scripted.whileShown = [this, &passing](const ShownMessage&) {
        graph.reset();
        delete passing;
        passing = nullptr;
    };
    scripted.answer(ButtonNo); // "Unsaved data ... being deleted from graph ... Save data?"
    EXPECT_TRUE(form->accept_());
    scripted.whileShown = nullptr;

    EXPECT_EQ(passing, nullptr) << "the question was asked";
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_EQ(form->workingLines().count(), 0);
    EXPECT_EQ(form->workingSets().count(), 0);
    all.remove(&cast);
}
