// Files that appear whole or not at all: a new file is written beside the
// target, flushed to disk and renamed over it once complete, so a failure
// leaves the target as it was. Data files, raw captures and their copies and
// moves are written this way.
//
// A name that is a symbolic link (or a chain of them) is followed to the file
// the last link names, whether that file exists yet or not: the new file is
// made in that file's folder and renamed over it, so the link stays a link.
// The replaced file keeps its owner, group and access rights, and a file the
// user made read-only is not replaced at all (EACCES): root may write
// anything, so the file's own write bits decide, not only what the system
// would allow. Where the user may not give the new file the owner (a member
// of a shared group folder saving a colleague's file), the new contents are
// written into the existing file instead, its earlier contents kept beside it
// until they are in: a save never takes a file from its owner. A folder,
// FIFO, socket or device at the name is refused, never replaced or opened.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace lumora {

class ReplacingFile {
public:
    // Creates the new file beside the file `target` names; that file's folder
    // must exist. Fails for what replaceRefusal gives: EACCES when that file
    // is read-only, or belongs to another user and may not be written, or
    // read, by this one (the copy kept while writing into it needs reading
    // it); EISDIR or notRegularFileError when the name holds no regular file;
    // the system's reason when nothing may be made in its folder.
    explicit ReplacingFile(const QString& target);
    ~ReplacingFile(); // removes the new file unless committed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int error() const { return error_; } // errno of the failure to create or commit
    // After a commit into the file that failed, and failed again to put the
    // earlier contents back: the copy that holds them. Empty otherwise.
    const QString& keptCopy() const { return keptCopy_; }
    // The file that is replaced: `target` with its links followed.
    const QString& target() const { return target_; }

    // Flushes to disk and renames over the target (or writes into it).
    bool commit();

private:
    QString target_;
    QByteArray temp_;
    QString keptCopy_;
    int fd_ = -1;
    int error_ = 0;
    bool created_ = false;
    bool committed_ = false;
    bool overwrites_ = false; // the target's owner is not this user's to give
};

// The file a save to `path` writes: links are followed, relative ones from
// their own folder, to the first name that is not a link (which need not
// exist). Empty, with `error` ELOOP, for a chain that does not end (ENOENT
// for an empty path).
QString linkedFile(const QString& path, int* error = nullptr);

// 0 when the user may replace the existing file `path` (links not followed),
// else why not (EACCES for a read-only file, another user's this one may not
// write, or may write but not read where the save writes into it; EROFS). A
// missing file gives 0.
int writeRefusal(const QString& path);
// The reason writeRefusal gives, in a sentence for the user: the file is
// read-only, or it belongs to another user and may not be written (or read)
// by this one; empty when nothing refuses.
QString writeRefusalText(const QString& path);

// 0 when a ReplacingFile for `target` may be made: the file the name leads
// to is a regular file this user may replace, or none, in a folder this user
// may make files in. Else why not, as that ReplacingFile's error() gives it
// (it asks this very function): the reason the name itself gives where the
// way to it fails (ENOTDIR under a file, ENOENT in a missing folder, EACCES
// through a folder that may not be searched), else the file's (EISDIR,
// notRegularFileError, writeRefusal's), else the folder's (EACCES, EROFS).
// Asked before anything the refusal would waste (a question about replacing
// the file, a transfer into it).
int replaceRefusal(const QString& target);
// 0 when this user may make files in the folder of `file`, else why not
// (EACCES, EROFS, ENOENT for a missing folder). A folder the user made
// read-only refuses root as well: its own write bits decide, as a file's do.
int folderRefusal(const QString& file);
// Whether a file stands at `target` that a save may replace: the one case
// worth the question "already exists. Overwrite?". Any other is refused at
// the opening, whatever the answer would be.
bool asksBeforeReplacing(const QString& target);

// The lines of a failed save's box that name its target: `line` (the
// target's name when empty), then, on a line of its own, why the file the
// name leads to refuses the save where it does (writeRefusalText). Every
// save tells its failure with it, so one reason reads the same everywhere.
QString saveTargetText(const QString& target, const QString& line = QString());

// Writes every byte; false with errno set otherwise (a write that takes
// nothing gives EIO).
bool writeAll(int fd, const char* data, size_t size);

// Where a copy or a move failed, with the system's error number, and the copy
// of the file's earlier contents left beside it when a save into it could not
// put them back.
struct FileFailure {
    enum Step { Open, Read, Write };
    Step step = Open;
    int error = 0;
    QString keptCopy;
};

// A failure's reason for the user's box: the system's message, then, when a
// copy was kept, that the file may be incomplete and where what it held is.
QString failureText(const FileFailure& failure);
// That last sentence alone (empty without a copy).
QString keptCopyText(const QString& keptCopy);
// `text` (a box's line naming the file), with that sentence on a line of its
// own when a copy was kept.
QString withKeptCopy(const QString& text, const QString& keptCopy);

// Writes `bytes` as the whole of `target` through a replacing file: on failure
// the target keeps what it held, and `failure` says at which step.
bool replaceFileContents(const QString& target, const QByteArray& bytes, FileFailure* failure = nullptr);
// Copies the bytes of `source` over `target` through a replacing file.
bool copyFileOver(const QString& source, const QString& target, FileFailure* failure = nullptr);
// Renames `source` over the file `target` names, which keeps its owner, group
// and access rights (a read-only one is refused at the Open step). Across
// file systems, or where the source may not be given the owner, it copies
// instead and removes the source once the copy is in place.
bool moveFileOver(const QString& source, const QString& target, FileFailure* failure = nullptr);

} // namespace lumora
