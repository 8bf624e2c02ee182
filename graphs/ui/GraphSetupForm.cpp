#include "graphs/ui/GraphSetupForm.h"

#include "base/Global.h"
#include "data/LineClasses.h"
#include "graphs/GraphAxes.h"
#include "graphs/GraphClasses.h"
#include "platform/Dialogs.h"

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
#include <utility>

namespace lumora {

namespace {

const char* kSlotProperty = "lumoraSlot";

} // namespace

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
    const QString& caption, int& selected, void (TGraphSetupForm::*save)(), void (TGraphSetupForm::*load)(),
    bool (TGraphSetupForm::*check)())
{
    page->addWidget(list);
    page->addWidget(panel);
    page->setStretchFactor(1, 1);
    page->setSizes(sizes);
    pages_->addTab(page, caption);
    connect(list, &QListWidget::currentRowChanged, this, [this, list, &selected, save, load, check](int row) {
        if (changingPage_ || row == selected)
            return;
        if (check && !(this->*check)()) {
            // The entry shown keeps its edits until they are right.
            const QSignalBlocker block(list);
            list->setCurrentRow(selected);
            return;
        }
        (this->*save)();
        selected = row;
        (this->*load)();
    });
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
    if (page == 1) {
        saveAxisPage();
    } else if (page == 2) {
        if (!checkSeriesPage())
            return false;
        saveSeriesPage();
    }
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

bool TGraphSetupForm::accept_()
{
    if (!leavePage(currentPage_))
        return false;
    if (!graph_) {
        cancel_();
        return false;
    }
    graph_->setName(graphName_->text());
    // The sets unticked leave first, each through its own gate. One whose
    // unsaved records the user did not let go (the save was cancelled or
    // failed) stays in the graph, drawn as it was, and the dialog shows it
    // ticked when it opens again.
    const TIconGuard<TGraph> graph(graph_);
    // The questions below serve events: a set ticked here may go meanwhile
    // (its graph window closed, a file's set with it), and the lines listed
    // here, its own, with it. Which set each line draws is noted first.
    QList<std::pair<TLine*, TDataSet*>> lineSets;
    for (int i = 0; i < workingLines_->count(); ++i)
        lineSets.append({workingLines_->at(i), workingLines_->at(i)->dataSet});
    TDataCollection* shown = graph_->getDataSets();
    QList<TDataSet*> leaving;
    for (TDataSet* set : *shown)
        if (set && !workingSets_->contains(set))
            leaving.append(set);
    // What went with its set is left out of the lists unread: the lines by
    // address, as they went with it.
    const auto leaveOutWhatWent = [this, &lineSets] {
        const auto gone
            = [](const TDataSet* set) { return dataCollection && !dataCollection->contains(set); };
        for (const auto& [line, set] : std::as_const(lineSets))
            if (gone(set))
                workingLines_->remove(line);
        const QList<TDataSet*> ticked(workingSets_->begin(), workingSets_->end());
        for (TDataSet* set : ticked)
            if (gone(set))
                workingSets_->remove(set);
    };
    for (auto it = leaving.crbegin(); it != leaving.crend(); ++it) {
        if (shown->contains(*it)) // a question serves events: it may have gone meanwhile
            (*it)->removeGraph(graph_);
        if (!graph) { // the graph went while the user was asked, and its sets may have gone with it
            leaveOutWhatWent();
            cancel_();
            return true;
        }
    }
    leaveOutWhatWent();
    QList<TDataSet*> kept;
    for (TDataSet* set : std::as_const(leaving))
        if (shown->contains(set))
            kept.append(set);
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
    for (int i = lines->count() - 1; i >= 0; --i)
        if (TLine* line = lines->at(i); !kept.contains(line->dataSet)) {
            lines->removeAt(i);
            delete line;
        }
    addLines(*lines, workingLines_.get(), false, true);
    destroyButtonLinks(*workingLines_);
    workingLines_->clear();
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
