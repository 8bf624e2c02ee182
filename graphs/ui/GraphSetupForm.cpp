#include "graphs/ui/GraphSetupForm.h"

#include "base/Global.h"
#include "data/LineClasses.h"
#include "graphs/GraphAxes.h"
#include "graphs/GraphClasses.h"
#include "graphs/ui/ColorValue.h"
#include "platform/Dialogs.h"
#include "platform/TextFormat.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

const char* kSlotProperty = "lumoraSlot";

struct NamedColor {
    const char* name;
    uint32_t value; // 0x00BBGGRR
};
const NamedColor kColors[] = {
    {"Black", 0x000000},
    {"Maroon", 0x000080},
    {"Green", 0x008000},
    {"Olive", 0x008080},
    {"Navy", 0x800000},
    {"Purple", 0x800080},
    {"Teal", 0x808000},
    {"Gray", 0x808080},
    {"Silver", 0xC0C0C0},
    {"Red", 0x0000FF},
    {"Lime", 0x00FF00},
    {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},
    {"Fuchsia", 0xFF00FF},
    {"Aqua", 0xFFFF00},
    {"White", 0xFFFFFF},
    {"Money Green", 0xC0DCC0},
    {"Sky Blue", 0xF0CAA6},
    {"Cream", 0xF0FBFF},
    {"Medium Gray", 0xA4A0A0},
};

void fillColorBox(QComboBox* box)
{
    for (const NamedColor& c : kColors) {
        QPixmap swatch(12, 12);
        swatch.fill(toQColor(c.value));
        box->addItem(QIcon(swatch), QString::fromLatin1(c.name), c.value);
    }
}

void selectColor(QComboBox* box, uint32_t value)
{
    int index = box->findData(value);
    if (index < 0) {
        QPixmap swatch(12, 12);
        swatch.fill(toQColor(value));
        box->addItem(QIcon(swatch), QStringLiteral("Custom"), value);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

uint32_t selectedColor(const QComboBox* box)
{
    return box->currentData().toUInt();
}

bool readInt(const QLineEdit* edit, int32_t& value)
{
    bool ok = false;
    const int parsed = edit->text().trimmed().toInt(&ok);
    if (ok)
        value = parsed;
    return ok;
}

QString dateTimeText(double value)
{
    return formatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), value);
}

} // namespace

const QString& TGraphSetupForm::formatHelpText()
{
    static const QString text = QStringLiteral("Up to three sections, separated by semicolons (;)\r\n"
                                               "PositvePortmat;NegativeFormat;ZeroFormat\r\n"
                                               "If NegativeFormat and/or ZeroFormat are omitted, they\r\n"
                                               "use the PostiveFormat codes.\r\n"
                                               "# displays only significant digits.\r\n"
                                               "0 (zero) displays insignificant zeros.\r\n"
                                               ". (period) indicates decimal point.\r\n"
                                               ", (comma) indicates thousands separator.\r\n"
                                               "EXAMPLES:\r\n"
                                               "Base Number:\t1234\t\t-1234\t\t0.5\t\t0\r\n"
                                               "0\t\t1234\t\t-1234\t\t1\t\t0\r\n"
                                               "0.00\t\t1234.00\t\t-1234.00\t\t0.50\t\t0.00\r\n"
                                               "#.##\t\t1234\t\t-1234\t\t.5\t\t\r\n"
                                               "#,##0.00\t\t1,234.00\t\t-1,234.00\t\t0.50\t\t0.00\r\n"
                                               "###0.00;(###0.00)\t1234.00\t\t(1234.00)\t\t0.50\t\t0.00\r\n"
                                               "#,##0.00;;Zero\t1,234.00\t\t-1,234.00\t\t0.50\t\tZero\r\n"
                                               "0.000E+00\t1.234E+03\t-1.234E+03\t5.000E-01\t0.000E+00\r\n"
                                               "#.###E-0\t\t1.234E3\t\t-1.234E3\t\t5E-1\t\t0E0\r\n");
    return text;
}

TGraphSetupForm& TGraphSetupForm::instance()
{
    static TGraphSetupForm* form = new TGraphSetupForm;
    return *form;
}

