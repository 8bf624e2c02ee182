// Opening for reading a file the user named (in a dialog, by a drop, or in a
// stored setting) without ever waiting on it. A plain opening of a FIFO waits
// for a writer, and one of a serial line for its carrier: the whole program
// would hang there. Only a regular file holds what these readers want, so
// nothing else is even opened (opening a serial line would raise its control
// lines).
#pragma once

#include <QString>

class QFile;

namespace lumora {

// Opens `fileName` read only whatever it is, without waiting; reads then
// block as usual (a FIFO without a writer reads as ended). -1 with errno set
// when the system refuses.
int openWithoutWaiting(const QString& fileName);

// Opens `fileName` read only when it is a regular file (links followed),
// without waiting. -1 when refused: `error` is then the system's error
// number, or 0 when the name is a folder, FIFO, socket or device. A file put
// in the name's place between the look and the opening is caught too.
int openRegularFileDescriptor(const QString& fileName, int& error);

// The same into `file`, which then owns the descriptor (Qt leaves its file
// name empty). On refusal `reason`, when given, says why in words for the
// user: the system's message, or "not a regular file".
bool openRegularFile(QFile& file, const QString& fileName, QString* reason = nullptr);

// The reason given where a name holds a FIFO, socket or device and a regular
// file is wanted, to be read or written. No system call failed, so no system
// error number says it; this one lies outside theirs.
inline constexpr int notRegularFileError = 1 << 16;

// 0 when `path` (links followed) is a regular file or nothing; EISDIR for a
// folder, notRegularFileError for anything else. What stands at a name a
// save is to write is never opened, waited on or replaced by the save.
int nonRegularRefusal(const QString& path);

// A failure's reason in words for the user: the system's message, or that
// the name holds no regular file.
QString fileErrorReason(int error);

} // namespace lumora
