#include "desktop/TempRecovery.h"

#include "link/RawCaptureFile.h"
#include "platform/IniFile.h"
#include "platform/ReplacingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace lumora {

namespace {

// Headers sit at the top; a long live file need not be read whole.
constexpr qint64 headerBytes = 64 * 1024;

} // namespace

QList<TTempFileInfo> TTempRecovery::listFiles(const QString& folder)
{
    QList<TTempFileInfo> files;
    // Name filters match without regard to letter case.
    const QStringList all
        = QDir(folder).entryList({QStringLiteral("*.RAW"), QStringLiteral("*.DAT"), QStringLiteral("*.DTT")},
            QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : all) {
        const QString path = QDir(folder).filePath(name);
        // A capture that recorded no byte is nothing to recover; it only
        // stood between the user and the program.
        if (name.endsWith(QStringLiteral(".raw"), Qt::CaseInsensitive) && !rawCaptureHoldsBytes(path)) {
            QFile::remove(path);
            continue;
        }
        files << describe(path);
    }
    return files;
}

TTempFileInfo TTempRecovery::describe(const QString& path)
{
    TTempFileInfo info;
    const QFileInfo file(path);
    info.fileName = file.fileName();
    info.path = file.absoluteFilePath();
    info.modified = file.lastModified();
    QFile in(path);
    IniFile header;
    if (in.open(QIODevice::ReadOnly))
        header.setText(in.read(headerBytes));
    const QString section = QStringLiteral("Header");
    info.deviceType = header.readString(section, QStringLiteral("Device Type")).trimmed();
    if (info.deviceType.isEmpty())
        info.deviceType = header.readString(section, QStringLiteral("DeviceType"), unknown).trimmed();
    if (info.deviceType.isEmpty())
        info.deviceType = unknown;
    info.serial = header.readString(section, QStringLiteral("Serial"), unknown).trimmed();
    if (info.serial.isEmpty())
        info.serial = unknown;
    return info;
}

QString TTempRecovery::folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

bool TTempRecovery::samePlace(const QString& a, const QString& b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty())
        return ca == cb;
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath())
        == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

bool TTempRecovery::moveFile(const QString& source, const QString& target, QString* error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    if (samePlace(source, target)) {
        *error = QStringLiteral("the source and the target are the same file");
        return false;
    }
    // Across file systems the target appears whole or not at all.
    FileFailure failure;
    if (!moveFileOver(source, target, &failure)) {
        *error = saveTargetText(target, failureText(failure));
        return false;
    }
    if (QFileInfo::exists(source)) {
        // The copy is safe; the leftover stays listed for another try.
        *error = QStringLiteral("saved, but the temporary file could not be removed");
        return false;
    }
    return true;
}

TTempFolderClaim::TTempFolderClaim(const QString& folder) : folder_(folder)
{
    // Beside the folder, not in it: the folder holds the data files alone.
    lock_ = std::make_unique<QLockFile>(QDir(folder).absolutePath() + QStringLiteral(".lock"));
    // Stale only when the program that wrote it is gone, however long it ran.
    lock_->setStaleLockTime(0);
}

TTempFolderClaim::~TTempFolderClaim() = default;

bool TTempFolderClaim::hold()
{
    return lock_->isLocked() || lock_->tryLock(0);
}

} // namespace lumora
