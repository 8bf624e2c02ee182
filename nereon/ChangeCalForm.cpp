/*
 * Stores which calibration file belongs to each device type and serial in the settings store, and
 * keeps the editable list the association dialog shows. Each association is a key under baseKey,
 * named by the escaped type and then the escaped serial, holding one "CalFile" string value. Reads
 * come from the current user when it has the base key, else from the machine; every write goes to
 * the current user. Picking a file through selectCalFile loads it through the calibration list and
 * only then stores it. The list's edit and add therefore persist a chosen file at once, while
 * remove only collects entries whose keys write deletes later.
 */
#include "nereon/ChangeCalForm.h"

#include "base/Global.h"
#include "platform/Dialogs.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFileInfo>

namespace lumora {

const QString TCalAssociations::baseKey = QStringLiteral("\\SOFTWARE\\Tervane\\Lumora\\Calibrations");

namespace {

const QString calFileValue = QStringLiteral("CalFile");
// Characters refused in a typed type or serial; in names that reach key paths they are escaped,
// since a backslash separates key levels.
const QString forbiddenCharacters = QStringLiteral("\\/[]=;\r\n");

// Associations are read for the current user when the base key exists there,
// else for the machine.
SettingsRoot readRoot()
{
    // Only the base key's presence decides, even with nothing beneath it; write creates it for
    // that reason.
    SettingsStore user(SettingsRoot::CurrentUser);
    return user.keyExists(TCalAssociations::baseKey) ? SettingsRoot::CurrentUser : SettingsRoot::LocalMachine;
}

// The same file, however the two names spell it.
bool isSameFile(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QFileInfo first(a);
    const QFileInfo second(b);
    // Cleaned absolute paths match even for files that do not exist; canonical paths also resolve
    // links, but only for existing files.
    if (QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath()))
        return true;
    const QString canonical = first.canonicalFilePath(); // empty when there is no such file
    return !canonical.isEmpty() && canonical == second.canonicalFilePath();
}

} // namespace

bool TCalAssociations::isValidKeyComponent(const QString& text)
{
    for (const QChar c : text)
        if (forbiddenCharacters.contains(c))
            return false;
    return true;
}

QString TCalAssociations::escapeKeyComponent(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('%') || forbiddenCharacters.contains(c))
            escaped += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            escaped += c;
    }
    return escaped;
}

QString TCalAssociations::unescapeKeyComponent(const QString& text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        bool ok = false;
        // A '%' needs two characters after it; one not followed by two hex digits is copied as it
        // is.
        if (text[i] == QLatin1Char('%') && i + 2 < text.size()) {
            const ushort code = text.mid(i + 1, 2).toUShort(&ok, 16);
            if (ok) {
                plain += QChar(code);
                i += 2;
                continue;
            }
        }
        plain += text[i];
    }
    return plain;
}

QString TCalAssociations::associationKey(const QString& deviceType, const QString& serial)
{
    return baseKey + QLatin1Char('\\') + escapeKeyComponent(deviceType) + QLatin1Char('\\')
        + escapeKeyComponent(serial);
}

QString TCalAssociations::getCalFile(const QString& deviceType, const QString& serial)
{
    SettingsStore store(readRoot());
    // A missing key and a key without the value both give an empty name, which getCalibration
    // treats as no association.
    if (!store.openKey(associationKey(deviceType, serial), false)) {
        if (debugEnabled)
            debugLog(QStringLiteral("No Key: \\SOFTWARE\\Tervane\\Lumora\\Calibrations\\") + deviceType
                + QLatin1Char('\\') + serial);
        return QString();
    }
    return store.readString(calFileValue).value_or(QString());
}

bool TCalAssociations::setCalAssociation(
    const QString& deviceType, const QString& serial, const QString& fileName)
{
    // Loaded before it is stored: an association with a file that does not
    // load would repeat its error at every connect.
    if (!calibrations().recalibrate(serial, fileName, deviceType))
        return false;
    // Written for the current user even when the association was read from the machine's.
    SettingsStore store(SettingsRoot::CurrentUser);
    if (store.openKey(associationKey(deviceType, serial), true))
        store.writeString(calFileValue, fileName);
    return true;
}

QString TCalAssociations::selectCalFile(
    const QString& deviceType, const QString& serial, const QString& current)
{
    FileDialogRequest request;
    request.caption
        = QStringLiteral("Select Calibration File for ") + deviceType + QStringLiteral(" #") + serial;
    if (current.isEmpty()) {
        // With no current file the dialog starts in the type's Calibration folder under the data
        // directory, created first so that it exists.
        request.initialDir = getDataDir() + deviceType + QStringLiteral("/Calibration/");
        QDir().mkpath(request.initialDir);
    } else {
        request.initialDir = QFileInfo(current).absolutePath();
        request.fileName = current;
    }
    const QStringList chosen = dialogs().openFiles(request);
    // Only the first chosen file counts; a cancel, a missing file or one that fails to load
    // returns current, so the caller sees no change.
    if (chosen.isEmpty() || !QFileInfo::exists(chosen.first())
        || !setCalAssociation(deviceType, serial, chosen.first()))
        return current;
    return chosen.first();
}

