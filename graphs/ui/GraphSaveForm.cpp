/*
 * Asks for an image format and its options, then a file name, and passes the chart to exportChart.
 * Each format's radio button carries its row in kFormats as its id, so the checked id converts
 * straight to GraphFormat, and formatClicked shows only the chosen format's options box.
 * saveGraphAsImage drives a run in this order: loadOptions fills the widgets from the caller's
 * options, the dialog runs, a loop settles the file name, and storeOptions writes the widgets back
 * before the export. The shared instance keeps the last saved path and offers it on the next save,
 * under the new format's extension.
 */
#include "graphs/ui/GraphSaveForm.h"

#include "platform/Dialogs.h"

#include <qcustomplot.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace lumora {

namespace {

// What the dialog and the file dialog show of each format, in the order of
// GraphFormat: its name, then its file filters, each with its extension (a
// bitmap may be saved under an icon's name too).
struct FileFilter {
    const char* filter = nullptr;
    const char* extension = nullptr;
};
struct FormatTexts {
    const char* name;
    FileFilter filters[2]; // an empty second one for most formats
};
// textsOf indexes this table by the enum's integer value, and each row's position becomes its
// radio button's id, so the rows must stay in GraphFormat order.
const FormatTexts kFormats[] = {
    {"Metafile", {{"Metafiles(*.wmf)", "wmf"}}},
    {"Enhanced Metafile", {{"Enhanced Metafiles (*.emf)", "emf"}}},
    {"Bitmap", {{"Bitmaps (*.bmp)", "bmp"}, {"Icons (*.ico)", "ico"}}},
    {"JPEG", {{"JPEGs (*.jpg *.jpeg)", "jpg"}}},
    {"PNG", {{"PNGs (*.png)", "png"}}},
    {"GIF", {{"GIFs (*.gif)", "gif"}}},
    {"PCX", {{"PCXs (*.pcx)", "pcx"}}},
};

const FormatTexts& textsOf(GraphFormat format)
{
    return kFormats[static_cast<int>(format)];
}

} // namespace

// Built on the first call, without a parent, and never deleted, so the chosen format, the option
// widgets and the last file name carry over between graph windows.
TGraphSaveForm& TGraphSaveForm::instance()
{
    static TGraphSaveForm* form = new TGraphSaveForm;
    return *form;
}

TGraphSaveForm::TGraphSaveForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Select Graphic Format & Options"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* formatBox = new QGroupBox(QStringLiteral("Format"), this);
    auto* formatLayout = new QVBoxLayout(formatBox);
    formats_ = new QButtonGroup(this);
    // The loop index is both the button id and the kFormats row, which is what lets format() cast
    // checkedId back to GraphFormat.
    for (int i = 0; i < static_cast<int>(std::size(kFormats)); ++i) {
        auto* button = new QRadioButton(QString::fromLatin1(kFormats[i].name), formatBox);
        formats_->addButton(button, i);
        formatLayout->addWidget(button);
    }
    formats_->button(static_cast<int>(GraphFormat::Bitmap))->setChecked(true);
    top->addWidget(formatBox);

    auto* options = new QWidget(this);
    auto* stack = new QVBoxLayout(options);
    stack->setContentsMargins(0, 0, 0, 0);
    bitmap_ = new QGroupBox(QStringLiteral("Bitmap Options"), options);
    {
        auto* f = new QFormLayout(bitmap_);
        bmpColors_ = new QComboBox(bitmap_);
        bmpColors_->addItems({"Default", "2 (1 bit)", "16 (4 bit)", "256 (8 bit)", "32K (15 bit)",
            "64K (16 bit)", "16M (24 bit)", "16M (32 bit)"});
        f->addRow(QStringLiteral("Colors:"), bmpColors_);
        bmpMonochrome_ = new QCheckBox(QStringLiteral("Monochrome"), bitmap_);
        f->addRow(bmpMonochrome_);
    }
    jpeg_ = new QGroupBox(QStringLiteral("JPEG Options"), options);
    {
        auto* f = new QFormLayout(jpeg_);
        jpegQuality_ = new QComboBox(jpeg_);
        jpegQuality_->addItem(QStringLiteral("1"));
        for (int q = 5; q <= 100; q += 5)
            jpegQuality_->addItem(QString::number(q));
        f->addRow(QStringLiteral("% Quality:"), jpegQuality_);
        jpegGreyscale_ = new QCheckBox(QStringLiteral("Greyscale"), jpeg_);
        f->addRow(jpegGreyscale_);
    }
    png_ = new QGroupBox(QStringLiteral("PNG Options"), options);
    {
        auto* f = new QFormLayout(png_);
        pngCompression_ = new QComboBox(png_);
        for (int level = 0; level <= 9; ++level)
            pngCompression_->addItem(QString::number(level));
        f->addRow(QStringLiteral("Compression Level:"), pngCompression_);
    }
    gif_ = new QGroupBox(QStringLiteral("GIF Options"), options);
    {
        auto* f = new QFormLayout(gif_);
        gifDither_ = new QComboBox(gif_);
        gifDither_->addItems(
            {"Nearest", "Floyd Steinberg", "Stucki", "Sierra", "JaJuNl", "Steve Arche", "Burkes"});
        f->addRow(QStringLiteral("Dither:"), gifDither_);
        gifReduction_ = new QComboBox(gif_);
        gifReduction_->addItems({"None", "Windows 20", "Windows 256", "Windows Grey", "Monochrome",
            "Gray Scale", "Netscape", "Quantize"});
        f->addRow(QStringLiteral("Reduction:"), gifReduction_);
        gifLzw_ = new QRadioButton(QStringLiteral("Use LZW Compression"), gif_);
        gifRle_ = new QRadioButton(QStringLiteral("Use RLE Compression"), gif_);
        gifLzw_->setChecked(true);
        f->addRow(gifLzw_);
        f->addRow(gifRle_);
    }
    // All four boxes share one column and formatClicked hides all but the chosen format's; a
    // format with no options box shows none, leaving only the stretch.
    for (QGroupBox* box : {bitmap_, jpeg_, png_, gif_})
        stack->addWidget(box);
    stack->addStretch(1);
    options->setMinimumWidth(300);
    top->addWidget(options, 1);
    layout->addLayout(top);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(formats_, &QButtonGroup::idClicked, this, &TGraphSaveForm::formatClicked);
    // Run once here so that, with Bitmap ticked by default, only the Bitmap box is visible when
    // the dialog first opens.
    formatClicked();
}