TGraphSetupForm::TGraphSetupForm(QWidget* parent)
    : QDialog(parent)
    , workingSets_(std::make_unique<TDataCollection>(TDataCollection::Ownership::References))
    , workingLines_(std::make_unique<TLineCollection>())
{
    setModal(true);
    resize(640, 460);
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    layout->addWidget(pages_, 1);
    buildDataPage();
    buildAxisPage();
    buildSeriesPage();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QLabel(QStringLiteral("Graph Name:"), this));
    graphName_ = new QLineEdit(this);
    buttons->addWidget(graphName_, 1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { accept_(); });
    connect(cancel, &QPushButton::clicked, this, [this] { cancel_(); });
    connect(pages_, &QTabWidget::currentChanged, this, &TGraphSetupForm::pageChanged);
}

TGraphSetupForm::~TGraphSetupForm() = default;

void TGraphSetupForm::buildDataPage()
{
    auto* page = new QSplitter(Qt::Horizontal);
    dataSetList_ = new QListWidget(page);
    dataSetList_->setMinimumWidth(200);
    scroll_ = new QScrollArea(page);
    scroll_->setWidgetResizable(false);
    selections_ = new QWidget;
    scroll_->setWidget(selections_);
    page->addWidget(dataSetList_);
    page->addWidget(scroll_);
    page->setStretchFactor(1, 1);
    pages_->addTab(page, QStringLiteral("Data to Plot"));
    connect(dataSetList_, &QListWidget::itemChanged, this, [this] { dataSetTicked(); });
}

// A list beside the panel that edits its entry: choosing another entry
// keeps the panel's edits for the old one and shows the new one.
void TGraphSetupForm::addListPage(QSplitter* page, QListWidget* list, QWidget* panel, const QList<int>& sizes,
    const QString& caption, int& selected, void (TGraphSetupForm::*save)(), void (TGraphSetupForm::*load)())
{
    page->addWidget(list);
    page->addWidget(panel);
    page->setStretchFactor(1, 1);
    page->setSizes(sizes);
    pages_->addTab(page, caption);
    connect(list, &QListWidget::currentRowChanged, this, [this, &selected, save, load](int row) {
        if (changingPage_ || row == selected)
            return;
        (this->*save)();
        selected = row;
        (this->*load)();
    });
}

