#include "desktop/TempRecovery.h"

#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace lumora {

namespace {

// Headers sit at the top; a long live file need not be read whole.
constexpr qint64 headerBytes = 64 * 1024;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool copyAndSync(const QString& source, const QString& target, QString* error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    const QByteArray name = QFile::encodeName(target);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = systemError();
        return false;
    }
    bool ok = true;
    while (ok && !in.atEnd()) {
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty() && in.error() != QFile::NoError) {
            *error = in.errorString();
            ok = false;
            break;
        }
        for (qsizetype done = 0; ok && done < block.size();) {
            const ssize_t n = ::write(fd, block.constData() + done, static_cast<size_t>(block.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                *error = systemError();
                ok = false;
            } else {
                done += n;
            }
        }
    }
    if (ok && ::fsync(fd) != 0) {
        *error = systemError();
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        *error = systemError();
        ok = false;
    }
    if (!ok)
        ::unlink(name.constData());
    return ok;
}

} // namespace

QList<TTempFileInfo> TTempRecovery::listFiles(const QString& folder)
{
    QList<TTempFileInfo> files;
    // Name filters match without regard to letter case.
    const QStringList all
        = QDir(folder).entryList({QStringLiteral("*.RAW"), QStringLiteral("*.DAT"), QStringLiteral("*.DTT")},
            QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : all)
        files << describe(QDir(folder).filePath(name));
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
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    if (::rename(from.constData(), to.constData()) == 0)
        return true;
    if (errno != EXDEV) {
        *error = systemError();
        return false;
    }
    // Another file system: the target appears whole or not at all.
    const QString part
        = folderOf(target) + QStringLiteral("/.") + QFileInfo(target).fileName() + QStringLiteral(".part");
    QFile::remove(part);
    if (!copyAndSync(source, part, error))
        return false;
    if (::rename(QFile::encodeName(part).constData(), to.constData()) != 0) {
        *error = systemError();
        QFile::remove(part);
        return false;
    }
    if (::unlink(from.constData()) != 0) {
        // The copy is safe; the leftover stays listed for another try.
        *error = QStringLiteral("saved, but the temporary file could not be removed: ") + systemError();
        return false;
    }
    return true;
}

} // namespace lumora
