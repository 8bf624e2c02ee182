// The slider's value text over the record slider, wrapped to its width.
// Unlike a word-wrapped QLabel, a new text asks the window for a new layout
// only when it needs another height: while live data arrive the values
// change with every record, and the label alone is redrawn.
#pragma once

#include <QWidget>

namespace lumora {

class TSliderLabel : public QWidget {
    Q_OBJECT
public:
    explicit TSliderLabel(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    int shownHeight_ = -1; // the height the text needs at the label's width
};

} // namespace lumora
