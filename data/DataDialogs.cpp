/*
 * Runs the shared save and open dialogs and remembers their last folder. Each `execute` hands the
 * dialog to an installed presenter if there is one; otherwise it builds a `FileDialogRequest` for
 * the dialogs layer and takes the chosen names only when some were chosen. `loadInitialDir` and
 * `saveInitialDir` read and write the folder in the settings section named by `componentName`.
 * Changing the delimiter or the column count marks the desktop modified.
 */
#include "data/DataDialogs.h"

#include "base/Global.h"
#include "platform/Dialogs.h"
#include "platform/RegDef.h"

#include <QFileInfo>

namespace lumora {

namespace {

// These are file-level, so one installed presenter serves every save (or open) dialog in the
// program.
TDataSaveDialog::Presenter savePresenter;
TDataOpenDialog::Presenter openPresenter;

// The last folder lives in the settings section named after the dialog.
QString readInitialDir(const QString& componentName, const QString& current)
{
    return regReadString(componentName, QStringLiteral("InitialDir"), current);
}

void writeInitialDir(const QString& componentName, const QString& chosenFile)
{
    // An empty name means nothing was chosen, and a name without a slash has no folder part, so
    // the stored folder stays as it was.
    if (chosenFile.isEmpty() || !chosenFile.contains(QLatin1Char('/')))
        return;
    regWriteString(
        componentName, QStringLiteral("InitialDir"), addTrailingBackslash(QFileInfo(chosenFile).path()));
}

} // namespace

QStringList dataDialogFilters(const QString& filter)
{
    // "Caption|*.a;*.b" pairs become "Caption (*.a *.b)".
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Captions and patterns alternate, and a trailing caption with no pattern is dropped. For
    // example, "Raw & Data Files (*.raw,*.dat.*.dtt)|*.raw;*.dat;*.dtt" gives "Raw & Data Files
    // (*.raw *.dat *.dtt)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString caption = parts.at(i);
        const qsizetype paren = caption.indexOf(QLatin1Char('('));
        // Only text before a '(' at position 1 or later is kept, so a caption that starts with '('
        // stays whole.
        if (paren > 0)
            caption = caption.left(paren).trimmed();
        filters << caption + QStringLiteral(" (")
                + QString(parts.at(i + 1)).replace(QLatin1Char(';'), QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

// --- Save dialog -----------------------------------------------------------------

void TDataSaveDialog::setPresenter(Presenter presenter)
{
    savePresenter = std::move(presenter);
}

bool TDataSaveDialog::execute()
{
    if (savePresenter)
        return savePresenter(*this);
    FileDialogRequest request;
    request.caption = title;
    request.initialDir = initialDir_;
    request.fileName = fileName_;
    request.filters = dataDialogFilters(filter);
    const QString chosen = dialogs().saveFile(request);
    // On cancel, fileName_ keeps the name set before the dialog was shown.
    if (chosen.isEmpty())
        return false;
    fileName_ = chosen;
    return true;
}

void TDataSaveDialog::loadInitialDir()
{
    initialDir_ = readInitialDir(componentName, initialDir_);
}

void TDataSaveDialog::saveInitialDir() const
{
    writeInitialDir(componentName, fileName_);
}

void TDataSaveDialog::setDelimiter(char delimiter)
{
    // The comparison uses the delimiter as passed. So ';' against a stored ',' marks the desktop
    // modified even though ';' is then stored as ','.
    if (delimiter != delimiter_)
        desktopModified = true;
    comma_ = delimiter != ' ' && delimiter != '\t';
    space_ = delimiter == ' ';
    tab_ = delimiter == '\t';
    delimiter_ = comma_ ? ',' : space_ ? ' ' : '\t';
}

void TDataSaveDialog::setMaxColumns(int columns)
{
    if (columns != maxColumns_)
        desktopModified = true;
    maxColumns_ = columns;
}

void TDataSaveDialog::takeChoices(
    bool normal, bool transposed, bool raw, bool comma, bool space, bool tab, const QString& columnsText)
{
    normal_ = normal;
    transposed_ = transposed;
    raw_ = raw;
    comma_ = comma;
    space_ = space;
    tab_ = tab;
    // setDelimiter recomputes the three flags, with comma winning over space and space over tab.
    // For example, space and tab both true give ' ' and clear tab_.
    setDelimiter(comma ? ',' : space ? ' ' : '\t');
    bool isNumber = false;
    const int columns = columnsText.trimmed().toInt(&isNumber);
    // The text is trimmed before it is parsed, so " 12 " gives 12, while "" or "abc" gives 255.
    setMaxColumns(isNumber ? columns : 255);
}

// --- Open dialog -----------------------------------------------------------------

void TDataOpenDialog::setPresenter(Presenter presenter)
{
    openPresenter = std::move(presenter);
}

bool TDataOpenDialog::execute()
{
    if (openPresenter)
        return openPresenter(*this);
    FileDialogRequest request;
    request.caption = title;
    request.initialDir = initialDir_;
    request.filters = dataDialogFilters(filter_);
    request.multiple = true;
    const QStringList chosen = dialogs().openFiles(request);
    if (chosen.isEmpty())
        return false;
    fileNames_ = chosen;
    return true;
}

void TDataOpenDialog::loadInitialDir()
{
    initialDir_ = readInitialDir(componentName, initialDir_);
}

void TDataOpenDialog::saveInitialDir() const
{
    // Only the folder of the first chosen file is stored.
    writeInitialDir(componentName, fileName());
}

TDataSaveDialog& dataSaveDialog()
{
    // Built on the first call, this one instance is returned every time after, so its choices
    // carry over from one save to the next.
    static TDataSaveDialog dialog;
    return dialog;
}

TDataOpenDialog& dataOpenDialog()
{
    static TDataOpenDialog dialog;
    return dialog;
}

} // namespace lumora