void TGraphSetupForm::buildAxisPage()
{
    auto* page = new QSplitter(Qt::Horizontal);
    axisList_ = new QListWidget(page);
    axisList_->setMinimumWidth(150);
    auto* panel = new QWidget(page);
    auto* grid = new QGridLayout(panel);
    grid->addWidget(new QLabel(QStringLiteral("Auto"), panel), 0, 0);
    auto row = [&](int r, const char* caption, QCheckBox*& box, QLineEdit*& edit, QLabel** timeLabel) {
        box = new QCheckBox(QString::fromLatin1(caption), panel);
        edit = new QLineEdit(panel);
        grid->addWidget(box, r, 0);
        grid->addWidget(edit, r, 1);
        if (timeLabel) {
            *timeLabel = new QLabel(panel);
            (*timeLabel)->setMinimumWidth(140);
            grid->addWidget(*timeLabel, r, 2);
        }
    };
    row(1, "Caption:", autoCaption_, editCaption_, nullptr);
    row(2, "Minimum:", autoMin_, editMin_, &labelMinTime_);
    row(3, "Maximum:", autoMax_, editMax_, &labelMaxTime_);
    row(4, "Increment:", autoInc_, editInc_, &labelIncTime_);
    row(5, "Format:", autoFormat_, editFormat_, nullptr);
    auto* codes = new QLabel(QStringLiteral("Codes for building format string:"), panel);
    QFont bold = codes->font();
    bold.setBold(true);
    codes->setFont(bold);
    grid->addWidget(codes, 6, 0, 1, 3);
    memoFormat_ = new QPlainTextEdit(panel);
    memoFormat_->setReadOnly(true);
    memoFormat_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoFormat_->setTabStopDistance(
        QFontMetricsF(memoFormat_->font()).horizontalAdvance(QLatin1Char('x')) * 8);
    memoFormat_->setBackgroundRole(QPalette::Window);
    grid->addWidget(memoFormat_, 7, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(7, 1);
    addListPage(page, axisList_, panel, {170, 450}, QStringLiteral("Axis Ranges && Labels"), selectedAxis_,
        &TGraphSetupForm::saveAxisPage, &TGraphSetupForm::loadAxisPage);
    connect(editCaption_, &QLineEdit::textEdited, this, [this] { autoCaption_->setChecked(false); });
    connect(editFormat_, &QLineEdit::textEdited, this, [this] { autoFormat_->setChecked(false); });
    connect(editMin_, &QLineEdit::textEdited, this, [this] {
        autoMin_->setChecked(false);
        updateTimeLabels();
    });
    connect(editMax_, &QLineEdit::textEdited, this, [this] {
        autoMax_->setChecked(false);
        updateTimeLabels();
    });
    connect(editInc_, &QLineEdit::textEdited, this, [this] {
        autoInc_->setChecked(false);
        updateTimeLabels();
    });
}

void TGraphSetupForm::buildSeriesPage()
{
    auto* page = new QSplitter(Qt::Horizontal);
    seriesList_ = new QListWidget(page);
    seriesList_->setMinimumWidth(176);
    auto* panel = new QWidget(page);
    auto* form = new QGridLayout(panel);
    showLines_ = new QCheckBox(QStringLiteral("Show Lines between points"), panel);
    lineWidth_ = new QLineEdit(panel);
    lineColor_ = new QComboBox(panel);
    labelLineColor_ = new QLabel(QStringLiteral("Line Color:"), panel);
    showPoints_ = new QCheckBox(QStringLiteral("Draw Symbols at points"), panel);
    symbol_ = new QComboBox(panel);
    symbol_->addItems(
        {"Rectangle", "Circle", "Triangle", "DownTriangle", "Cross", "DiagCross", "Star", "Diamond"});
    labelSymbol_ = new QLabel(QStringLiteral("Symbol:"), panel);
    symbolWidth_ = new QLineEdit(panel);
    symbolHeight_ = new QLineEdit(panel);
    symbolColor_ = new QComboBox(panel);
    labelSymbolColor_ = new QLabel(QStringLiteral("Symbol Color:"), panel);
    outlineWidth_ = new QLineEdit(panel);
    outlineColor_ = new QComboBox(panel);
    labelOutlineColor_ = new QLabel(QStringLiteral("Outline Color:"), panel);
    useLineColor_
        = new QLabel(QStringLiteral("When plotted with lines between points, cross, diagonal cross, and "
                                    "star symbols use line width & color, above."),
            panel);
    useLineColor_->setWordWrap(true);
    for (QComboBox* box : {lineColor_, symbolColor_, outlineColor_})
        fillColorBox(box);
    int r = 0;
    form->addWidget(showLines_, r++, 0, 1, 2);
    form->addWidget(new QLabel(QStringLiteral("Line Width:"), panel), r, 0);
    form->addWidget(lineWidth_, r++, 1);
    form->addWidget(labelLineColor_, r, 0);
    form->addWidget(lineColor_, r++, 1);
    form->addWidget(showPoints_, r++, 0, 1, 2);
    form->addWidget(labelSymbol_, r, 0);
    form->addWidget(symbol_, r++, 1);
    form->addWidget(new QLabel(QStringLiteral("Symbol Width:"), panel), r, 0);
    form->addWidget(symbolWidth_, r++, 1);
    form->addWidget(new QLabel(QStringLiteral("Symbol Height:"), panel), r, 0);
    form->addWidget(symbolHeight_, r++, 1);
    form->addWidget(labelSymbolColor_, r, 0);
    form->addWidget(symbolColor_, r++, 1);
    form->addWidget(new QLabel(QStringLiteral("Outline Width:"), panel), r, 0);
    form->addWidget(outlineWidth_, r++, 1);
    form->addWidget(labelOutlineColor_, r, 0);
    form->addWidget(outlineColor_, r++, 1);
    form->addWidget(useLineColor_, r++, 0, 1, 2);
    form->setRowStretch(r, 1);
    form->setColumnStretch(1, 1);
    addListPage(page, seriesList_, panel, {220, 400}, QStringLiteral("Lines && Symbols"), selectedSeries_,
        &TGraphSetupForm::saveSeriesPage, &TGraphSetupForm::loadSeriesPage);
    connect(showLines_, &QCheckBox::clicked, this, [this] {
        if (!showPoints_->isChecked())
            showLines_->setChecked(true);
        updateSymbolEnabling();
    });
    connect(showPoints_, &QCheckBox::clicked, this, [this] {
        if (!showLines_->isChecked())
            showPoints_->setChecked(true);
        updateSymbolEnabling();
    });
    connect(symbol_, &QComboBox::currentIndexChanged, this, [this] { updateSymbolEnabling(); });
}

QWidget* TGraphSetupForm::outlineWidthEdit() const
{
    return outlineWidth_;
}

bool TGraphSetupForm::run(TGraph* graph, int page, const QString& entry)
{
    setGraph(graph);
    if (page == 1 || page == 2)
        showPage(page, entry);
    return exec() == QDialog::Accepted;
}

void TGraphSetupForm::clearWorkingLists()
{
    if (workingLines_)
        destroyButtonLinks(*workingLines_);
    workingLines_->clear();
    workingSets_->clear();
}

void TGraphSetupForm::setGraph(TGraph* graph)
{
    clearWorkingLists();
    graph_ = graph;
    if (graph && graph->getDataSets())
        workingSets_->assign(graph->getDataSets());
    setWindowTitle(graph ? graph->shownName() + QStringLiteral(" Settings") : QString());
    graphName_->setText(graph ? graph->shownName() : QString());
    {
        const QSignalBlocker block(dataSetList_);
        dataSetList_->clear();
        if (dataCollection)
            for (TDataSet* set : *dataCollection) {
                auto* item = new QListWidgetItem(set ? set->getName() : QString(), dataSetList_);
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                // Items keep the set itself: display names need not be unique.
                item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(set)));
                item->setCheckState(set && workingSets_->contains(set) ? Qt::Checked : Qt::Unchecked);
            }
    }
    lumora::addLinesOfDataSets(*workingLines_, *workingSets_, false, false);
    independentName_
        = graph ? takeAttributesFrom(*workingLines_, *graph->getGraphLineCollection()) : QString();
    changingPage_ = true;
    pages_->setCurrentIndex(0);
    currentPage_ = 0;
    changingPage_ = false;
    updateGraphSelections(nullptr);
}

