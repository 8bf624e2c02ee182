// The data grid window on the offscreen platform: its layout, live appends
// versus full layouts, the selector and copying.
#include "data/ui/DataWindow.h"

#include "base/TimeFormats.h"
#include "data/DataTestFixtures.h"
#include "support/PictureFolder.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>

#include <gtest/gtest.h>

#include <cmath>

namespace lumora {
namespace {

using test::FakeDevice;
using test::RecordSpec;
using test::TestDataSet;

class DataWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::cleanTempFolder();
        timeFormat().setTimeFormat(timeFormatMicrosoft);
        timeFormat().setDefaultTimeString(QStringLiteral("hh:nn:ss"));
        dataCollection = &all;
        form.show();
    }
    void TearDown() override
    {
        form.hide();
        all.clear();
        dataCollection = nullptr;
        timeFormat().setDefaultTimeString(QString());
    }
    TestDataSet* makeSet(const QString& source, IDataDevice* device, int records)
    {
        auto* set = new TestDataSet(source, QStringLiteral("A"), device);
        all.add(set);
        for (int i = 0; i < records; ++i)
            set->addRecord(test::makeRecord(spec(i)));
        return set;
    }
    static RecordSpec spec(int i)
    {
        RecordSpec s;
        s.time = 45000.5 + i / 86400.0;
        s.intTime = static_cast<uint32_t>(64 + i);
        s.values = {1.0f + static_cast<float>(i), 2.0f, 3.0f};
        return s;
    }

    test::ScriptedDialogs dialogs;
    test::DialogsGuard guard{dialogs};
    TDataCollection all{TDataCollection::Ownership::OwnsAll};
    TDataForm form;
};

TEST_F(DataWindowTest, LaysOutOneColumnPerRecordAndOneRowPerFieldAndWavelength)
{
    TestDataSet* set = makeSet(QStringLiteral("/d/cast.DAT"), nullptr, 3);
    form.fillDataSetCombo(nullptr);
    ASSERT_EQ(form.shownDataSet(), set);
    const TDataGridModel* model = form.model();
    EXPECT_EQ(model->columnCount(), 3);
    EXPECT_EQ(model->rowCount(), 12 + 3); // the scalar fields, then one row per wavelength
    EXPECT_EQ(model->cellText(-1, -1), QStringLiteral("cast.DAT"));
    EXPECT_EQ(model->cellText(-1, 1), QStringLiteral("12:00:01")); // the record's time
    EXPECT_EQ(model->cellText(0, -1), QStringLiteral("Lumora Version"));
    EXPECT_EQ(model->cellText(9, -1), QStringLiteral("IntTime"));
    EXPECT_EQ(model->cellText(9, 2), QStringLiteral("66"));
    EXPECT_EQ(model->cellText(12, -1), QStringLiteral("400.0"));
    EXPECT_EQ(model->cellText(13, -1), QStringLiteral("450.5"));
    EXPECT_EQ(model->cellText(12, 1), QStringLiteral("4")); // value element 0 of record 1, processed
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("12:00:01"));
}

// Every header and value shows whole, in the columns laid out at once and in
// those appended live, with a long source and dates in the headers.
TEST_F(DataWindowTest, ColumnsShowTheirHeadersAndValuesWhole)
{
    timeFormat().setDefaultTimeString(QStringLiteral("mm/dd/yyyy hh:nn:ss"));
    FakeDevice device;
    TestDataSet* set = makeSet(QStringLiteral("/cruise/2026/station 14/NX0123A.DAT"), &device, 40);
    form.fillDataSetCombo(nullptr);
    set->addRecord(test::makeRecord(spec(40)));
    const TDataGridModel* model = form.model();
    ASSERT_EQ(model->columnCount(), 41);
    QFont bold = form.DataGrid->horizontalHeader()->font();
    bold.setBold(true); // the header of a selected column
    const QFontMetrics values(form.DataGrid->font()), headers(bold);
    for (int column = 0; column < model->columnCount(); ++column) {
        const int width = form.DataGrid->columnWidth(column);
        EXPECT_GT(width, headers.horizontalAdvance(model->cellText(-1, column))) << column;
        for (int row = 0; row < model->rowCount(); ++row)
            ASSERT_GT(width, values.horizontalAdvance(model->cellText(row, column)) + 4)
                << model->cellText(row, column).toStdString() << " in column " << column;
    }
}

TEST_F(DataWindowTest, AppendsLiveRecordsAndLaysOutAgainWhenRecordsChangeInPlace)
{
    FakeDevice device;
    device.limit = 3;
    TestDataSet* set = makeSet(QStringLiteral("NX0123"), &device, 1);
    form.fillDataSetCombo(nullptr);
    const TDataGridModel* model = form.model();
    const int resets = model->resetCount();
    set->addRecord(test::makeRecord(spec(1)));
    set->addRecord(test::makeRecord(spec(2)));
    EXPECT_EQ(model->columnCount(), 3);
    EXPECT_EQ(model->appendCount(), 2);
    EXPECT_EQ(model->resetCount(), resets);
    EXPECT_EQ(model->cellText(9, 2), QStringLiteral("66"));

    // At the limit each record trims the oldest: the count stays, the columns change.
    set->addRecord(test::makeRecord(spec(3)));
    EXPECT_EQ(model->resetCount(), resets + 1);
    EXPECT_EQ(model->cellText(9, 0), QStringLiteral("65"));
    set->addRecord(test::makeRecord(spec(4)));
    EXPECT_EQ(model->resetCount(), resets + 2);
    EXPECT_EQ(model->cellText(9, 2), QStringLiteral("68"));

    set->reprocess();
    EXPECT_EQ(model->resetCount(), resets + 3);
    set->clear(); // the grid empties
    EXPECT_EQ(model->columnCount(), 0);
}

