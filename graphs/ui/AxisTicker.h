// Axis labels in the program's own formats: number pictures ("#,###0.###")
// and date-time codes, through the text-format layer, with a fixed label step
// when the user set one.
#pragma once

#include <qcustomplot.h>

#include <QString>

namespace lumora {

class TAxisTicker : public QCPAxisTicker {
public:
    void setFormat(const QString& format, bool dateTime)
    {
        format_ = format;
        dateTime_ = dateTime;
    }
    const QString& format() const { return format_; }
    bool isDateTime() const { return dateTime_; }
    void setFixedStep(double step) { fixedStep_ = step; } // 0: the ticker chooses
    double fixedStep() const { return fixedStep_; }
    // The step the ticker uses for a range (what "automatic increment" shows).
    double stepFor(const QCPRange& range) { return getTickStep(range); }

protected:
    double getTickStep(const QCPRange& range) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override;

private:
    QString format_ = QStringLiteral("#,###0.###");
    bool dateTime_ = false;
    double fixedStep_ = 0;
};

} // namespace lumora