void TGraphSetupForm::postUpdateGraphSelections(TDataSet* set)
{
    if (debugEnabled)
        debugLog(QStringLiteral("PostMessage(Handle, WM_UPDATEGRAPHSELECTIONS, 0, 0)"));
    QTimer::singleShot(0, this, [this, set] { updateGraphSelections(set); });
}

void TGraphSetupForm::updateGraphSelections(TDataSet* tickSet)
{
    std::vector<TLine*> sorted;
    for (int i = 0; i < workingLines_->count(); ++i)
        sorted.push_back(workingLines_->at(i));
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const TLine* a, const TLine* b) { return TLine::compareLines(a, b) < 0; });
    workingLines_->clear();
    for (TLine* line : sorted)
        workingLines_->add(line);
    destroyButtonLinks(*workingLines_);
    for (QWidget* child : selections_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete child;

    int top = 4;
    int width = 0;
    auto place = [&](QAbstractButton* control, int left, int slot) {
        control->setProperty(kSlotProperty, slot);
        control->adjustSize();
        control->move(left + 4, top);
        control->show();
        top += control->height();
        width = std::max(width, left + 4 + control->width());
    };
    QString lastX, lastY;
    QRadioButton* radio = nullptr;
    QCheckBox *vertical = nullptr, *reverseX = nullptr, *plot = nullptr, *reverseY = nullptr,
              *slider = nullptr;
    for (TLine* line : sorted) {
        const QString x = line->xFormat ? line->xFormat->name : QString();
        const QString y = line->yFormat ? line->yFormat->name : QString();
        if (debugEnabled)
            debugLog(QStringLiteral("indepFormat->getDataName() = ") + x);
        if (x != lastX) {
            lastX = x;
            radio = new QRadioButton(QStringLiteral("Plot vs. ") + x, selections_);
            radio->setAutoExclusive(false);
            radio->setChecked(x == independentName_);
            place(radio, 0, 0);
            connect(radio, &QRadioButton::clicked, this, [this, radio] { controlClicked(radio, 0); });
            vertical = reverseX = nullptr;
            if (radio->isChecked()) {
                vertical
                    = new QCheckBox(QStringLiteral("Plot ") + x + QStringLiteral(" vertically"), selections_);
                vertical->setChecked(line->swapAxes);
                place(vertical, 60, 1);
                reverseX
                    = new QCheckBox(QStringLiteral("Reverse ") + x + QStringLiteral(" axis"), selections_);
                reverseX->setChecked(line->xOptions & loReversed);
                place(reverseX, 60, 2);
                for (QCheckBox* box : {vertical, reverseX})
                    connect(box, &QCheckBox::clicked, this,
                        [this, box] { controlClicked(box, box->property(kSlotProperty).toInt()); });
            }
            lastY.clear();
            // A line under another independent field has no dependent boxes:
            // the boxes of the field before must not act on it.
            plot = reverseY = slider = nullptr;
        }
        line->setButtonLink(0, radio);
        line->setButtonLink(1, vertical);
        line->setButtonLink(2, reverseX);
        if (y != lastY && radio && radio->isChecked()) {
            lastY = y;
            plot = new QCheckBox(QStringLiteral("Plot ") + y + QStringLiteral(" vs. ") + x, selections_);
            plot->setChecked(line->plotted);
            place(plot, 20, 3);
            reverseY = new QCheckBox(QStringLiteral("Reverse ") + y + QStringLiteral(" axis"), selections_);
            reverseY->setChecked(line->yOptions & loReversed);
            place(reverseY, 80, 4);
            slider = nullptr;
            if (line->sliderFormat) {
                slider = new QCheckBox(
                    QStringLiteral("Plot ") + line->sliderFormat->name + QStringLiteral(" on slider"),
                    selections_);
                slider->setChecked(line->onSlider);
                place(slider, 80, 5);
            }
            for (QCheckBox* box : {plot, reverseY, slider})
                if (box)
                    connect(box, &QCheckBox::clicked, this,
                        [this, box] { controlClicked(box, box->property(kSlotProperty).toInt()); });
        }
        if (tickSet && line->dataSet == tickSet && y == lastY && plot)
            plot->setChecked(true);
        line->setButtonLink(3, plot);
        line->setButtonLink(4, reverseY);
        line->setButtonLink(5, slider);
    }
    selections_->resize(std::max(width + 8, 200), top + 8);
    checkSelections();
}

