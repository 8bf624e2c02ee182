// What can be typed into the instrument's Capture. A file or a script goes to
// the instrument typed into its Capture line by line: a byte the Capture takes
// for a key of its own, or a line longer than it takes, changes the
// instrument's copy. These checks refuse such a file or script before anything
// goes, telling the user which byte or line and why.
#pragma once

#include <QString>
#include <QStringList>

namespace lumora {

// The longest line the instrument's Capture takes, without its end.
inline constexpr int captureLineLimit = 255;

// Each reads the file through `fd` without moving its position. True when the
// file is refused (the user has been told why, or that it could not be read).
bool refusedAsUntypable(int fd, const QString& path);
bool refusedForLongLine(int fd, const QString& path);
// True when a line of the script is refused (the user has been told which).
bool refusedScriptLine(const QStringList& lines, const QString& name);

} // namespace lumora
