// A typed key-value store that stands in for the Windows registry: keys are
// registry-like paths ("\Software\Tervane\Lumora\110\LumDesktop"), each holding
// named values that keep their type. It lives in an INI file of our own format,
// one section per key path:
//
//   [\Software\Tervane\Lumora\110\LumDesktop]
//   Left=double:0.25
//   ViewStyle=dword:0
//   INIFile=sz:/home/ann/Lumora/Config/Default.lum
//   Blob=hex:00ff10
//
// Two roots exist: the current user's file (read-write; the user's config
// folder, or LUMORA_SETTINGS_FILE) and the machine's file (read-only;
// /etc/xdg/Lumora/machine.ini or LUMORA_MACHINE_SETTINGS_FILE, often absent).
//
// Several copies of the program share the user's file: every change takes a
// lock file, re-reads the file, applies itself and replaces the file
// atomically, and reads re-read the file whenever it changed on disk.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lumora {

enum class SettingsRoot { CurrentUser, LocalMachine };

enum class SettingsType { None, String, Integer, Double, Binary };

class SettingsFile; // one shared cache per file path

// The registry class's model: choose a root, open a key (optionally creating
// it), then read and write the values of the open key.
class SettingsStore {
public:
    explicit SettingsStore(SettingsRoot root = SettingsRoot::CurrentUser);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // Changing the root closes the open key.
    void setRoot(SettingsRoot root);
    SettingsRoot root() const { return root_; }

    // A path beginning with "\" is absolute; otherwise it is relative to the
    // open key. Without canCreate a missing key is not opened (nothing is
    // written). With it the key is created; that fails on the read-only root.
    bool openKey(const QString& path, bool canCreate);
    bool openKeyReadOnly(const QString& path) { return openKey(path, false); }
    void closeKey();
    bool hasOpenKey() const { return !currentKey_.isEmpty(); }
    const QString& currentPath() const { return currentKey_; }

    bool keyExists(const QString& path) const;
    bool deleteKey(const QString& path); // with every key below it
    QStringList keyNames() const;        // direct subkeys of the open key

    bool valueExists(const QString& name) const;
    SettingsType valueType(const QString& name) const;
    QStringList valueNames() const;
    bool deleteValue(const QString& name);

    // A value is returned only when it exists in the open key and has the
    // asked type; a text where an integer is expected gives nothing.
    std::optional<QString> readString(const QString& name) const;
    std::optional<int> readInteger(const QString& name) const;
    std::optional<double> readFloat(const QString& name) const;
    std::optional<bool> readBool(const QString& name) const; // an integer, any non-zero is true
    std::optional<QByteArray> readBinary(const QString& name) const;

    // False without an open key, on the read-only root, or when the file
    // cannot be written. Names holding "=", CR or LF, or beginning with
    // blanks, are refused: they could not be read back.
    bool writeString(const QString& name, const QString& value);
    bool writeInteger(const QString& name, int value);
    bool writeFloat(const QString& name, double value);
    bool writeBool(const QString& name, bool value); // stored as an integer 0 or 1
    bool writeBinary(const QString& name, const QByteArray& value);

    // Writes between these two go to the file in one read-modify-write (each
    // write alone locks, re-reads and replaces the file). Reads in between see
    // the file as it was. endUpdate is false when the file could not be written.
    void beginUpdate();
    bool endUpdate();

    // Where the roots live now (the environment variables are read each time).
    static QString userFilePath();
    static QString machineFilePath();

private:
    QString resolve(const QString& path) const;
    bool writeValue(const QString& name, const QByteArray& encoded);

    SettingsRoot root_;
    std::shared_ptr<SettingsFile> file_;
    QString currentKey_; // absolute, canonical; empty when no key is open
    bool updating_ = false;
    std::vector<std::pair<QString, QByteArray>> pending_; // writes to currentKey_
};

} // namespace lumora
