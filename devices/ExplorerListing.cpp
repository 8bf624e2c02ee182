/*
 * Turns the fields of a parsed listing into the explorer's text and order: names rejoined from the
 * name column, sizes given commas and read back as numbers, a type text when the desktop has none,
 * and a comparison per column that sortEntries runs. receiveTarget checks a name before a received
 * file is written under it. No state is kept between calls.
 */
#include "devices/ExplorerListing.h"

#include "devices/DeviceProcessing.h"
#include "devices/InstrumentDates.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace lumora {

QString instrumentFileName(const QString& nameColumn)
{
    const QString trimmed = nameColumn.trimmed();
    const int blank = static_cast<int>(trimmed.indexOf(QLatin1Char(' ')));
    if (blank < 0)
        return trimmed;
    const QString extension = trimmed.mid(blank).trimmed();
    // "DATA     BIN": the blank is at 4 and the rest trims to "BIN", giving "DATA.BIN".
    return extension.isEmpty() ? trimmed.left(blank) : trimmed.left(blank) + QLatin1Char('.') + extension;
}

QString sizeWithCommas(const QString& size)
{
    QString digits = size.trimmed();
    digits.remove(QLatin1Char(','));
    if (digits.isEmpty())
        return size;
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return size;
    // Commas go in from the right: seven digits put them at 4, then 1, giving "1,234,567"; i > 0
    // keeps one off the front.
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return digits;
}

qint64 sizeValue(const QString& size)
{
    QString digits = size.trimmed();
    digits.remove(QLatin1Char(','));
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    // "<DIR>", an empty size or one too large for qint64 fails to parse, so it counts as 0.
    return ok ? value : 0;
}

QString fallbackTypeText(const QString& name, bool folder)
{
    if (folder)
        return {};
    const int dot = static_cast<int>(name.lastIndexOf(QLatin1Char('.')));
    // left(3) makes "photo.jpeg" "jpe File"; a trailing dot leaves the extension empty, so "File".
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).left(3);
    return extension.isEmpty() ? QStringLiteral("File") : extension + QStringLiteral(" File");
}

namespace {

int sign(qint64 value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

int compareText(const QString& a, const QString& b)
{
    // ASCII case only, as the instrument's names are.
    return QString::compare(a.toLatin1().toLower(), b.toLatin1().toLower(), Qt::CaseSensitive);
}

} // namespace

int compareEntries(const TExplorerEntry& a, const TExplorerEntry& b, int column)
{
    switch (column) {
    case columnSize:
        return sign(sizeValue(a.size) - sizeValue(b.size));
    case columnType:
        return sign(compareText(a.type, b.type));
    case columnModified: {
        const auto ta = listingSeconds(a.modified);
        const auto tb = listingSeconds(b.modified);
        if (!ta || !tb)
            return (ta ? 1 : 0) - (tb ? 1 : 0);
        return sign(*ta - *tb);
    }
    default:
        return sign(compareText(a.name, b.name));
    }
}

void sortEntries(std::vector<TExplorerEntry>& entries, int column, int direction)
{
    std::stable_sort(entries.begin(), entries.end(),
        [column, direction](const TExplorerEntry& a, const TExplorerEntry& b) {
            // direction 1 sorts ascending, -1 descending; stable_sort keeps equal entries in
            // listing order.
            return compareEntries(a, b, column) * direction < 0;
        });
}

QString receiveTarget(const QString& folder, const QString& name)
{
    if (!isSafeInstrumentFileName(name) || name.trimmed() != name)
        return {};
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    const QString target = QDir::cleanPath(QDir(root).filePath(name));
    // Whatever the name held, the file stays directly in the folder.
    if (QFileInfo(target).absolutePath() != root)
        return {};
    return target;
}

} // namespace lumora
