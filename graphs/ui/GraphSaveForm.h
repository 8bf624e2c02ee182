// "Select Graphic Format & Options": the format and its options, then a file
// name; the chart is written by the graph export.
#pragma once

#include "graphs/ui/GraphExport.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QCustomPlot;
class QGroupBox;
class QRadioButton;

namespace lumora {

class TGraphSaveForm : public QDialog {
    Q_OBJECT
public:
    explicit TGraphSaveForm(QWidget* parent = nullptr);
    static TGraphSaveForm& instance(); // the one dialog all graph windows share

    // Loads the window's options, asks, writes. Nothing is written when the
    // user cancels either dialog or the overwrite question.
    void saveGraphAsImage(QCustomPlot* chart, GraphExportOptions& options, QWidget* owner);

    void loadOptions(const GraphExportOptions& options);
    void storeOptions(GraphExportOptions& options) const;
    GraphFormat format() const;
    void setFormat(GraphFormat format);
    // The file dialog's filters and the default extension of a format's filter.
    static QStringList filters(GraphFormat format);
    static QString extension(GraphFormat format, int filterIndex = 0);
    // The name the file dialog offers: the one used last, under the
    // format's extension; empty before the first save.
    QString proposedName(GraphFormat format) const;

    QGroupBox* bitmapOptions() const { return bitmap_; }
    QGroupBox* gifOptions() const { return gif_; }
    QComboBox* jpegQualityBox() const { return jpegQuality_; }

    static inline bool runModal = true; // tests drive the dialog without its loop

private:
    void formatClicked();

    QButtonGroup* formats_ = nullptr;
    QGroupBox *bitmap_ = nullptr, *jpeg_ = nullptr, *png_ = nullptr, *gif_ = nullptr;
    QComboBox *bmpColors_ = nullptr, *jpegQuality_ = nullptr, *pngCompression_ = nullptr,
              *gifDither_ = nullptr, *gifReduction_ = nullptr;
    QCheckBox *bmpMonochrome_ = nullptr, *jpegGreyscale_ = nullptr;
    QRadioButton *gifLzw_ = nullptr, *gifRle_ = nullptr;
    QString lastFileName_;
};

} // namespace lumora
