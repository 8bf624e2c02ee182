#include "data/ui/DataWindow.h"

#include "base/Global.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

#include <functional>

namespace lumora {

TDataForm* DataForm = nullptr;

namespace {

// A combo box that refreshes its list right before it opens.
class DataSetCombo : public QComboBox {
public:
    std::function<void()> beforePopup;
    void showPopup() override
    {
        if (beforePopup)
            beforePopup();
        QComboBox::showPopup();
    }
};

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

TDataSet* setOfItem(const QComboBox* combo, int index)
{
    return index < 0 ? nullptr : reinterpret_cast<TDataSet*>(combo->itemData(index).value<quintptr>());
}

} // namespace

TDataForm::TDataForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("DataForm"));
    setWindowTitle(QStringLiteral("Lumora Data"));
    resize(464, 374);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel_DataGrid"));
    panel->setFixedHeight(23);
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(2, 0, 2, 0);
    panelLayout->setSpacing(6);
    Label_DataGrid = new QLabel(QStringLiteral("Data to Display"), panel);
    QFont bold = Label_DataGrid->font();
    bold.setBold(true);
    Label_DataGrid->setFont(bold);
    Label_DataGrid->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* combo = new DataSetCombo;
    combo->setParent(panel);
    combo->beforePopup = [this] { fillDataSetCombo(nullptr); };
    CB_DataGrid = combo;
    CB_DataGrid->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    panelLayout->addWidget(Label_DataGrid);
    panelLayout->addWidget(CB_DataGrid, 1);

    model_ = new TDataGridModel(this);
    DataGrid = new QTableView(this);
    DataGrid->setObjectName(QStringLiteral("DataGrid"));
    DataGrid->setModel(model_);
    DataGrid->verticalHeader()->setDefaultSectionSize(16);
    DataGrid->verticalHeader()->setMinimumSectionSize(12);
    DataGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    DataGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    DataGrid->horizontalHeader()->setDefaultSectionSize(minimumColumnWidth);
    DataGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    DataGrid->setTabKeyNavigation(true);
    DataGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DataGrid->setWordWrap(false);
    DataGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    QFont small = DataGrid->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    DataGrid->setFont(small);
    DataGrid->horizontalHeader()->setFont(small);
    DataGrid->verticalHeader()->setFont(small);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panel);
    layout->addWidget(DataGrid, 1);

    PopupMenu_DataGrid = new QMenu(this);
    Popup_SelectAll = PopupMenu_DataGrid->addAction(QStringLiteral("Select All"));
    Popup_SelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    Popup_SelectAllRD = PopupMenu_DataGrid->addAction(QStringLiteral("Select All to the Right && Down"));
    PopupMenu_DataGrid->addSeparator();
    Popup_Copy = PopupMenu_DataGrid->addAction(QStringLiteral("Copy Data Only"));
    Popup_Copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    Popup_CopyLabels = PopupMenu_DataGrid->addAction(QStringLiteral("Copy with Data Labels"));
    Popup_CopyLabels->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
    for (QAction* action : {Popup_SelectAll, Popup_Copy, Popup_CopyLabels}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        DataGrid->addAction(action);
    }

    connect(CB_DataGrid, &QComboBox::currentIndexChanged, this, &TDataForm::CB_DataGridChange);
    connect(Popup_SelectAll, &QAction::triggered, this, &TDataForm::Popup_SelectAllClick);
    connect(Popup_SelectAllRD, &QAction::triggered, this, &TDataForm::Popup_SelectAllRDClick);
    connect(Popup_Copy, &QAction::triggered, this, [this] { copySelection(false); });
    connect(Popup_CopyLabels, &QAction::triggered, this, [this] { copySelection(true); });
    connect(DataGrid, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& at) { PopupMenu_DataGrid->popup(DataGrid->viewport()->mapToGlobal(at)); });

    // Every column as wide as its record's header and values need.
    connect(model_, &QAbstractItemModel::modelReset, this, &TDataForm::fitAllColumns);
    connect(model_, &QAbstractItemModel::columnsInserted, this,
        [this](const QModelIndex&, int first, int last) { fitColumns(first, last); });

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    if (!DataForm)
        DataForm = this;
    setDataWindow(this);
}

TDataForm::~TDataForm()
{
    if (dataWindow() == this)
        setDataWindow(nullptr);
    if (DataForm == this)
        DataForm = nullptr;
}

int TDataForm::neededWidth(int column) const
{
    return std::max(DataGrid->horizontalHeader()->sectionSizeHint(column),
        static_cast<const QAbstractItemView*>(DataGrid)->sizeHintForColumn(column)); // public there
}

