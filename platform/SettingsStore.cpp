/*
 * Implements the settings store on an INI file. Each SettingsStore takes a SettingsFile from a
 * process-wide map keyed by path and read-only flag, so stores on one path share one parsed copy
 * and one mutex. Reads go through SettingsFile::read, which reloads only when the file's stat
 * stamp has changed. Writes go through modify: take the lock file, reload, apply the change, save.
 * Values are stored as "tag:payload" texts. Between beginUpdate and endUpdate, writes wait in
 * pending_ and are flushed together, and openKey, closeKey and setRoot flush them before
 * currentKey_ or file_ changes.
 */
#include "platform/SettingsStore.h"

#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <fmt/format.h>

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

namespace lumora {

// One settings file with its parsed contents, shared by every store on that
// path in this process. It re-reads the file whenever the file on disk is no
// longer the one it read (another copy of the program replaced it).
class SettingsFile {
public:
    // Only records the path; nothing is read until the first read or modify.
    SettingsFile(const QString& path, bool readOnly) : path_(path), readOnly_(readOnly)
    {
        ini_.setFileName(path);
    }

    bool readOnly() const { return readOnly_; }

    template <typename Function>
    auto read(Function&& function)
    {
        std::lock_guard guard(mutex_);
        // A file missing at both looks gives two equal default stamps, so it is not reloaded again
        // and again.
        const Stamp now = stampOf(path_);
        if (!loaded_ || now != stamp_) {
            ini_.load();
            stamp_ = now;
            loaded_ = true;
        }
        // The callback runs under mutex_ and gets a const view, so it cannot change the cache. It
        // must not call back into this same SettingsFile, because std::mutex is not recursive.
        return function(std::as_const(ini_));
    }

    // Runs a change as one read-modify-write under the lock file shared with
    // other processes. `change` returns false to leave the file untouched.
    template <typename Function>
    bool modify(Function&& change)
    {
        // The machine root is refused here, before any folder or lock file is made.
        if (readOnly_)
            return false;
        std::lock_guard guard(mutex_);
        // Makes the folder first so that the lock file can be created even before the settings
        // file exists.
        QDir().mkpath(QFileInfo(path_).absolutePath());
        QLockFile lock(path_ + QStringLiteral(".lock"));
        // Waits up to 10000 ms for other processes; on timeout nothing is read or written.
        if (!lock.tryLock(10000))
            return false;
        // Reloads unconditionally under the lock, so the change applies to what other processes
        // last saved rather than to a stale cache.
        ini_.load();
        stamp_ = stampOf(path_);
        loaded_ = true;
        // A change that declines still counts as success; deleteKey and deleteValue combine this
        // with their own found flag.
        if (!change(ini_))
            return true;
        if (!ini_.save()) {
            loaded_ = false; // memory holds a change the disk does not
            return false;
        }
        // Re-stamps after our own save, so the next read does not reload what it just wrote.
        stamp_ = stampOf(path_);
        return true;
    }

private:
    // Device and inode tell when the file was replaced by another one; size and modification time
    // (with nanoseconds) tell when it was edited in place.
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool operator!=(const Stamp& other) const
        {
            return exists != other.exists || device != other.device || inode != other.inode
                || size != other.size || modified.tv_sec != other.modified.tv_sec
                || modified.tv_nsec != other.modified.tv_nsec;
        }
    };

    // A failed stat gives the default stamp, with exists false and all other fields zero.
    static Stamp stampOf(const QString& path)
    {
        Stamp stamp;
        struct stat info { };
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return stamp;
        stamp.exists = true;
        stamp.device = info.st_dev;
        stamp.inode = info.st_ino;
        stamp.size = info.st_size;
        stamp.modified = info.st_mtim;
        return stamp;
    }

    const QString path_;
    const bool readOnly_;
    std::mutex mutex_;
    IniFile ini_;
    Stamp stamp_;
    bool loaded_ = false;
};