void TGraphSetupForm::checkSelections()
{
    for (QCheckBox* box : selections_->findChildren<QCheckBox*>())
        controlClicked(box, box->property(kSlotProperty).toInt());
}

void TGraphSetupForm::controlClicked(QWidget* control, int slot)
{
    const auto* button = qobject_cast<QAbstractButton*>(control);
    const bool tick = button && button->isChecked();
    for (TLine* line = findNextByButton(*workingLines_, nullptr, control, slot); line;
         line = findNextByButton(*workingLines_, line, control, slot)) {
        switch (slot) {
        case 0:
            independentName_ = line->xFormat ? line->xFormat->name : QString();
            postUpdateGraphSelections(nullptr);
            return;
        case 1:
            line->swapAxes = tick;
            break;
        case 2:
            line->xOptions = tick ? (line->xOptions | loReversed) : (line->xOptions & ~loReversed);
            break;
        case 3:
            if (auto* w = qobject_cast<QWidget*>(line->getButtonLink(4)))
                w->setEnabled(tick);
            if (auto* w = qobject_cast<QWidget*>(line->getButtonLink(5));
                w && line->sliderFormat && w != control && w != line->getButtonLink(4))
                w->setEnabled(tick && line->sliderFormat->isArray());
            line->plotted = tick;
            break;
        case 4:
            line->yOptions = tick ? (line->yOptions | loReversed) : (line->yOptions & ~loReversed);
            break;
        case 5:
            line->onSlider = tick;
            break;
        default:
            break;
        }
    }
}

void TGraphSetupForm::dataSetTicked()
{
    TDataSet* last = nullptr;
    for (int i = 0; i < dataSetList_->count(); ++i) {
        QListWidgetItem* item = dataSetList_->item(i);
        auto* set = static_cast<TDataSet*>(item->data(Qt::UserRole).value<void*>());
        last = set;
        if (!set || !dataCollection || !dataCollection->contains(set))
            continue;
        const bool ticked = item->checkState() == Qt::Checked;
        if (ticked && !workingSets_->contains(set)) {
            workingSets_->add(set);
            addLines(*workingLines_, set->getLines(), false, false);
        } else if (!ticked && workingSets_->contains(set)) {
            workingSets_->remove(set);
            removeMatching(*workingLines_, set->getLines());
        }
    }
    postUpdateGraphSelections(last);
}

bool TGraphSetupForm::leavePage(int page)
{
    if (page == 0) {
        for (int i = workingLines_->count() - 1; i >= 0; --i) {
            const TLine* line = workingLines_->at(i);
            if (line->plotted && line->xFormat && line->xFormat->name == independentName_) {
                checkSelections();
                return true;
            }
        }
        showMessage(QStringLiteral("Please select at least one set of dependent and independent axes."),
            QStringLiteral("Lumora"), MessageIcon::None);
        return false;
    }
    if (page == 1)
        saveAxisPage();
    else if (page == 2)
        saveSeriesPage();
    return true;
}

void TGraphSetupForm::pageChanged(int page)
{
    if (changingPage_)
        return;
    if (!leavePage(currentPage_)) {
        changingPage_ = true;
        pages_->setCurrentIndex(currentPage_);
        changingPage_ = false;
        return;
    }
    currentPage_ = page;
    fillPage(page);
}