GraphFormat TGraphSaveForm::format() const
{
    return static_cast<GraphFormat>(formats_->checkedId());
}

void TGraphSaveForm::setFormat(GraphFormat format)
{
    // setChecked does not emit idClicked, so the option boxes are updated by an explicit call.
    formats_->button(static_cast<int>(format))->setChecked(true);
    formatClicked();
}

void TGraphSaveForm::formatClicked()
{
    const GraphFormat chosen = format();
    bitmap_->setVisible(chosen == GraphFormat::Bitmap);
    jpeg_->setVisible(chosen == GraphFormat::Jpeg);
    png_->setVisible(chosen == GraphFormat::Png);
    gif_->setVisible(chosen == GraphFormat::Gif);
}

void TGraphSaveForm::loadOptions(const GraphExportOptions& o)
{
    // A colour index outside the list falls back to entry 0, Default.
    bmpColors_->setCurrentIndex(o.bmpColors >= 0 && o.bmpColors < bmpColors_->count() ? o.bmpColors : 0);
    bmpMonochrome_->setChecked(o.bmpMonochrome);
    // The list reads 1, 5, 10, … 100, so entry i shows i*5 except the first; dividing by 5 picks
    // the entry at or below the value: 75 gives index 15 ("75"), 7 gives index 1 ("5"), 3 gives
    // index 0 ("1"), and above 100 gives index 20.
    jpegQuality_->setCurrentIndex(std::clamp(o.jpegQuality / 5, 0, 20));
    jpegGreyscale_->setChecked(o.jpegGreyscale);
    // The list holds levels 0 to 9 in order, so the index is the level itself.
    pngCompression_->setCurrentIndex(std::clamp(o.pngCompression, 0, 9));
    gifDither_->setCurrentIndex(std::clamp(o.gifDither, 0, gifDither_->count() - 1));
    gifReduction_->setCurrentIndex(std::clamp(o.gifReduction, 0, gifReduction_->count() - 1));
    gifLzw_->setChecked(o.gifCompression == 0);
    gifRle_->setChecked(o.gifCompression == 1);
}

void TGraphSaveForm::storeOptions(GraphExportOptions& o) const
{
    o.bmpColors = bmpColors_->currentIndex();
    o.bmpMonochrome = bmpMonochrome_->isChecked();
    // The first entry reads 1: quality never drops to 0.
    o.jpegQuality = std::clamp(jpegQuality_->currentIndex() * 5, 1, 100);
    o.jpegGreyscale = jpegGreyscale_->isChecked();
    o.pngCompression = pngCompression_->currentIndex();
    o.gifDither = gifDither_->currentIndex();
    o.gifReduction = gifReduction_->currentIndex();
    o.gifCompression = gifLzw_->isChecked() ? 0 : 1;
}

