// The instrument file explorer's list without its window: the entries of the
// latest directory listing, how their names, sizes and dates are read, how
// they sort, and which PC path a received entry may take.
//
// The listing parser hands over the size as decimal digits (the instrument's
// thousands commas removed) and the date as the instrument writes it,
// year-month-day hour:minute. The list shows sizes with thousands commas
// again, reads them with or without, and sorts dates in that same field order.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace lumora {

// The explorer capability flag (of the device's ten) that allows new folders.
inline constexpr int explorerNewFolderFlag = 0;

struct TExplorerEntry {
    QString name;
    QString size; // with thousands commas, or "<DIR>"
    QString type;
    QString modified;
    bool folder = false;
};

// The instrument's name of a listing's name column: "DATA     BIN" is
// "DATA.BIN"; a name without blanks stays as it is.
QString instrumentFileName(const QString& nameColumn);

// "1234567" or "1,234,567" as "1,234,567"; anything else unchanged.
QString sizeWithCommas(const QString& size);
// The size without commas as a number; 0 when it is none.
qint64 sizeValue(const QString& size);
// The type text without the desktop's file types: the extension as written,
// at most three letters, and " File"; empty for a folder.
QString fallbackTypeText(const QString& name, bool folder);

enum ExplorerColumn : int { columnName = 0, columnSize = 1, columnType = 2, columnModified = 3 };
// Below, equal or above zero as a sorts before, with or after b (ascending).
// Names and types ignore ASCII case; unreadable dates come first.
int compareEntries(const TExplorerEntry& a, const TExplorerEntry& b, int column);
void sortEntries(std::vector<TExplorerEntry>& entries, int column, int direction);

// Where an instrument file lands in a PC folder; empty when its name could
// reach outside that folder or is no file name on this computer.
QString receiveTarget(const QString& folder, const QString& name);

} // namespace lumora