QList<TCalAssociation> TCalAssociations::readAll() const
{
    QList<TCalAssociation> result;
    SettingsStore store(readRoot());
    if (!store.openKey(baseKey, false))
        return result;
    for (const QString& typeKey : store.keyNames()) {
        // Each level opens its own store on the same root readAll chose.
        SettingsStore types(store.root());
        if (!types.openKey(baseKey + QLatin1Char('\\') + typeKey, false))
            continue;
        for (const QString& serialKey : types.keyNames()) {
            SettingsStore entry(store.root());
            QString file;
            if (entry.openKey(baseKey + QLatin1Char('\\') + typeKey + QLatin1Char('\\') + serialKey, false))
                file = entry.readString(calFileValue).value_or(QString());
            // An entry whose key cannot be opened or has no value is still listed, with an empty
            // file.
            result.append({unescapeKeyComponent(typeKey), unescapeKeyComponent(serialKey), file});
        }
    }
    return result;
}

bool TCalAssociations::isNamedByAnother(
    const QString& deviceType, const QString& serial, const QString& file) const
{
    // The pair's own entry is skipped, so a file already associated with this type and serial is
    // never reported.
    for (const TCalAssociation& association : readAll()) {
        // Serials are compared as the calibrations compare them.
        const bool same = association.deviceType.compare(deviceType, Qt::CaseInsensitive) == 0
            && association.serial.compare(serial, Qt::CaseInsensitive) == 0;
        if (!same && isSameFile(association.calFile, file))
            return true;
    }
    return false;
}

void TCalAssociations::write(
    const QList<TCalAssociation>& deleted, const QList<TCalAssociation>& entries) const
{
    SettingsStore store(SettingsRoot::CurrentUser);
    for (const TCalAssociation& gone : deleted) {
        const QString key = associationKey(gone.deviceType, gone.serial);
        // The value is deleted and the key closed before the key itself is removed.
        if (store.openKey(key, false)) {
            store.deleteValue(calFileValue);
            store.closeKey();
            store.deleteKey(key);
        }
        const QString typeKey = baseKey + QLatin1Char('\\') + escapeKeyComponent(gone.deviceType);
        // The type key goes only once no serial key is left under it.
        if (store.openKey(typeKey, false)) {
            const bool empty = store.keyNames().isEmpty();
            store.closeKey();
            if (empty)
                store.deleteKey(typeKey);
        }
    }
    // Entries are written after the deletions, so an entry removed and then added again ends up
    // stored.
    for (const TCalAssociation& entry : entries) {
        if (store.openKey(associationKey(entry.deviceType, entry.serial), true))
            store.writeString(calFileValue, entry.calFile);
        store.closeKey();
    }
    // The user's list now stands on its own, even when it is empty: without
    // the base key, reading would fall back to the machine's associations.
    store.openKey(baseKey, true);
    store.closeKey();
}

TCalAssociations& defaultCalAssociations()
{
    // Made on first use and kept until the end.
    static TCalAssociations associations;
    return associations;
}

// ---------------------------------------------------------------------------

void TCalAssociationList::load()
{
    // Replaces the entries with what the store reads now.
    entries = store.readAll();
}

bool TCalAssociationList::askComponent(
    const AskText& ask, const QString& caption, const QString& prompt, QString& text) const
{
    for (;;) {
        // False from ask ends the loop as a cancel; after a refused text, ask gets that same text
        // again.
        if (!ask(caption, prompt, text))
            return false;
        if (TCalAssociations::isValidKeyComponent(text))
            return true;
        showMessage(caption + QStringLiteral(" may not contain \\ / [ ] = ; or line breaks."), caption,
            MessageIcon::Warning);
    }
}

bool TCalAssociationList::edit(int index, const AskText& ask)
{
    // With no associations there is no entry yet: edit an empty one.
    TCalAssociation entry = index >= 0 && index < count() ? entries[index] : TCalAssociation{};
    // A type and serial are asked for only when the entry lacks one; an existing entry keeps its
    // names and only its file changes.
    if (entry.deviceType.isEmpty() || entry.serial.isEmpty()) {
        if (!askComponent(
                ask, QStringLiteral("Device Type"), QStringLiteral("New Device Type: "), entry.deviceType))
            return false;
        if (!askComponent(
                ask, QStringLiteral("Serial Number"), QStringLiteral("New Serial Number: "), entry.serial))
            return false;
    }
    // selectCalFile has already loaded and stored a chosen file. On a cancel it returns the old
    // file, so an entry that had one stays unchanged and edit still returns true, while a new
    // entry gets an empty name and returns false.
    entry.calFile = store.selectCalFile(entry.deviceType, entry.serial, entry.calFile);
    if (entry.calFile.isEmpty())
        return false;
    if (entries.isEmpty())
        entries.append(TCalAssociation{});
    // An index out of range stores into position 0, appending an entry first when the list is
    // empty.
    entries[index >= 0 && index < count() ? index : 0] = entry;
    return true;
}

bool TCalAssociationList::add(const AskText& ask)
{
    entries.append(TCalAssociation{});
    // edit's result is not used: the new entry's file stays empty exactly when a prompt was
    // cancelled or no file was stored, so that is checked instead.
    edit(count() - 1, ask);
    if (entries.last().calFile.isEmpty()) {
        entries.removeLast();
        return false;
    }
    return true;
}

void TCalAssociationList::remove(int index)
{
    // Indexes out of range are ignored.
    if (index < 0 || index >= count())
        return;
    // Kept in deleted so that write can remove its key.
    deleted.append(entries[index]);
    entries.removeAt(index);
}

} // namespace lumora