TEST_F(DataWindowTest, DisplayOnlyModeRefreshesTheOneColumn)
{
    FakeDevice device;
    device.mode = acqDisplayOnly;
    TestDataSet* set = makeSet(QStringLiteral("NX0123"), &device, 1);
    form.fillDataSetCombo(nullptr);
    set->addRecord(test::makeRecord(spec(7)));
    EXPECT_EQ(form.model()->columnCount(), 1);
    EXPECT_EQ(form.model()->cellText(9, 0), QStringLiteral("71"));
}

TEST_F(DataWindowTest, SelectorListsSetsWithRecordsAndKeepsTheSetItself)
{
    TestDataSet* empty = makeSet(QStringLiteral("/d/empty.DAT"), nullptr, 0);
    TestDataSet* first = makeSet(QStringLiteral("/a/same.DAT"), nullptr, 2);
    TestDataSet* second = makeSet(QStringLiteral("/b/same.DAT"), nullptr, 4); // the same display name
    form.fillDataSetCombo(nullptr);
    ASSERT_EQ(form.CB_DataGrid->count(), 2);
    EXPECT_EQ(form.shownDataSet(), first);
    form.CB_DataGrid->setCurrentIndex(1);
    EXPECT_EQ(form.shownDataSet(), second);
    EXPECT_EQ(form.model()->columnCount(), 4);

    TDataCollection list(TDataCollection::Ownership::References);
    list.add(first);
    form.fillDataSetCombo(&list);
    EXPECT_EQ(form.shownDataSet(), first);
    form.fillDataSetCombo(nullptr); // keeps the set shown
    EXPECT_EQ(form.shownDataSet(), first);

    delete first; // the window forgets it
    EXPECT_EQ(form.shownDataSet(), nullptr);
    EXPECT_EQ(form.CB_DataGrid->count(), 1);
    (void)empty;
}

TEST_F(DataWindowTest, CopiesTheSelectionWithAndWithoutLabels)
{
    makeSet(QStringLiteral("/d/cast.DAT"), nullptr, 3);
    form.fillDataSetCombo(nullptr);
    QItemSelectionModel* selection = form.DataGrid->selectionModel();
    // Rows IntTime..Note (9 to 11) of records 1 and 2: a 2 by 3 selection.
    selection->select(QItemSelection(form.model()->index(9, 1), form.model()->index(11, 2)),
        QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(form.selectionText(false), QStringLiteral("65\t66\r\n3\t3\r\nok\tok"));
    EXPECT_EQ(form.selectionText(true),
        QStringLiteral("cast.DAT\t12:00:01\t12:00:02\r\n"
                       "IntTime\t65\t66\r\n"
                       "Wavelengths\t3\t3\r\n"
                       "Note\tok\tok"));
    form.copySelection(false);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("65\t66\r\n3\t3\r\nok\tok"));

    form.Popup_SelectAllRDClick();
    EXPECT_EQ(selection->selectedIndexes().size(), (15 - 9) * (3 - 1));
    form.Popup_SelectAllClick();
    EXPECT_EQ(selection->selectedIndexes().size(), 15 * 3);
    EXPECT_EQ(form.Popup_SelectAllRD->text(), QStringLiteral("Select All to the Right && Down"));
}

TEST_F(DataWindowTest, ExtraElementsBeyondRecordZeroAreNotShown)
{
    TestDataSet set(QStringLiteral("/d/x.DAT"), QStringLiteral("A"), nullptr);
    set.addRecord(test::makeRecord());
    TDataGridModel model;
    model.setDataSet(&set);
    EXPECT_EQ(model.rowCount(), 15);
    EXPECT_EQ(model.cellText(15, 0), QString());
}

// A large set opens at once: nothing is formatted until it is seen.
TEST_F(DataWindowTest, ScreenshotOfAShortCast)
{
    TestDataSet* set = new TestDataSet(QStringLiteral("/cruise/NX0123A.DAT"), QStringLiteral("A"), nullptr);
    all.add(set);
    for (int i = 0; i < 24; ++i) {
        RecordSpec s;
        s.time = 45000.5 + i * 5.0 / 86400.0;
        s.temperature = 12.5f - 0.05f * static_cast<float>(i);
        s.intTime = 128;
        s.wavelengths.clear();
        s.values.clear();
        for (int w = 0; w < 30; ++w) {
            s.wavelengths.push_back(350.0f + 3.3f * static_cast<float>(w));
            s.values.push_back(
                static_cast<float>(100.0 * std::exp(-(w - 15) * (w - 15) / 60.0) * (1 + 0.01 * i)));
        }
        set->addRecord(test::makeRecord(s));
    }
    form.resize(640, 420);
    form.fillDataSetCombo(nullptr);
    form.DataGrid->selectionModel()->select(
        QItemSelection(form.model()->index(12, 1), form.model()->index(14, 3)),
        QItemSelectionModel::ClearAndSelect);
    QApplication::processEvents();
    EXPECT_TRUE(form.grab().save(test::PictureFolder().filePath(QStringLiteral("data-window.png"))));
}

} // namespace
} // namespace lumora