bool TGraphSetupForm::isPageLine(const TLine* line) const
{
    return line && line->plotted && line->xFormat && line->xFormat->name == independentName_;
}

void TGraphSetupForm::fillPage(int page)
{
    if (page != 1 && page != 2)
        return;
    QListWidget* list = page == 1 ? axisList_ : seriesList_;
    int& index = page == 1 ? selectedAxis_ : selectedSeries_;
    changingPage_ = true;
    list->clear();
    for (int i = 0; i < workingLines_->count(); ++i) {
        const TLine* line = workingLines_->at(i);
        if (!isPageLine(line))
            continue;
        if (page == 1) {
            for (const TDataFormat* field : {line->xFormat, line->yFormat}) {
                const QString entry = axisEntry(field);
                if (list->findItems(entry, Qt::MatchFixedString).isEmpty())
                    list->addItem(entry);
            }
        } else {
            list->addItem(seriesEntry(*line));
        }
    }
    if (index >= list->count())
        index = list->count() - 1;
    if (index < 0 && list->count() > 0)
        index = 0;
    list->setCurrentRow(index);
    changingPage_ = false;
    if (page == 1)
        loadAxisPage();
    else
        loadSeriesPage();
}

void TGraphSetupForm::showAxisPage(const QString& entry)
{
    showPage(1, entry);
}

void TGraphSetupForm::showSeriesPage(const QString& entry)
{
    showPage(2, entry);
}

void TGraphSetupForm::showPage(int page, const QString& entry)
{
    QListWidget* list = page == 1 ? axisList_ : seriesList_;
    int& index = page == 1 ? selectedAxis_ : selectedSeries_;
    changingPage_ = true;
    pages_->setCurrentIndex(page);
    currentPage_ = page;
    changingPage_ = false;
    fillPage(page);
    const QList<QListWidgetItem*> found = list->findItems(entry, Qt::MatchFixedString);
    index = found.isEmpty() ? -1 : list->row(found.first());
    changingPage_ = true;
    list->setCurrentRow(index);
    changingPage_ = false;
    if (page == 1)
        loadAxisPage();
    else
        loadSeriesPage();
}

void TGraphSetupForm::loadAxisPage()
{
    if (selectedAxis_ < 0 || selectedAxis_ >= axisList_->count())
        return;
    const QString entry = axisList_->item(selectedAxis_)->text();
    QString caption, format;
    bool autoCaption = true, autoMin = true, autoMax = true, autoInc = true, autoFormat = true;
    double minimum = 0, maximum = 0, increment = 0;
    bool dateTime = false;
    for (int i = workingLines_->count() - 1; i >= 0; --i) {
        const TLine* line = workingLines_->at(i);
        if (!isPageLine(line))
            continue;
        for (const bool isX : {true, false}) {
            const TDataFormat* field = isX ? line->xFormat : line->yFormat;
            if (axisEntry(field) != entry)
                continue;
            const int32_t options = isX ? line->xOptions : line->yOptions;
            if (!(isX ? line->autoXCaption : line->autoYCaption)) {
                caption = isX ? line->xCaption : line->yCaption;
                autoCaption = false;
            } else if (autoCaption && caption.isEmpty()) {
                caption = entry;
            }
            autoMin = autoMin && (options & loAutoMinimum);
            autoMax = autoMax && (options & loAutoMaximum);
            autoInc = autoInc && (options & loAutoIncrement);
            const double storedMin = isX ? line->xMinimum : line->yMinimum;
            const double storedMax = isX ? line->xMaximum : line->yMaximum;
            const double storedInc = isX ? line->xIncrement : line->yIncrement;
            if (storedMin != 0)
                minimum = storedMin;
            if (storedMax != 0)
                maximum = storedMax;
            if (storedInc != 0)
                increment = storedInc;
            dateTime = field->has(dfDateTime);
            if (isX ? line->autoXFormat : line->autoYFormat) {
                format = dateTime ? defaultTimeLabelFormat() : QStringLiteral("#,##0.###");
            } else {
                autoFormat = false;
                format = isX ? line->xLabelFormat : line->yLabelFormat;
            }
        }
    }
    dateTimeEntry_ = dateTime;
    static const QString dateHelp = QStringLiteral("Date and time codes:\n"
                                                   "d dd\tday, padded day\n"
                                                   "ddd dddd\tshort and long day name\n"
                                                   "m mm\tmonth, padded month\n"
                                                   "mmm mmmm\tshort and long month name\n"
                                                   "yy yyyy\ttwo- and four-digit year\n"
                                                   "h hh n nn\thour, minute\n"
                                                   "s ss z zzz\tsecond, millisecond\n"
                                                   "am/pm a/p\t12-hour clock\n"
                                                   "\"text\"\tliteral text");
    memoFormat_->setPlainText(dateTime ? dateHelp : formatHelpText());
    editCaption_->setText(caption);
    editCaption_->setCursorPosition(0);
    autoCaption_->setChecked(autoCaption);
    editMin_->setText(shortestNumberText(minimum));
    autoMin_->setChecked(autoMin);
    editMax_->setText(shortestNumberText(maximum));
    autoMax_->setChecked(autoMax);
    editInc_->setText(shortestNumberText(increment));
    autoInc_->setChecked(autoInc);
    editFormat_->setText(format);
    editFormat_->setCursorPosition(0);
    autoFormat_->setChecked(autoFormat);
    updateTimeLabels();
}