namespace {

// Entries are never removed, so each SettingsFile lives until the process ends. Paths are compared
// as strings, so two spellings of one file get separate caches.
std::shared_ptr<SettingsFile> sharedFile(const QString& path, bool readOnly)
{
    static std::mutex mutex;
    static std::map<std::pair<QString, bool>, std::shared_ptr<SettingsFile>> files;
    std::lock_guard guard(mutex);
    auto& file = files[{path, readOnly}];
    if (!file)
        file = std::make_shared<SettingsFile>(path, readOnly);
    return file;
}

// An unset or empty variable gives an empty string, and the caller then uses the default location.
QString environmentPath(const char* variable)
{
    const char* value = std::getenv(variable);
    return (value && *value) ? QFile::decodeName(value) : QString();
}

// "\A\\B\" and "A\B" name the same key: "\A\B". The root is "\".
QString canonicalKey(const QString& path)
{
    // SkipEmptyParts drops doubled, leading and trailing separators: "A\\B\" gives parts A and B,
    // so "\A\B"; an empty path gives "\".
    const QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return QLatin1Char('\\') + parts.join(QLatin1Char('\\'));
}

// Strictly below, and case-insensitive. The backslash check keeps "\AB" from counting as below
// "\A". Every key except the root itself is below the root.
bool isBelow(const QString& key, const QString& ancestor)
{
    if (ancestor == QLatin1String("\\"))
        return key != ancestor;
    return key.size() > ancestor.size() && key.startsWith(ancestor, Qt::CaseInsensitive)
        && key[ancestor.size()] == QLatin1Char('\\');
}

// A ']' would end the section header early, and CR or LF would break its line.
bool validKeyPath(const QString& key)
{
    return !key.contains(QLatin1Char(']')) && !key.contains(QLatin1Char('\r'))
        && !key.contains(QLatin1Char('\n')) && key.trimmed() == key;
}

// '=' would split the name from its value. A leading '[' would read as a section header, and a
// leading ';' or '#' as a comment.
bool validValueName(const QString& name)
{
    if (name.isEmpty() || name.trimmed() != name)
        return false;
    if (name.contains(QLatin1Char('=')) || name.contains(QLatin1Char('\r'))
        || name.contains(QLatin1Char('\n')))
        return false;
    const QChar first = name.front();
    return first != QLatin1Char('[') && first != QLatin1Char(';') && first != QLatin1Char('#');
}

// Typed values: "<type>:<payload>". Texts escape only what would break a line.
constexpr char stringTag[] = "sz";
constexpr char integerTag[] = "dword";
constexpr char doubleTag[] = "double";
constexpr char binaryTag[] = "hex";

// '%' must be escaped as well, because unescapeText decodes every %XX. Example: "a%b\n" becomes
// "a%25b%0A".
QByteArray escapeText(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '%')
            out += "%25";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

QByteArray unescapeText(const QByteArray& text)
{
    return QByteArray::fromPercentEncoding(text);
}

struct TypedValue {
    SettingsType type = SettingsType::None;
    QByteArray payload;
};

// Splits at the first colon only, so payloads may hold colons: "sz:/a:b" gives String with "/a:b".
// A missing colon or an unknown tag gives type None.
TypedValue parseValue(const QByteArray& stored)
{
    const qsizetype colon = stored.indexOf(':');
    if (colon < 0)
        return {};
    const QByteArray tag = stored.left(colon);
    const QByteArray payload = stored.mid(colon + 1);
    if (tag == stringTag)
        return {SettingsType::String, payload};
    if (tag == integerTag)
        return {SettingsType::Integer, payload};
    if (tag == doubleTag)
        return {SettingsType::Double, payload};
    if (tag == binaryTag)
        return {SettingsType::Binary, payload};
    return {};
}

QByteArray tagged(const char* tag, const QByteArray& payload)
{
    return QByteArray(tag) + ':' + payload;
}

} // namespace

SettingsStore::SettingsStore(SettingsRoot root)
{
    setRoot(root);
}

// Flushes writes still pending from beginUpdate; whether that flush succeeded is lost.
SettingsStore::~SettingsStore()
{
    if (updating_)
        endUpdate();
}

QString SettingsStore::userFilePath()
{
    const QString path = environmentPath("LUMORA_SETTINGS_FILE");
    if (!path.isEmpty())
        return path;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Lumora/settings.ini");
}

QString SettingsStore::machineFilePath()
{
    const QString path = environmentPath("LUMORA_MACHINE_SETTINGS_FILE");
    return path.isEmpty() ? QStringLiteral("/etc/xdg/Lumora/machine.ini") : path;
}

