// The axis page of the graph setup dialog: for each axis entry its caption,
// range, label increment and label format, each with an automatic choice.
#include "graphs/ui/GraphSetupForm.h"

#include "base/TimeFormats.h"
#include "data/LineClasses.h"
#include "graphs/GraphAxes.h"
#include "platform/TextFormat.h"

#include <QCheckBox>
#include <QDate>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSplitter>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

// A date-time (days since 30 December 1899) as the system writes a short date
// and a long time; the time carries no zone, for the value has none.
QString systemDateTimeText(double value)
{
    // Values that are not finite, or that lie beyond ±3,000,000 days, give an empty label.
    if (!std::isfinite(value) || std::abs(value) > 3.0e6)
        return {};
    // Flooring keeps the time of day non-negative for dates before the epoch: -0.25 gives day -1
    // (29 December 1899) and a fraction of 0.75, which is 18:00.
    const double days = std::floor(value);
    const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
    // The rounded milliseconds are capped at the last millisecond of the day, so a fraction just
    // under 1 cannot round to 86400000 and wrap to midnight of the same date.
    const auto ms = static_cast<int>(std::min(std::llround((value - days) * 86400000.0), 86399999LL));
    const QLocale system = QLocale::system();
    QString timePattern = system.timeFormat(QLocale::LongFormat);
    // Strips the zone token (a run of t) and the whitespace before it from the locale's long time
    // pattern; for example, "h:mm:ss AP t" leaves "h:mm:ss AP".
    timePattern.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")));
    return system.toString(date, QLocale::ShortFormat) + QLatin1Char(' ')
        + system.toString(QTime(0, 0).addMSecs(ms), timePattern.trimmed());
}

// Date-time values are days with six decimals (under a tenth of a second).
QString valueText(double value, bool dateTime)
{
    // For example, the date-time value 45000.5 shows as 45000.500000.
    return dateTime ? QString::asprintf("%.6f", value) : shortestNumberText(value);
}

} // namespace

// Built once, on the first call, and returned by reference; its tab characters line the example
// columns up against the eight-character tab stop that showFormatHelp sets for number formats.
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