void TDataForm::fitAllColumns()
{
    // The records of a set share their formats, so a few columns spread over
    // it tell the width every column takes.
    const int last = model_->columnCount() - 1;
    int width = minimumColumnWidth;
    for (int k = 0; last >= 0 && k <= 8; ++k)
        width = std::max(width, neededWidth(last * k / 8));
    DataGrid->horizontalHeader()->setDefaultSectionSize(width);
}

void TDataForm::fitColumns(int first, int last)
{
    QHeaderView* header = DataGrid->horizontalHeader();
    for (int column = first; column <= last; ++column)
        header->resizeSection(column, std::max(header->defaultSectionSize(), neededWidth(column)));
}

TDataSet* TDataForm::selectedSet() const
{
    return setOfItem(CB_DataGrid, CB_DataGrid->currentIndex());
}

void TDataForm::showSet(TDataSet* set)
{
    const WaitCursor wait;
    model_->setDataSet(set);
}

void TDataForm::fillDataSetCombo(const TDataCollection* list)
{
    TDataSet* before = model_->dataSet();
    const QSignalBlocker blocker(CB_DataGrid);
    CB_DataGrid->clear();
    if (dataCollection) {
        for (TDataSet* set : *dataCollection)
            if (set->getCount() > 0)
                CB_DataGrid->addItem(set->getName(), QVariant::fromValue(reinterpret_cast<quintptr>(set)));
    }
    auto indexOf = [this](TDataSet* set) {
        return CB_DataGrid->findData(QVariant::fromValue(reinterpret_cast<quintptr>(set)));
    };
    int index = -1;
    if (!list || list == dataCollection) {
        index = indexOf(before);
    } else {
        // The list's first set that has records to show.
        for (int i = 0; i < list->count() && index < 0; ++i)
            index = indexOf(list->at(i));
    }
    if (index < 0 && CB_DataGrid->count() > 0)
        index = 0;
    CB_DataGrid->setCurrentIndex(index);
    if (selectedSet() != before)
        CB_DataGridChange();
}

void TDataForm::CB_DataGridChange()
{
    TDataSet* set = selectedSet();
    if (!set || !dataCollection || !dataCollection->contains(set)) {
        clearGrid();
        return;
    }
    showSet(set);
}

void TDataForm::clearGrid()
{
    model_->setDataSet(nullptr);
}

void TDataForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!shownBefore_) {
        shownBefore_ = true;
        clearGrid();
        return;
    }
    // Changes were ignored while hidden.
    model_->dataSetChanged();
}

void TDataForm::dataSetChanged(TDataSet* dataSet)
{
    if (applicationClosing || !isVisible())
        return;
    if (!model_->dataSet() || model_->columnCount() == 0) {
        const QSignalBlocker blocker(CB_DataGrid);
        fillDataSetCombo(nullptr);
        if (CB_DataGrid->currentIndex() < 0 && CB_DataGrid->count() > 0) {
            CB_DataGrid->setCurrentIndex(0);
            CB_DataGridChange();
        }
    }
    if (dataSet == model_->dataSet())
        model_->dataSetChanged();
}

void TDataForm::dataSetDestroyed(TDataSet* dataSet)
{
    if (dataSet == model_->dataSet())
        model_->forgetDataSet();
    const QSignalBlocker blocker(CB_DataGrid);
    const int index = CB_DataGrid->findData(QVariant::fromValue(reinterpret_cast<quintptr>(dataSet)));
    if (index >= 0)
        CB_DataGrid->removeItem(index);
}

void TDataForm::Popup_SelectAllClick()
{
    DataGrid->selectAll();
}

void TDataForm::Popup_SelectAllRDClick()
{
    const QModelIndexList selected = DataGrid->selectionModel()->selectedIndexes();
    int top = 0;
    int left = 0;
    if (!selected.isEmpty()) {
        top = selected.first().row();
        left = selected.first().column();
        for (const QModelIndex& index : selected) {
            top = std::min(top, index.row());
            left = std::min(left, index.column());
        }
    }
    if (model_->rowCount() == 0 || model_->columnCount() == 0)
        return;
    const QItemSelection range(
        model_->index(top, left), model_->index(model_->rowCount() - 1, model_->columnCount() - 1));
    DataGrid->selectionModel()->select(range, QItemSelectionModel::ClearAndSelect);
}

QString TDataForm::selectionText(bool withLabels) const
{
    const QModelIndexList selected = DataGrid->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return QString();
    QRect cells(QPoint(selected.first().column(), selected.first().row()), QSize(1, 1));
    for (const QModelIndex& index : selected)
        cells = cells.united(QRect(QPoint(index.column(), index.row()), QSize(1, 1)));
    return model_->selectionText(cells, withLabels);
}

void TDataForm::copySelection(bool withLabels)
{
    QGuiApplication::clipboard()->setText(selectionText(withLabels));
}

} // namespace lumora