// closeKey runs before file_ changes, so pending writes go to the old root's file. In the
// constructor file_ is still null, but updating_ is false, so nothing is flushed.
void SettingsStore::setRoot(SettingsRoot root)
{
    root_ = root;
    closeKey();
    file_ = root == SettingsRoot::CurrentUser ? sharedFile(userFilePath(), false)
                                              : sharedFile(machineFilePath(), true);
}

// Example: with currentKey_ "\A", the path "B\C" resolves to "\A\B\C", and "\X" resolves to "\X".
QString SettingsStore::resolve(const QString& path) const
{
    if (path.startsWith(QLatin1Char('\\')) || currentKey_.isEmpty())
        return canonicalKey(path);
    return canonicalKey(currentKey_ + QLatin1Char('\\') + path);
}

// A key exists when a section equals it or lies below it, so "\A" exists if only "\A\B" has a
// section.
bool SettingsStore::keyExists(const QString& path) const
{
    const QString key = resolve(path);
    if (key == QLatin1String("\\"))
        return true;
    return file_->read([&](const IniFile& ini) {
        for (const QString& section : ini.sections()) {
            const QString existing = canonicalKey(section);
            if (existing.compare(key, Qt::CaseInsensitive) == 0 || isBelow(existing, key))
                return true;
        }
        return false;
    });
}

bool SettingsStore::openKey(const QString& path, bool canCreate)
{
    // Flushes to the old key but stays in update mode. The relative path below still resolves
    // against the old key.
    if (updating_) {
        endUpdate(); // pending writes belong to the key that was open
        updating_ = true;
    }
    const QString key = resolve(path);
    if (keyExists(key)) {
        currentKey_ = key;
        return true;
    }
    if (!canCreate || !validKeyPath(key))
        return false;
    // Only a new key is written, as an empty section. On the read-only root modify gives false and
    // no key is opened.
    const bool created = file_->modify([&](IniFile& ini) {
        ini.addSection(key);
        return true;
    });
    if (created)
        currentKey_ = key;
    return created;
}

void SettingsStore::closeKey()
{
    if (updating_) {
        endUpdate();
        updating_ = true;
    }
    currentKey_.clear();
}

bool SettingsStore::deleteKey(const QString& path)
{
    const QString key = resolve(path);
    // The root cannot be deleted, because that would erase every section.
    if (key == QLatin1String("\\"))
        return false;
    bool found = false;
    const bool written = file_->modify([&](IniFile& ini) {
        for (const QString& section : ini.sections()) {
            const QString existing = canonicalKey(section);
            if (existing.compare(key, Qt::CaseInsensitive) == 0 || isBelow(existing, key)) {
                ini.eraseSection(section);
                found = true;
            }
        }
        return found;
    });
    return written && found;
}

QStringList SettingsStore::keyNames() const
{
    if (!hasOpenKey())
        return {};
    return file_->read([&](const IniFile& ini) {
        QStringList names;
        for (const QString& section : ini.sections()) {
            const QString existing = canonicalKey(section);
            if (!isBelow(existing, currentKey_))
                continue;
            // Example: with currentKey_ "\A" and section "\A\B\C", start is 3, so "B\C" gives the
            // child "B". Duplicates are dropped case-insensitively, keeping the first spelling.
            const qsizetype start = currentKey_ == QLatin1String("\\") ? 1 : currentKey_.size() + 1;
            const QString child = existing.mid(start).section(QLatin1Char('\\'), 0, 0);
            if (!names.contains(child, Qt::CaseInsensitive))
                names << child;
        }
        return names;
    });
}

bool SettingsStore::valueExists(const QString& name) const
{
    return hasOpenKey()
        && file_->read([&](const IniFile& ini) { return ini.valueExists(currentKey_, name); });
}

SettingsType SettingsStore::valueType(const QString& name) const
{
    if (!hasOpenKey())
        return SettingsType::None;
    return file_->read([&](const IniFile& ini) {
        if (!ini.valueExists(currentKey_, name))
            return SettingsType::None;
        return parseValue(ini.readBytes(currentKey_, name)).type;
    });
}

QStringList SettingsStore::valueNames() const
{
    if (!hasOpenKey())
        return {};
    return file_->read([&](const IniFile& ini) { return ini.keys(currentKey_); });
}

bool SettingsStore::deleteValue(const QString& name)
{
    if (!hasOpenKey())
        return false;
    bool found = false;
    const bool written = file_->modify([&](IniFile& ini) {
        found = ini.valueExists(currentKey_, name);
        if (found)
            ini.deleteKey(currentKey_, name);
        return found;
    });
    return written && found;
}

