// Writing new contents into an existing file instead of renaming a new file
// over it: the file keeps its owner, group, links and rights, which a renamed
// file cannot keep where the saver may not give it the owner (a member of a
// shared group folder saving a colleague's file). The earlier contents are
// copied beside the file first and written back should the new ones not go in
// whole, so a failure part way loses nothing.
#pragma once

#include <QByteArray>

namespace lumora {

// Writes the bytes of `contents` (read from its start) as the whole of the
// existing file `target` and flushes it to disk. False with `error` set
// otherwise; the file then holds what it held before. Should even writing
// that back fail, the copy of it stays beside the file as
// "<target>.before-save-XXXXXX" (made from the start of the name where the
// whole would be too long), and `keptCopy` names it for the user. The copy
// stays there too when the program dies during the save.
bool overwriteFile(const QByteArray& target, int contents, int* error, QByteArray* keptCopy = nullptr);

} // namespace lumora