QStringList TGraphSaveForm::filters(GraphFormat format)
{
    QStringList list;
    // Only filled filter rows are listed, and a catch-all entry always closes the list; for Bitmap
    // that gives Bitmaps, Icons, All.
    for (const FileFilter& f : textsOf(format).filters)
        if (f.filter)
            list << QString::fromLatin1(f.filter);
    list << QStringLiteral("All (*)");
    return list;
}

QString TGraphSaveForm::extension(GraphFormat format, int filterIndex)
{
    const auto& filters = textsOf(format).filters;
    // An index outside the format's rows, or one on an empty second row, falls back to the first
    // extension: for Bitmap, index 1 gives ico and index 2 (All) gives bmp; for PNG, index 1 gives
    // png.
    const bool known = filterIndex >= 0 && filterIndex < static_cast<int>(std::size(filters))
        && filters[static_cast<size_t>(filterIndex)].filter;
    return QString::fromLatin1(filters[known ? static_cast<size_t>(filterIndex) : 0].extension);
}

QString TGraphSaveForm::proposedName(GraphFormat format) const
{
    if (lastFileName_.isEmpty())
        return {};
    const QFileInfo last(lastFileName_);
    // A name that already ends in any of the format's extensions, in any letter case, is kept as
    // it stands, so plot.ICO stays unchanged when saving a Bitmap.
    for (const FileFilter& f : textsOf(format).filters)
        if (f.extension && last.suffix().compare(QLatin1String(f.extension), Qt::CaseInsensitive) == 0)
            return lastFileName_;
    // The name used last, under the extension of the format chosen now.
    const QString base
        = last.suffix().isEmpty() ? lastFileName_ : last.path() + QLatin1Char('/') + last.completeBaseName();
    // completeBaseName drops only the last suffix, so /x/run.2.bmp saved as JPEG becomes
    // /x/run.2.jpg; a name with no suffix just gains .jpg.
    return base + QLatin1Char('.') + extension(format);
}

void TGraphSaveForm::saveGraphAsImage(QCustomPlot* chart, GraphExportOptions& options, QWidget* owner)
{
    loadOptions(options);
    // Centres the dialog over the calling window, because the shared instance is built without a
    // parent.
    if (owner)
        move(owner->geometry().center() - rect().center());
    // When runModal is false, the dialog loop is skipped and the widgets' current state counts as
    // the user's choice.
    if (runModal && exec() != QDialog::Accepted)
        return;
    const GraphFormat chosen = format();
    FileDialogRequest request;
    request.caption = QStringLiteral("Save Graph as Image");
    request.filters = filters(chosen);
    request.fileName = proposedName(chosen);
    QString fileName;
    // Repeats until a name is settled: an empty name ends the save, No to the overwrite question
    // asks for a name again, Yes accepts the name and Cancel ends the save.
    for (;;) {
        fileName = dialogs().saveFile(request);
        if (fileName.isEmpty())
            return;
        // A name typed without a suffix gets the extension of the filter at request.filterIndex;
        // for example, plot with the Icons filter becomes plot.ico.
        if (QFileInfo(fileName).suffix().isEmpty())
            fileName += QLatin1Char('.') + extension(chosen, request.filterIndex);
        if (!QFileInfo::exists(fileName))
            break;
        const int answer = dialogs().message(QStringLiteral("The file ")
                + QFileInfo(fileName).absoluteFilePath() + QStringLiteral(" exists. Overwrite?"),
            QStringLiteral("Lumora"), ButtonsYesNoCancel, MessageIcon::Information);
        if (answer == ButtonCancel)
            return;
        if (answer == ButtonYes)
            break;
    }
    // The name is remembered before the export runs, so proposedName offers it next time even if
    // writing fails.
    lastFileName_ = QFileInfo(fileName).absoluteFilePath();
    // Options are written back only here, so a run that is cancelled at any step leaves the
    // caller's options untouched.
    storeOptions(options);
    QString error;
    if (!exportChart(chart, chosen, options, fileName, &error))
        showMessage(
            QStringLiteral("Error: ") + error, QStringLiteral("Save Graph as Image"), MessageIcon::Error);
}

} // namespace lumora