namespace {

std::optional<QByteArray> payloadOf(
    SettingsFile& file, const QString& key, const QString& name, SettingsType type)
{
    // An empty key means no key is open.
    if (key.isEmpty())
        return std::nullopt;
    return file.read([&](const IniFile& ini) -> std::optional<QByteArray> {
        if (!ini.valueExists(key, name))
            return std::nullopt;
        TypedValue value = parseValue(ini.readBytes(key, name));
        if (value.type != type)
            return std::nullopt;
        return value.payload;
    });
}

} // namespace

std::optional<QString> SettingsStore::readString(const QString& name) const
{
    const auto payload = payloadOf(*file_, currentKey_, name, SettingsType::String);
    if (!payload)
        return std::nullopt;
    return IniFile::decodeText(unescapeText(*payload));
}

std::optional<int> SettingsStore::readInteger(const QString& name) const
{
    const auto payload = payloadOf(*file_, currentKey_, name, SettingsType::Integer);
    if (!payload)
        return std::nullopt;
    bool ok = false;
    // Base 10 only; text that is not an integer or is out of int range gives nothing.
    const int value = payload->toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<double> SettingsStore::readFloat(const QString& name) const
{
    const auto payload = payloadOf(*file_, currentKey_, name, SettingsType::Double);
    if (!payload)
        return std::nullopt;
    bool ok = false;
    const double value = payload->toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

std::optional<bool> SettingsStore::readBool(const QString& name) const
{
    const auto value = readInteger(name);
    if (!value)
        return std::nullopt;
    return *value != 0;
}

std::optional<QByteArray> SettingsStore::readBinary(const QString& name) const
{
    const auto payload = payloadOf(*file_, currentKey_, name, SettingsType::Binary);
    if (!payload)
        return std::nullopt;
    // toHex writes lowercase, so the comparison below lowercases the stored text and uppercase hex
    // is still accepted.
    const auto decoded = QByteArray::fromHex(*payload);
    // fromHex skips junk silently; a damaged value must not pass as data.
    if (decoded.toHex() != payload->toLower())
        return std::nullopt;
    return decoded;
}

bool SettingsStore::writeValue(const QString& name, const QByteArray& encoded)
{
    // Name validity and the read-only root are checked before queueing, so a queued write is
    // refused only if the whole flush fails.
    if (!hasOpenKey() || !validValueName(name) || file_->readOnly())
        return false;
    // Returns true at once; whether the value reaches disk is known only from endUpdate.
    if (updating_) {
        pending_.emplace_back(name, encoded);
        return true;
    }
    return file_->modify([&](IniFile& ini) {
        ini.writeBytes(currentKey_, name, encoded);
        return true;
    });
}

void SettingsStore::beginUpdate()
{
    updating_ = true;
}

bool SettingsStore::endUpdate()
{
    updating_ = false;
    if (pending_.empty())
        return true;
    // pending_ is cleared as well, because a moved-from vector's state is unspecified. All queued
    // values go to currentKey_ as it stands now, which is why key changes flush first.
    const auto pending = std::move(pending_);
    pending_.clear();
    return file_->modify([&](IniFile& ini) {
        for (const auto& [name, encoded] : pending)
            ini.writeBytes(currentKey_, name, encoded);
        return true;
    });
}

bool SettingsStore::writeString(const QString& name, const QString& value)
{
    // Encodes, then escapes, then tags; readString undoes the steps in reverse order: unescape,
    // then decode.
    return writeValue(name, tagged(stringTag, escapeText(IniFile::encodeText(value))));
}

bool SettingsStore::writeInteger(const QString& name, int value)
{
    return writeValue(name, tagged(integerTag, QByteArray::number(value)));
}

bool SettingsStore::writeFloat(const QString& name, double value)
{
    // 17 significant digits bring back the same double, so placements never drift.
    return writeValue(name, tagged(doubleTag, QByteArray::fromStdString(fmt::format("{:.17g}", value))));
}

bool SettingsStore::writeBool(const QString& name, bool value)
{
    return writeInteger(name, value ? 1 : 0);
}

bool SettingsStore::writeBinary(const QString& name, const QByteArray& value)
{
    return writeValue(name, tagged(binaryTag, value.toHex()));
}

} // namespace lumora
