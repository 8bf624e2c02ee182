// What is left in the temporary folder after a crash: the live data files
// (.DAT, .DTT) and raw captures (.RAW) that a normal shut-down would have saved
// or deleted, with the instrument named in each file's header, and the safe
// move that saves one elsewhere.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

class QLockFile;

namespace lumora {

struct TTempFileInfo {
    QString fileName; // without folder
    QString path;
    QString deviceType; // "????????" when the header does not say
    QString serial;
    QDateTime modified;
};

class TTempRecovery {
public:
    static inline const QString unknown = QStringLiteral("????????");

    // The files of the folder whose names end in .RAW, .DAT or .DTT (any case),
    // by name. Captures that recorded nothing are deleted, not listed.
    static QList<TTempFileInfo> listFiles(const QString& folder);
    // "Device Type", else "DeviceType", and "Serial" of the file's [Header].
    static TTempFileInfo describe(const QString& path);

    // Whether two paths name the same folder (or file): compared as canonical
    // paths, so links and "." or ".." parts do not fool it.
    static bool samePlace(const QString& a, const QString& b);
    static QString folderOf(const QString& path);

    // Moves the file: a rename when source and target share a file system;
    // otherwise a copy to a temporary name beside the target, a rename over the
    // target and only then the removal of the source. An existing target is
    // replaced only once the copy is complete. On failure the source is intact
    // and `error` says why.
    static bool moveFile(const QString& source, const QString& target, QString* error);
};

// The temporary folder marked as this program's for as long as the claim
// lives. The live files of a Lumora that is running are not leftovers: a
// second Lumora started beside it must neither offer them for deleting nor
// remove an empty capture that is still recording. A claim left by a program
// that crashed is taken over.
class TTempFolderClaim {
public:
    explicit TTempFolderClaim(const QString& folder);
    ~TTempFolderClaim();
    TTempFolderClaim(const TTempFolderClaim&) = delete;
    TTempFolderClaim& operator=(const TTempFolderClaim&) = delete;

    const QString& folder() const { return folder_; }
    // Holds the folder unless another running program does (tried again at
    // each call, so the folder is this program's once that one has ended).
    bool hold();

private:
    QString folder_;
    std::unique_ptr<QLockFile> lock_;
};

} // namespace lumora
