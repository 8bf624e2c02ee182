// Files for tests: a temporary folder that goes with the test, whole files
// read and written in one call, and whether this process still holds one open.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <set>

namespace lumora::test {

// The whole file; empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the file with the bytes, making its folders first.
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file made read-only (0444), as a user keeps one: a save onto it is
// refused, for root as well (the program goes by the file's rights).
inline bool writeReadOnlyFile(const QString& path, const QByteArray& bytes)
{
    return writeFile(path, bytes)
        && QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

// The descriptors of this process open on `path`, found by its canonical
// name: a descriptor leads to the file itself, not to a link on the way.
inline std::set<int> descriptorsOn(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString target = canonical.isEmpty() ? path : canonical;
    const QString folder = QStringLiteral("/proc/self/fd/");
    std::set<int> found;
    for (const QString& fd : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFileInfo(folder + fd).symLinkTarget() == target)
            found.insert(fd.toInt());
    return found;
}

// True while this process holds the file open: a file said to be closed
// must have no descriptor left on it.
inline bool isHeldOpen(const QString& path)
{
    return !descriptorsOn(path).empty();
}

// File contents that hold every byte value with no short period, so a lost,
// doubled or misplaced byte shows in a comparison.
inline QByteArray patternBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// A folder of its own for one test, removed with everything in it.
class TempFolder {
public:
    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

} // namespace lumora::test