void TGraphSetupForm::updateTimeLabels()
{
    auto timeOf = [this](const QLineEdit* edit) {
        double value = 0;
        return dateTimeEntry_ && parseNumberText(edit->text(), value) ? dateTimeText(value) : QString();
    };
    labelMinTime_->setText(timeOf(editMin_));
    labelMaxTime_->setText(timeOf(editMax_));
    double inc = 0;
    if (dateTimeEntry_ && parseNumberText(editInc_->text(), inc)) {
        const double days = std::trunc(inc);
        labelIncTime_->setText(QString::number(static_cast<long long>(days)) + QStringLiteral(" days ")
            + formatDateTime(QStringLiteral("hh:nn:ss"), std::abs(inc - days)));
    } else {
        labelIncTime_->clear();
    }
}

void TGraphSetupForm::saveAxisPage()
{
    if (selectedAxis_ < 0 || selectedAxis_ >= axisList_->count())
        return;
    const QString entry = axisList_->item(selectedAxis_)->text();
    for (int i = workingLines_->count() - 1; i >= 0; --i) {
        TLine* line = workingLines_->at(i);
        if (!isPageLine(line))
            continue;
        for (const bool isX : {true, false}) {
            if (axisEntry(isX ? line->xFormat : line->yFormat) != entry)
                continue;
            int32_t& options = isX ? line->xOptions : line->yOptions;
            (isX ? line->autoXCaption : line->autoYCaption) = autoCaption_->isChecked();
            (isX ? line->xCaption : line->yCaption) = editCaption_->text();
            auto setBit
                = [&options](int32_t bit, bool on) { options = on ? (options | bit) : (options & ~bit); };
            setBit(loAutoMinimum, autoMin_->isChecked());
            setBit(loAutoMaximum, autoMax_->isChecked());
            setBit(loAutoIncrement, autoInc_->isChecked());
            parseNumberText(editMin_->text(), isX ? line->xMinimum : line->yMinimum);
            parseNumberText(editMax_->text(), isX ? line->xMaximum : line->yMaximum);
            parseNumberText(editInc_->text(), isX ? line->xIncrement : line->yIncrement);
            (isX ? line->autoXFormat : line->autoYFormat) = autoFormat_->isChecked();
            (isX ? line->xLabelFormat : line->yLabelFormat) = editFormat_->text();
        }
    }
}

void TGraphSetupForm::loadSeriesPage()
{
    if (selectedSeries_ < 0 || selectedSeries_ >= seriesList_->count())
        return;
    const QString entry = seriesList_->item(selectedSeries_)->text();
    for (int i = workingLines_->count() - 1; i >= 0; --i) {
        const TLine* line = workingLines_->at(i);
        if (!isPageLine(line) || seriesEntry(*line) != entry)
            continue;
        showLines_->setChecked(line->seriesKind == skLineAndSymbols || line->seriesKind == skLineOnly);
        lineWidth_->setText(QString::number(line->lineWidth));
        selectColor(lineColor_, line->lineColor);
        if (debugEnabled)
            debugLog(QStringLiteral("line->getLinePenColor()=")
                + QStringLiteral("%1").arg(line->getLinePenColor(), 8, 16, QLatin1Char('0')).toUpper());
        showPoints_->setChecked(line->seriesKind == skLineAndSymbols || line->seriesKind == skSymbolsOnly);
        symbol_->setCurrentIndex(std::clamp(line->symbolStyle, 0, 7));
        symbolWidth_->setText(QString::number(line->symbolWidth));
        symbolHeight_->setText(QString::number(line->symbolHeight));
        selectColor(symbolColor_, line->symbolColor);
        outlineWidth_->setText(QString::number(line->outlineWidth));
        selectColor(outlineColor_, line->outlineColor);
    }
    if (!showLines_->isChecked() && !showPoints_->isChecked())
        showLines_->setChecked(true);
    updateSymbolEnabling();
}

