// The shared data open and save dialogs: their choices and how they are shown.
//
// Callers prepare a dialog, `execute` it and read its choices afterwards. The
// desktop installs a presenter that shows the Qt form with its option frame
// (data/ui/DataDialogForms.h); without one the file name is asked through the
// dialogs layer and the stored choices stand, which is what tests script.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace lumora {

class TDataSaveDialog {
public:
    static inline const QString title = QStringLiteral("Save Data File");
    static inline const QString filter
        = QStringLiteral("Raw & Data Files (*.raw,*.dat.*.dtt)|*.raw;*.dat;*.dtt");
    static inline const QString componentName = QStringLiteral("DataSaveDialog");

    using Presenter = std::function<bool(TDataSaveDialog&)>; // false when cancelled
    static void setPresenter(Presenter presenter);           // empty: the dialogs layer

    // Shows the dialog; false when cancelled. The choices made in the option
    // frame are kept even when cancelled.
    bool execute();

    const QString& fileName() const { return fileName_; }
    void setFileName(const QString& name) { fileName_ = name; }
    const QString& initialDir() const { return initialDir_; }
    void setInitialDir(const QString& dir) { initialDir_ = dir; }
    void loadInitialDir();
    void saveInitialDir() const; // stores the chosen file's folder, if any

    bool raw() const { return raw_; }
    bool normal() const { return normal_; }
    bool transposed() const { return transposed_; }
    char delimiter() const { return delimiter_; }
    bool comma() const { return comma_; }
    bool space() const { return space_; }
    bool tab() const { return tab_; }
    int maxColumns() const { return maxColumns_; }

    bool rawEnabled() const { return rawEnabled_; }
    bool normalEnabled() const { return normalEnabled_; }
    bool transposedEnabled() const { return transposedEnabled_; }
    void enableRaw(bool enable) { rawEnabled_ = enable; }
    void enableNormal(bool enable) { normalEnabled_ = enable; }
    void enableTransposed(bool enable) { transposedEnabled_ = enable; }

    void setRaw(bool value) { raw_ = value; }
    void setNormal(bool value) { normal_ = value; }
    void setTransposed(bool value) { transposed_ = value; }
    void setComma(bool value) { comma_ = value; }
    void setSpace(bool value) { space_ = value; }
    void setTab(bool value) { tab_ = value; }
    // A new delimiter or column count marks the desktop configuration modified.
    void setDelimiter(char delimiter);
    void setMaxColumns(int columns);

    // What closing the dialog reads back from its option frame. A columns
    // text that is not a number gives 255.
    void takeChoices(
        bool normal, bool transposed, bool raw, bool comma, bool space, bool tab, const QString& columnsText);

private:
    QString fileName_;
    QString initialDir_;
    bool raw_ = false;
    bool normal_ = true;
    bool transposed_ = false;
    char delimiter_ = ',';
    bool comma_ = true;
    bool space_ = false;
    bool tab_ = false;
    int maxColumns_ = 0;
    bool rawEnabled_ = true;
    bool normalEnabled_ = true;
    bool transposedEnabled_ = true;
};

class TDataOpenDialog {
public:
    static inline const QString title = QStringLiteral("Open Data File");
    static inline const QString defaultFilter
        = QStringLiteral("Raw & Data Files (*.raw,*.dat,*.dtt)|*.raw;*.dat;*.dtt");
    static inline const QString componentName = QStringLiteral("DataOpenDialog");

    using Presenter = std::function<bool(TDataOpenDialog&)>;
    static void setPresenter(Presenter presenter);

    bool execute(); // false when cancelled

    const QStringList& fileNames() const { return fileNames_; }
    QString fileName() const { return fileNames_.isEmpty() ? QString() : fileNames_.first(); }
    void setFileNames(const QStringList& names) { fileNames_ = names; }
    const QString& initialDir() const { return initialDir_; }
    void setInitialDir(const QString& dir) { initialDir_ = dir; }
    void loadInitialDir();
    void saveInitialDir() const;
    // "Caption|*.a;*.b" pairs; callers set the file kinds their device reads.
    const QString& filter() const { return filter_; }
    void setFilter(const QString& filter) { filter_ = filter; }

    bool wildCard() const { return wildCard_; }
    void setWildCard(bool value) { wildCard_ = value; }
    bool overlay() const { return overlay_; }
    void setOverlay(bool value) { overlay_ = value; }
    bool overlayEnabled() const { return overlayEnabled_; }
    void enableOverlay(bool enable) { overlayEnabled_ = enable; }

private:
    QStringList fileNames_;
    QString initialDir_;
    QString filter_ = defaultFilter;
    bool wildCard_ = false;
    bool overlay_ = false;
    bool overlayEnabled_ = true;
};

// The two shared instances, made on first use and kept for the program's life.
TDataSaveDialog& dataSaveDialog();
TDataOpenDialog& dataOpenDialog();

// The dialogs' filter in the form the file dialogs take ("Text (*.a *.b)").
QStringList dataDialogFilters(const QString& filter);

} // namespace lumora
