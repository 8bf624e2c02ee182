// The desktop configuration file (.lum): which instruments are on the desktop,
// with their ports, acquisition settings and terminal windows, and the
// application's preferences. Loading makes the icons through the icon
// collection's factories; saving writes the whole file once, atomically.
//
// Sections the program cannot turn into icons (unknown device types, devices
// whose port is missing, graphs without a graph factory) are kept on save, so a
// desktop moved to another computer loses nothing. A graph ("Type" 2) section
// stays while its graph is on the desktop and goes with it.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace lumora {

struct FileFailure;
class IniFile;
class TDataSaveDialog;
class TIconCollection;
class TLumIcon;
class TPreferences;

class TDesktopConfig {
public:
    static inline const QString applicationSection = QStringLiteral("Lumora");
    static inline const QString warningText
        = QStringLiteral("This is a Lumora Generated File... DO NOT EDIT!");
    static inline const QString fileFilter = QStringLiteral("Lumora Configuration Files (*.lum)");
    // The desktop's settings section, whose "INIFile" names the file to load at start-up.
    static inline const QString settingsSection = QStringLiteral("LumDesktop");

    TDesktopConfig(TIconCollection& icons, TPreferences& preferences, TDataSaveDialog& dataSaveDialog);

    const QString& fileName() const { return fileName_; }
    void setFileName(const QString& name);
    // Told the new name whenever the file in use changes (the desktop's title
    // shows it).
    std::function<void(const QString& fileName)> fileNameChanged;
    // The data folder's "Config/Default.lum".
    static QString defaultFileName();

    // Called for each device made while loading (its command menu goes into
    // the desktop's menu bar).
    std::function<void(TLumIcon* device)> deviceCreated;

    // Loads the file, creating it (and its folders) empty when it does not
    // exist. When it can be neither created nor read the user is told and
    // asked for another file; false when that gives none either (nothing was
    // loaded, the desktop is as it was).
    bool loadConfiguration();
    // True while a file is being loaded: the desktop is then neither the one
    // it was nor the one it becomes, and must not be written anywhere.
    bool isLoading() const { return loading_; }
    // With force the desktop is written without asking; otherwise only when it
    // changed and the user agrees. The windows' geometry is written in every
    // case. False when the file could not be written (the user was told).
    bool saveConfiguration(bool force);
    // What automatic saving calls at each change: saves as with force, but a
    // failure the user was already told about (the same file, not changed
    // since, its rights included) is not told again.
    bool autoSaveConfiguration();
    // The open dialog: false when the user cancels and declines a new file.
    bool openConfigurationDialog();
    // "Open Configuration": the open dialog, then loading the file chosen.
    // False when nothing was loaded; the desktop then keeps the file it came
    // from, so no later save writes it into a file the user was told could
    // not be read. `mayLetGo`, asked once a file is chosen and before the
    // desktop it replaces goes, may still keep that desktop (false). The
    // desktop takes the chosen file's name only once that file has loaded:
    // until then every save, automatic ones included, goes to its own file.
    bool openConfiguration(const std::function<bool()>& mayLetGo = {});
    // Names a new file and saves the current desktop into it.
    bool newConfigurationDialog();
    // "Save Configuration As": false when cancelled or refused.
    bool saveConfigurationAs();

    // Creates the file empty, with every missing folder; false when it cannot.
    static bool createEmptyFile(const QString& name);
    // Records the file in the settings as the one to load at the next start,
    // at once: a program that is killed later still finds its desktop.
    void recordInSettings() const;

private:
    // What the open dialog gave: a file to load, or a new file the current
    // desktop was saved into (the desktop's file now), or nothing.
    enum class OpenChoice { Cancelled, Existing, Created };
    OpenChoice askFileToOpen(QString& chosen);
    // Loads `file`, which becomes the desktop's file once it has loaded.
    bool loadFrom(QString file);
    // Writes the desktop (`full`) or only the windows' geometry into `file`;
    // `fresh` drops what the file held before; `automatic` keeps quiet about
    // a failure already told.
    bool writeConfiguration(const QString& file, bool full, bool fresh, bool automatic = false);
    // Writes the whole desktop into another file, which becomes the
    // desktop's file once written.
    bool writeAs(const QString& file, bool fresh);
    void tellSaveFailed(const QString& file, bool automatic, const FileFailure& failure);
    // Reads `file` into `ini`, creating it empty when it does not exist;
    // what to tell the user when it can be neither created nor read.
    static QString readFile(const QString& file, IniFile& ini);
    void readApplicationSection(const IniFile& ini);
    void repairProcessingOptions();
    void writeApplicationSection(IniFile& ini) const;
    QString askFileName(const QString& title);

    TIconCollection& icons_;
    TPreferences& preferences_;
    TDataSaveDialog& dataSaveDialog_;
    QString fileName_;
    bool loading_ = false;
    // The last failure the user was told about: the file's name, and its
    // state (rights, last change) then.
    struct FailureMark {
        QString fileName;
        bool exists = false;
        unsigned mode = 0;
        qint64 changedSeconds = 0;
        long changedNanoseconds = 0;
        bool operator==(const FailureMark&) const = default;
    };
    static FailureMark failureMarkOf(const QString& fileName);
    std::optional<FailureMark> toldFailure_;
};

} // namespace lumora