void TGraphSetupForm::buildAxisPage()
{
    auto* page = new QSplitter(Qt::Horizontal);
    axisList_ = new QListWidget(page);
    axisList_->setMinimumWidth(150);
    auto* panel = new QWidget(page);
    auto* grid = new QGridLayout(panel);
    grid->addWidget(new QLabel(QStringLiteral("Auto"), panel), 0, 0);
    // Adds one grid row: the Auto check box in column 0, its edit in column 1 and, when a label
    // pointer is given, a date-time label in column 2; the reference parameters fill the member
    // pointers directly.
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
    // Caption and Format get no time label, because only the three numeric rows can hold date-time
    // values.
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
    // Sets the tab stop to eight widths of x; showFormatHelp resets it whenever the help text
    // changes.
    memoFormat_->setTabStopDistance(
        QFontMetricsF(memoFormat_->font()).horizontalAdvance(QLatin1Char('x')) * 8);
    memoFormat_->setBackgroundRole(QPalette::Window);
    grid->addWidget(memoFormat_, 7, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(7, 1);
    addListPage(page, axisList_, panel, {170, 450}, QStringLiteral("Axis Ranges && Labels"), selectedAxis_,
        &TGraphSetupForm::saveAxisPage, &TGraphSetupForm::loadAxisPage);
    // textEdited fires only when the user types, not on setText, so loadAxisPage can fill the
    // edits without clearing the Auto boxes, while any keystroke clears the matching box.
    connect(editCaption_, &QLineEdit::textEdited, this, [this] { autoCaption_->setChecked(false); });
    connect(editFormat_, &QLineEdit::textEdited, this, [this] { autoFormat_->setChecked(false); });
    // The three numeric edits also refresh their date-time labels as the user types.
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

void TGraphSetupForm::loadAxisPage()
{
    // Nothing happens while no entry is selected or the stored index lies outside the list.
    if (selectedAxis_ < 0 || selectedAxis_ >= axisList_->count())
        return;
    const QString entry = axisList_->item(selectedAxis_)->text();
    QString caption, format;
    bool autoCaption = true, autoMin = true, autoMax = true, autoInc = true, autoFormat = true;
    double minimum = 0, maximum = 0, increment = 0;
    bool dateTime = false;
    // Lines are read from last to first, so when several page lines share this axis entry, values
    // from lower-indexed lines are applied later and win.
    for (int i = workingLines_->count() - 1; i >= 0; --i) {
        const TLine* line = workingLines_->at(i);
        if (!isPageLine(line))
            continue;
        // Both axes of each line are checked, so one entry can gather an x axis from one line and
        // a y axis from another.
        for (const bool isX : {true, false}) {
            const TDataFormat* field = isX ? line->xFormat : line->yFormat;
            if (axisEntry(field) != entry)
                continue;
            const int32_t options = isX ? line->xOptions : line->yOptions;
            // A fixed caption replaces any found so far and turns Auto off; an automatic one fills
            // in the entry's own name only while no fixed caption has been seen, so the
            // lowest-indexed fixed caption wins.
            if (!(isX ? line->autoXCaption : line->autoYCaption)) {
                caption = isX ? line->xCaption : line->yCaption;
                autoCaption = false;
            } else if (autoCaption && caption.isEmpty()) {
                caption = entry;
            }
            // Each Auto box ends up ticked only if every matching axis has that flag set.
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
            // The date-time flag and the format text come from the last matching axis visited,
            // which is the lowest-indexed one, while Auto Format stays ticked only if none of the
            // matches holds a fixed format.
            dateTime = field->has(dfDateTime);
            if (isX ? line->autoXFormat : line->autoYFormat) {
                format = dateTime ? defaultTimeLabelFormat() : QStringLiteral("#,##0.###");
            } else {
                autoFormat = false;
                format = isX ? line->xLabelFormat : line->yLabelFormat;
            }
        }
    }
    // Set before the labels are refreshed, because updateTimeLabels reads it.
    dateTimeEntry_ = dateTime;
    showFormatHelp(dateTime);
    editCaption_->setText(caption);
    // Shows the start of a long text rather than its end.
    editCaption_->setCursorPosition(0);
    autoCaption_->setChecked(autoCaption);
    editMin_->setText(valueText(minimum, dateTime));
    autoMin_->setChecked(autoMin);
    editMax_->setText(valueText(maximum, dateTime));
    autoMax_->setChecked(autoMax);
    editInc_->setText(valueText(increment, dateTime));
    autoInc_->setChecked(autoInc);
    editFormat_->setText(format);
    editFormat_->setCursorPosition(0);
    autoFormat_->setChecked(autoFormat);
    updateTimeLabels();
}

// Date-time codes are the preferences window's help, its codes in a column
// wide enough for the longest; number codes come as a table of their own.
void TGraphSetupForm::showFormatHelp(bool dateTime)
{
    const QFontMetricsF metrics(memoFormat_->font());
    if (dateTime) {
        const QString& text = dateTimeFormatCodes();
        qreal widest = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line.section(QLatin1Char('\t'), 0, 0)));
        // Places the tab stop just past the longest code (each line's text before its first tab)
        // plus two spaces, so the descriptions form one column whatever the font.
        memoFormat_->setTabStopDistance(widest + metrics.horizontalAdvance(QStringLiteral("  ")));
        memoFormat_->setPlainText(text);
    } else {
        memoFormat_->setTabStopDistance(metrics.horizontalAdvance(QLatin1Char('x')) * 8);
        memoFormat_->setPlainText(formatHelpText());
    }
}

void TGraphSetupForm::updateTimeLabels()
{
    // A label stays empty when the entry is not a date-time or its edit does not hold a number.
    auto timeOf = [this](const QLineEdit* edit) {
        double value = 0;
        return dateTimeEntry_ && parseNumberText(edit->text(), value) ? systemDateTimeText(value) : QString();
    };
    labelMinTime_->setText(timeOf(editMin_));
    labelMaxTime_->setText(timeOf(editMax_));
    double inc = 0;
    if (dateTimeEntry_ && parseNumberText(editInc_->text(), inc)) {
        // Splits the increment into whole days and a time of day: 1.5 gives 1 day and 0.5, while
        // -1.25 gives -1 day and 0.25, because the fraction is taken as a magnitude so the time
        // part is never negative.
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
    // Every page line's axis that maps to this entry gets the same page values, so saving spreads
    // one entry's settings to all of its axes.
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
            // Sets or clears one flag in the axis's option word and leaves the other flags as they
            // were.
            auto setBit
                = [&options](int32_t bit, bool on) { options = on ? (options | bit) : (options & ~bit); };
            setBit(loAutoMinimum, autoMin_->isChecked());
            setBit(loAutoMaximum, autoMax_->isChecked());
            setBit(loAutoIncrement, autoInc_->isChecked());
            // parseNumberText writes straight into the line's own minimum, maximum and increment
            // through these references.
            parseNumberText(editMin_->text(), isX ? line->xMinimum : line->yMinimum);
            parseNumberText(editMax_->text(), isX ? line->xMaximum : line->yMaximum);
            parseNumberText(editInc_->text(), isX ? line->xIncrement : line->yIncrement);
            (isX ? line->autoXFormat : line->autoYFormat) = autoFormat_->isChecked();
            (isX ? line->xLabelFormat : line->yLabelFormat) = editFormat_->text();
        }
    }
}

} // namespace lumora
