// Names for the files a save makes beside the file it saves: the new contents
// ("<name>.XXXXXX") and the copy of what a file written into held
// ("<name>.before-save-XXXXXX"). Any name the folder takes must have both,
// or a name that saves by one road would fail by the other: each is made from
// as much of the file's name as leaves room for its own ending.
#pragma once

#include <QByteArray>

namespace lumora {

// A pattern for mkstemp beside `file` (a name as the system takes it): the
// same folder, the start of the file's name (whole where it fits; else cut
// between UTF-8 characters, so it still reads as the file's own), then
// `ending` and "XXXXXX", within the longest name the folder takes and the
// longest path the system takes.
QByteArray siblingPattern(const QByteArray& file, const QByteArray& ending);

} // namespace lumora
