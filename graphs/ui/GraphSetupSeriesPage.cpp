// The series page of the graph setup dialog: for each series whether lines
// and symbols are drawn, the symbol, the widths and the colours.
#include "graphs/ui/GraphSetupForm.h"

#include "base/Global.h"
#include "data/LineClasses.h"
#include "graphs/GraphAxes.h"
#include "graphs/ui/ColorBox.h"
#include "platform/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>

#include <algorithm>

namespace lumora {

namespace {

bool readInt(const QLineEdit* edit, int32_t& value)
{
    bool ok = false;
    const int parsed = edit->text().trimmed().toInt(&ok);
    if (ok)
        value = parsed;
    return ok;
}
} // namespace

void TGraphSetupForm::buildSeriesPage()
{
    auto* page = new QSplitter(Qt::Horizontal);
    seriesList_ = new QListWidget(page);
    seriesList_->setMinimumWidth(176);
    auto* panel = new QWidget(page);
    auto* form = new QGridLayout(panel);
    showLines_ = new QCheckBox(QStringLiteral("Show Lines between points"), panel);
    lineWidth_ = new QLineEdit(panel);
    lineColor_ = new TColorBox(panel);
    labelLineColor_ = new QLabel(QStringLiteral("Line Color:"), panel);
    showPoints_ = new QCheckBox(QStringLiteral("Draw Symbols at points"), panel);
    symbol_ = new QComboBox(panel);
    symbol_->addItems(
        {"Rectangle", "Circle", "Triangle", "DownTriangle", "Cross", "DiagCross", "Star", "Diamond"});
    labelSymbol_ = new QLabel(QStringLiteral("Symbol:"), panel);
    symbolWidth_ = new QLineEdit(panel);
    symbolHeight_ = new QLineEdit(panel);
    symbolColor_ = new TColorBox(panel);
    labelSymbolColor_ = new QLabel(QStringLiteral("Symbol Color:"), panel);
    outlineWidth_ = new QLineEdit(panel);
    outlineColor_ = new TColorBox(panel);
    labelOutlineColor_ = new QLabel(QStringLiteral("Outline Color:"), panel);
    useLineColor_
        = new QLabel(QStringLiteral("When plotted with lines between points, cross, diagonal cross, and "
                                    "star symbols use line width & color, above."),
            panel);
    useLineColor_->setWordWrap(true);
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
        &TGraphSetupForm::saveSeriesPage, &TGraphSetupForm::loadSeriesPage,
        &TGraphSetupForm::checkSeriesPage);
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
        lineColor_->setColor(line->lineColor);
        if (debugEnabled)
            debugLog(QStringLiteral("line->getLinePenColor()=")
                + QStringLiteral("%1").arg(line->getLinePenColor(), 8, 16, QLatin1Char('0')).toUpper());
        showPoints_->setChecked(line->seriesKind == skLineAndSymbols || line->seriesKind == skSymbolsOnly);
        symbol_->setCurrentIndex(std::clamp(line->symbolStyle, 0, 7));
        symbolWidth_->setText(QString::number(line->symbolWidth));
        symbolHeight_->setText(QString::number(line->symbolHeight));
        symbolColor_->setColor(line->symbolColor);
        outlineWidth_->setText(QString::number(line->outlineWidth));
        outlineColor_->setColor(line->outlineColor);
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
        line->lineColor = lineColor_->color();
        line->symbolStyle = symbol_->currentIndex();
        readInt(symbolWidth_, line->symbolWidth);
        readInt(symbolHeight_, line->symbolHeight);
        readInt(outlineWidth_, line->outlineWidth);
        line->symbolColor = symbolColor_->color();
        line->outlineColor = outlineColor_->color();
        boundDrawingStyle(*line);
    }
}

bool TGraphSetupForm::checkSeriesPage()
{
    struct Size {
        QLineEdit* edit;
        const char* caption;
        int32_t maximum;
    };
    for (const Size& size :
        {Size{lineWidth_, "Line Width", maxPenWidth}, Size{symbolWidth_, "Symbol Width", maxSymbolSize},
            Size{symbolHeight_, "Symbol Height", maxSymbolSize},
            Size{outlineWidth_, "Outline Width", maxPenWidth}}) {
        bool ok = false;
        const int value = size.edit->text().trimmed().toInt(&ok);
        // A control the page does not offer now is bounded when stored.
        if (!ok || !size.edit->isEnabled() || (value >= 1 && value <= size.maximum))
            continue;
        showMessage(
            QStringLiteral("%1 must be from 1 to %2.").arg(QLatin1String(size.caption)).arg(size.maximum),
            QStringLiteral("Lumora"), MessageIcon::Warning);
        size.edit->setFocus();
        size.edit->selectAll();
        return false;
    }
    return true;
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

} // namespace lumora
