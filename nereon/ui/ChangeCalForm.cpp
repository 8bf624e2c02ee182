#include "nereon/ui/ChangeCalForm.h"

#include "platform/Dialogs.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lumora {

TFrmChangeCal* FrmChangeCal = nullptr;

namespace {

constexpr int typeColumnWidth = 90;
constexpr int serialColumnWidth = 100;

} // namespace

TFrmChangeCal::TFrmChangeCal(QWidget* parent, TCalAssociations* store)
    : QDialog(parent), list(store ? *store : defaultCalAssociations())
{
    setObjectName(QStringLiteral("FrmChangeCal"));
    setWindowTitle(QStringLiteral("Change Calibration Associations"));
    askText = [](const QString& caption, const QString& prompt, QString& text) {
        return dialogs().askText(caption, prompt, text);
    };

    auto* layout = new QVBoxLayout(this);
    Panel2 = new QLabel(QStringLiteral("Double Click on  a line to change."), this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setAlignment(Qt::AlignCenter);
    layout->addWidget(Panel2);

    StringGrid = new QTableWidget(0, 3, this);
    StringGrid->setObjectName(QStringLiteral("StringGrid"));
    StringGrid->setHorizontalHeaderLabels(
        {QStringLiteral("Device Type"), QStringLiteral("Serial Number"), QStringLiteral("Calibration File")});
    StringGrid->verticalHeader()->hide();
    StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    // One line per association; long paths keep their file name in view.
    StringGrid->setWordWrap(false);
    StringGrid->setTextElideMode(Qt::ElideLeft);
    StringGrid->setColumnWidth(0, typeColumnWidth);
    StringGrid->setColumnWidth(1, serialColumnWidth);
    StringGrid->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(StringGrid);

    auto* Panel1 = new QHBoxLayout;
    BtnOK = new QPushButton(QStringLiteral("OK"), this);
    BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BtnDelete = new QPushButton(QStringLiteral("Delete"), this);
    BtnAdd = new QPushButton(QStringLiteral("Add"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnDelete->setObjectName(QStringLiteral("BtnDelete"));
    BtnAdd->setObjectName(QStringLiteral("BtnAdd"));
    Panel1->addWidget(BtnOK);
    Panel1->addWidget(BtnCancel);
    Panel1->addStretch();
    Panel1->addWidget(BtnDelete);
    Panel1->addWidget(BtnAdd);
    layout->addLayout(Panel1);
    BtnOK->setDefault(true);
    resize(640, 300);

    connect(StringGrid, &QTableWidget::cellDoubleClicked, this, &TFrmChangeCal::StringGridDblClick);
    connect(BtnOK, &QPushButton::clicked, this, &TFrmChangeCal::BtnOKClick);
    connect(BtnCancel, &QPushButton::clicked, this, &TFrmChangeCal::BtnCancelClick);
    connect(BtnDelete, &QPushButton::clicked, this, &TFrmChangeCal::BtnDeleteClick);
    connect(BtnAdd, &QPushButton::clicked, this, &TFrmChangeCal::BtnAddClick);
}

void TFrmChangeCal::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TFrmChangeCal::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    fitFileColumn();
}

void TFrmChangeCal::fitFileColumn()
{
    // The file column takes the rest of a grid of useful width.
    if (StringGrid->width() > 220)
        StringGrid->setColumnWidth(
            2, StringGrid->viewport()->width() - StringGrid->columnWidth(0) - StringGrid->columnWidth(1));
}

void TFrmChangeCal::FormShow()
{
    list.load();
    fillGrid();
}

void TFrmChangeCal::fillGrid()
{
    const auto& entries = list.items();
    StringGrid->setRowCount(int(entries.size()));
    for (int row = 0; row < entries.size(); ++row) {
        const TCalAssociation& entry = entries[row];
        StringGrid->setItem(row, 0, new QTableWidgetItem(entry.deviceType));
        StringGrid->setItem(row, 1, new QTableWidgetItem(entry.serial));
        auto* file = new QTableWidgetItem(entry.calFile);
        file->setToolTip(entry.calFile);
        StringGrid->setItem(row, 2, file);
    }
}

void TFrmChangeCal::StringGridDblClick()
{
    const int row = StringGrid->currentRow();
    if (row < 0 && list.count() > 0)
        return;
    if (list.edit(row, askText))
        fillGrid();
}

void TFrmChangeCal::BtnAddClick()
{
    list.add(askText);
    fillGrid();
    if (list.count() > 0)
        StringGrid->selectRow(list.count() - 1);
}

void TFrmChangeCal::BtnDeleteClick()
{
    const int row = StringGrid->currentRow();
    if (row < 0 || row >= list.count())
        return;
    const QString serial = list.items()[row].serial;
    if (askQuestion(QStringLiteral("OK To Delete Association to ") + serial + QStringLiteral("?"),
            QStringLiteral("Delete ") + serial)
        == ButtonNo)
        return;
    list.remove(row);
    fillGrid();
}

void TFrmChangeCal::BtnOKClick()
{
    list.commit();
    accept();
}

void TFrmChangeCal::BtnCancelClick()
{
    reject();
}

} // namespace lumora
