// File primitives over POSIX descriptors and buffered stdio streams, and the
// one message box that every port and file primitive uses for a failed system
// call. Functions return a success flag (or the value asked for) and never
// throw. A descriptor variable holds -1 while closed; a stream is null.
#pragma once

#include <QString>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace lumora {

inline constexpr int invalidHandle = -1;
inline constexpr int stdFileBufferSize = 16384;

// "Error# <number>: <system message>" for a system error number.
QString systemErrorText(int error);

// Caption is the failed operation ("System Error: Could Not Open File"); the
// text is "Error# <number>: <system message>". Safe from any thread: off the
// main thread the box is posted to it.
void showSystemError(const QString& caption, int error = errno);
// The same box with a line of its own after the system's reason: the file
// it concerns (for saves, where the user may not know which of several
// files failed) or what the failure ended (which file's transfer).
void showSystemError(const QString& caption, int error, const QString& detail);
// That line for a download a failed write ended (its part already removed).
QString downloadEndedText(const QString& path);
// The shared box with a text of the caller's making (the system's reason
// with a line of its own around it). Safe from any thread, as above.
void showSystemMessage(const QString& caption, const QString& text);

// Descriptor files. An opening for reading never waits: a FIFO without a
// writer opens at once (a read then finds its end) instead of holding the caller.
bool openFileRead(int& handle, const QString& fileName); // existing file, read only
// An existing regular file, read only, for callers that send a file's bytes
// on: a folder, FIFO or device is refused, and is not even opened (opening a
// serial device would raise its control lines). On failure the handle stays
// closed and one box names the file: "System Error: Could Not Open File" for
// a system error, "Error: <file> is not a regular file." otherwise (main
// thread only); with `failure`, no box, and the reason is put there instead.
bool openRegularFileRead(int& handle, const QString& fileName, QString* failure = nullptr);
// Whether openRegularFileRead would open the file (it opens and closes it),
// with the same one box when not.
bool checkRegularFileRead(const QString& fileName);
// The size of an open file; -1 when the system cannot tell.
int64_t openFileSize(int handle);
// Opens a regular file for writing with `flags` (O_WRONLY or O_RDWR, with
// O_APPEND or O_TRUNC), created when missing, without ever waiting: a FIFO at
// the name would hold the opening until a reader came, or every write once
// its pipe is full, and a device would take the bytes. Such a name is refused,
// looked at before the opening and at what was opened. The descriptor, or -1
// with `error` set (EISDIR, notRegularFileError or the system's); no box.
int openRegularForWriting(const QString& fileName, int flags, int& error);
bool openFileWrite(int& handle, const QString& fileName); // created or truncated
bool closeFile(int& handle);                              // closes once, always forgets the descriptor
// count in: room, out: bytes read (0 at the end)
bool readFileBytes(int& handle, void* buffer, int& count, bool reportErrors = true);
// One line: stops after CR or LF (kept), at the limit, or at the end of the
// file; count in: limit, out: bytes placed. False only when a read fails
// (errno then holds the reason).
bool readFileLine(int& handle, char* buffer, int& count, bool reportErrors = true);
bool writeFileBytes(int& handle, const void* bytes, int count);
bool writeFileString(int& handle, const char* text);
bool writeFileKeyValue(int& handle, const QString& key, const QString& value); // ends in CR LF

// Buffered files, binary, with a full 16384-byte buffer.
FILE* openStdFile(const QString& fileName, bool append); // "a+b" or "w+b"
bool writeStdFile(FILE* stream, const void* bytes, size_t count);
bool writeStdFileString(FILE* stream, const char* text);
bool writeStdFileAnsi(FILE* stream, const QString& text); // the text as 8-bit (Latin-1) bytes
bool writeStdFileChar(FILE* stream, uint8_t byte);
bool writeStdFileKeyValue(FILE* stream, const QString& key, const QString& value); // ends in CR alone
bool closeStdFile(FILE* stream);

} // namespace lumora