void TGraphSetupForm::saveSeriesPage()
{
    if (selectedSeries_ < 0 || selectedSeries_ >= seriesList_->count())
        return;
    const QString entry = seriesList_->item(selectedSeries_)->text();
    for (int i = workingLines_->count() - 1; i >= 0; --i) {
        TLine* line = workingLines_->at(i);
        if (!isPageLine(line) || seriesEntry(*line) != entry)
            continue;
        const bool lines = showLines_->isChecked(), points = showPoints_->isChecked();
        if (lines && points)
            line->seriesKind = skLineAndSymbols;
        else if (lines)
            line->seriesKind = skLineOnly;
        else if (points)
            line->seriesKind = skSymbolsOnly;
        readInt(lineWidth_, line->lineWidth);
        line->lineColor = selectedColor(lineColor_);
        line->symbolStyle = symbol_->currentIndex();
        readInt(symbolWidth_, line->symbolWidth);
        readInt(symbolHeight_, line->symbolHeight);
        readInt(outlineWidth_, line->outlineWidth);
        line->symbolColor = selectedColor(symbolColor_);
        line->outlineColor = selectedColor(outlineColor_);
    }
}

void TGraphSetupForm::updateSymbolEnabling()
{
    const bool lines = showLines_->isChecked(), points = showPoints_->isChecked();
    const int symbol = symbol_->currentIndex();
    const bool filled = symbol < ssCross || symbol > ssStar;
    const bool usesLinePen = lines && !filled;
    for (QWidget* w : std::initializer_list<QWidget*>{symbol_, labelSymbol_, symbolWidth_, symbolHeight_})
        w->setEnabled(points);
    for (QWidget* w : std::initializer_list<QWidget*>{lineWidth_, lineColor_, labelLineColor_})
        w->setEnabled(lines);
    for (QWidget* w : std::initializer_list<QWidget*>{symbolColor_, labelSymbolColor_})
        w->setEnabled(points && filled);
    for (QWidget* w : std::initializer_list<QWidget*>{outlineWidth_, outlineColor_, labelOutlineColor_})
        w->setEnabled(points && !usesLinePen);
    useLineColor_->setVisible(points && usesLinePen);
}

bool TGraphSetupForm::accept_()
{
    if (!leavePage(currentPage_))
        return false;
    if (!graph_) {
        cancel_();
        return false;
    }
    graph_->setName(graphName_->text());
    for (int i = workingLines_->count() - 1; i >= 0; --i) {
        TLine* line = workingLines_->at(i);
        if (!line->plotted || !line->xFormat || line->xFormat->name != independentName_)
            removeLine(*workingLines_, line);
    }
    setAllPlotted(*workingLines_, false);
    TLineCollection* lines = graph_->getGraphLineCollection();
    if (debugEnabled)
        debugLog(
            QStringLiteral("graph->getGraphLineCollection()->Count = ") + QString::number(lines->count()));
    lines->deleteAll();
    addLines(*lines, workingLines_.get(), false, true);
    destroyButtonLinks(*workingLines_);
    workingLines_->clear();
    TDataCollection* shown = graph_->getDataSets();
    for (int i = shown->count() - 1; i >= 0; --i)
        if (TDataSet* set = shown->at(i); set && !workingSets_->contains(set))
            set->removeGraph(graph_);
    const QList<TDataSet*> wanted(workingSets_->begin(), workingSets_->end());
    for (TDataSet* set : wanted)
        if (!shown->contains(set))
            set->addGraph(graph_);
    graph_->replotAll();
    workingSets_->clear();
    graph_ = nullptr;
    done(QDialog::Accepted);
    return true;
}

void TGraphSetupForm::cancel_()
{
    clearWorkingLists();
    graph_ = nullptr;
    done(QDialog::Rejected);
}

void TGraphSetupForm::reject()
{
    cancel_();
}

void TGraphSetupForm::closeEvent(QCloseEvent* event)
{
    clearWorkingLists();
    graph_ = nullptr;
    QDialog::closeEvent(event);
}

} // namespace lumora
