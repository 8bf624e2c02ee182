#include "desktop/DesktopConfig.h"

#include "base/Global.h"
#include "data/DataDialogs.h"
#include "desktop/Preferences.h"
#include "devices/DeviceProcessing.h"
#include "frame/IconClasses.h"
#include "nereon/ProcessingOptions.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/RegDef.h"
#include "platform/ReplacingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <sys/stat.h>

namespace lumora {

namespace {

QString configFolder()
{
    return addTrailingBackslash(getDataDir()) + QStringLiteral("Config/");
}

} // namespace

TDesktopConfig::TDesktopConfig(
    TIconCollection& icons, TPreferences& preferences, TDataSaveDialog& dataSaveDialog)
    : icons_(icons), preferences_(preferences), dataSaveDialog_(dataSaveDialog)
{ }

QString TDesktopConfig::defaultFileName()
{
    return configFolder() + QStringLiteral("Default.lum");
}

bool TDesktopConfig::createEmptyFile(const QString& name)
{
    if (name.isEmpty())
        return false;
    const QFileInfo info(name);
    if (!name.contains(QLatin1Char('/')) || !QDir().mkpath(info.absolutePath()))
        return false;
    QFile file(name);
    return file.open(QIODevice::WriteOnly | QIODevice::Append);
}

bool TDesktopConfig::loadConfiguration()
{
    return loadFrom(fileName_);
}

bool TDesktopConfig::loadFrom(QString file)
{
    IniFile ini;
    if (const QString problem = readFile(file, ini); !problem.isEmpty()) {
        showMessage(problem);
        QString other;
        switch (askFileToOpen(other)) {
        case OpenChoice::Cancelled:
            return false;
        case OpenChoice::Created:
            file = fileName_;
            break;
        case OpenChoice::Existing:
            file = other;
            break;
        }
        if (const QString again = readFile(file, ini); !again.isEmpty()) {
            showMessage(again);
            return false;
        }
    }

    // From here on the desktop is replaced. What loading marks as changed is
    // what the file already holds: nothing to write back at once.
    const ModifiedFlag::Quiet quiet(desktopModified);
    loading_ = true;
    const auto loaded = qScopeGuard([this] { loading_ = false; });
    desktopModified = false;
    const QStringList sections = ini.sections();
    icons_.deleteAll();
    icons_.clearKeptSections();

    for (const QString& section : sections) {
        if (section == applicationSection) {
            readApplicationSection(ini);
            continue;
        }
        if (section.compare(applicationSection, Qt::CaseInsensitive) == 0) {
            icons_.keepSection(section); // not ours in that spelling, but not to be lost
            continue;
        }
        // Only the low byte counts, as a signed value.
        const auto kind = static_cast<int8_t>(ini.readInteger(section, QStringLiteral("Type"), 0) & 0xFF);
        if (kind <= 0) {
            icons_.keepSection(section);
            continue;
        }
        const QString deviceType = kind == iconDevice
            ? ini.readString(section, QStringLiteral("DeviceType"), QStringLiteral("0"))
            : QString();
        TLumIcon* icon = icons_.createIcon(section, static_cast<uint8_t>(kind), deviceType);
        if (!icon) {
            showMessage(QStringLiteral("Unable to initialize device ") + section);
            continue;
        }
        if (kind == iconDevice && deviceCreated)
            deviceCreated(icon);
    }

    for (const QString& section : sections) {
        if (section.compare(applicationSection, Qt::CaseInsensitive) == 0)
            continue;
        TLumIcon* icon = icons_.findByName(section);
        if (!icon)
            continue;
        icon->loadSettings(ini, false);
        if (auto* device = dynamic_cast<TDevice*>(icon); device && device->portMissing)
            icons_.deleteFailedIcon(device); // its section stays in the file
    }
    icons_.updateAll();
    setFileName(file); // loaded: the desktop is that file's now
    repairProcessingOptions();
    recordInSettings();
    return true;
}

QString TDesktopConfig::readFile(const QString& file, IniFile& ini)
{
    if (!QFileInfo::exists(file) && !createEmptyFile(file))
        return QStringLiteral("Desktop Settings File, ") + file
            + QStringLiteral(" does not exist, and can not be created.");
    // A FIFO, a folder or a device is refused at once, never waited on.
    ini.setFileName(file);
    if (!ini.load())
        return QStringLiteral("Desktop Settings File, ") + file + QStringLiteral(" can not be read.");
    return {};
}

void TDesktopConfig::repairProcessingOptions()
{
    // An earlier build may have stored values that the options' OK now
    // refuses; left in force, they would block every dialog that shows the
    // options. They are replaced once here, and the next save stores the
    // replacements.
    if (!preferences_.processingFrame)
        return;
    const QStringList replaced = preferences_.processingFrame->repairStoredParameters();
    if (replaced.isEmpty())
        return;
    desktopModified = true;
    showMessage(QStringLiteral("Processing options stored in ") + fileName_
            + QStringLiteral(" can not be used and were replaced:\n\n") + replaced.join(QLatin1Char('\n')),
        QStringLiteral("Lumora"), MessageIcon::Warning);
}

void TDesktopConfig::recordInSettings() const
{
    if (!fileName_.isEmpty())
        regWriteString(settingsSection, QStringLiteral("INIFile"), fileName_);
}

void TDesktopConfig::readApplicationSection(const IniFile& ini)
{
    const QString& s = applicationSection;
    TPreferences::setTimeFormat(static_cast<int16_t>(
        ini.readInteger(s, QStringLiteral("defaultTimeFormat"), TPreferences::timeFormatTag())));
    TPreferences::setDefaultTimeString(
        ini.readString(s, QStringLiteral("defaultTimeString"), TPreferences::defaultTimeString()));
    preferences_.loadPreferences(ini);
    dataSaveDialog_.setDelimiter(static_cast<char>(ini.readInteger(
        s, QStringLiteral("transposeDelimiter"), static_cast<uint8_t>(dataSaveDialog_.delimiter()))));
    dataSaveDialog_.setMaxColumns(
        ini.readInteger(s, QStringLiteral("transposeColumns"), dataSaveDialog_.maxColumns()));
}

void TDesktopConfig::writeApplicationSection(IniFile& ini) const
{
    const QString& s = applicationSection;
    ini.writeString(s, QStringLiteral("Warning"), warningText);
    ini.writeInteger(s, QStringLiteral("defaultTimeFormat"), TPreferences::timeFormatTag());
    ini.writeString(s, QStringLiteral("defaultTimeString"), TPreferences::defaultTimeString());
    ini.writeInteger(
        s, QStringLiteral("transposeDelimiter"), static_cast<uint8_t>(dataSaveDialog_.delimiter()));
    ini.writeInteger(s, QStringLiteral("transposeColumns"), dataSaveDialog_.maxColumns());
    preferences_.savePreferences(ini);
}

bool TDesktopConfig::saveConfiguration(bool force)
{
    bool full = force;
    if (!force && desktopModified)
        full = askQuestion(QStringLiteral("Save Configuration to ") + fileName_ + QStringLiteral("?"),
                   QStringLiteral("Confirm"), ButtonsYesNo)
            == ButtonYes;
    return writeConfiguration(fileName_, full, false);
}

bool TDesktopConfig::autoSaveConfiguration()
{
    return writeConfiguration(fileName_, true, false, true);
}

bool TDesktopConfig::writeConfiguration(const QString& file, bool full, bool fresh, bool automatic)
{
    // One document, written once: the file on disk is either the old one or
    // the whole new one.
    IniFile ini(file);
    if (fresh)
        ini.clear();
    if (full) {
        writeApplicationSection(ini);
        icons_.writeIcons(ini);
    }
    icons_.writeWindows(ini);
    FileFailure failure;
    if (!ini.save(&failure)) {
        tellSaveFailed(file, automatic, failure);
        return false;
    }
    toldFailure_.reset();
    if (full)
        desktopModified = false;
    return true;
}

TDesktopConfig::FailureMark TDesktopConfig::failureMarkOf(const QString& fileName)
{
    FailureMark mark;
    mark.fileName = fileName;
    struct stat info { };
    if (::stat(QFile::encodeName(fileName).constData(), &info) != 0)
        return mark;
    mark.exists = true;
    mark.mode = info.st_mode & 07777;
    mark.changedSeconds = info.st_ctim.tv_sec;
    mark.changedNanoseconds = info.st_ctim.tv_nsec;
    return mark;
}

void TDesktopConfig::tellSaveFailed(const QString& file, bool automatic, const FileFailure& failure)
{
    // Automatic saving tries again at every change: a file the user may not
    // write would otherwise bring the same message each time.
    const FailureMark mark = failureMarkOf(file);
    if (automatic && toldFailure_ == mark)
        return;
    toldFailure_ = mark;
    QString text = QStringLiteral("Unable to save the desktop configuration to ") + file;
    if (failure.error != 0)
        text += QStringLiteral("\n\n") + failureText(failure);
    showMessage(saveTargetText(file, text), QStringLiteral("Lumora"), MessageIcon::Error);
}

bool TDesktopConfig::openConfigurationDialog()
{
    QString chosen;
    const OpenChoice choice = askFileToOpen(chosen);
    if (choice == OpenChoice::Existing)
        setFileName(chosen);
    return choice != OpenChoice::Cancelled;
}

TDesktopConfig::OpenChoice TDesktopConfig::askFileToOpen(QString& chosen)
{
    FileDialogRequest request;
    request.caption = QStringLiteral("Open Lumora Configuration File");
    request.initialDir = configFolder();
    request.fileName = fileName_;
    request.filters = {fileFilter};
    const QStringList files = dialogs().openFiles(request);
    if (!files.isEmpty()) {
        chosen = files.first();
        return OpenChoice::Existing;
    }
    if (askQuestion(QStringLiteral("No Files Selected, Create New File?"), QStringLiteral("Confirm"),
            ButtonYes | ButtonCancel)
        != ButtonYes)
        return OpenChoice::Cancelled;
    return newConfigurationDialog() ? OpenChoice::Created : OpenChoice::Cancelled;
}

bool TDesktopConfig::openConfiguration(const std::function<bool()>& mayLetGo)
{
    const QString previous = fileName_;
    QString chosen;
    switch (askFileToOpen(chosen)) {
    case OpenChoice::Cancelled:
        return false;
    case OpenChoice::Created:
        chosen = fileName_; // the desktop was saved into it: that file is loaded
        break;
    case OpenChoice::Existing:
        break;
    }
    // Nothing names the chosen file yet: what is saved while the user is
    // asked (the automatic save of a choice made in a data save dialog
    // there) goes to the desktop's own file, never into the one to be loaded.
    if (mayLetGo && !mayLetGo()) {
        if (fileName_ != previous)
            setFileName(previous); // the desktop stays, with the file it came from
        return false;
    }
    // A change made meanwhile (a choice in a data save dialog) belongs to the
    // desktop being left: it reaches that desktop's file now, as its automatic
    // save would, before the load replaces the desktop and the change with it.
    if (preferences_.saveConfig && desktopModified)
        autoSaveConfiguration();
    if (loadFrom(chosen))
        return true;
    if (fileName_ != previous)
        setFileName(previous);
    return false;
}

void TDesktopConfig::setFileName(const QString& name)
{
    fileName_ = name;
    if (fileNameChanged)
        fileNameChanged(fileName_);
}

QString TDesktopConfig::askFileName(const QString& title)
{
    FileDialogRequest request;
    request.caption = title;
    request.initialDir = configFolder();
    request.fileName = fileName_;
    request.filters = {fileFilter};
    QString name = dialogs().saveFile(request);
    if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".lum");
    return name;
}

bool TDesktopConfig::newConfigurationDialog()
{
    const QString name = askFileName(QStringLiteral("Create new Lumora Configuration File"));
    if (name.isEmpty())
        return false;
    if (QFileInfo::exists(name)) {
        if (dialogs().message(QStringLiteral("Overwrite file?"), QStringLiteral("File Exists"), ButtonsYesNo,
                MessageIcon::Question)
            != ButtonYes)
            return false;
    }
    // The new desktop replaces the old file whole, and only once written:
    // a failed save keeps what the file held.
    return writeAs(name, true);
}

bool TDesktopConfig::saveConfigurationAs()
{
    const QString name = askFileName(QStringLiteral("Save Lumora Configuration File"));
    if (name.isEmpty())
        return false;
    if (QFileInfo::exists(name)
        && askQuestion(QStringLiteral("File Exists. OverWrite?"), QStringLiteral("Confirm")) != ButtonYes)
        return false;
    return writeAs(name, false);
}

bool TDesktopConfig::writeAs(const QString& file, bool fresh)
{
    // The desktop stays with the file it came from until the other one holds
    // it: a failure told meanwhile names the old file in the title, and a
    // save made meanwhile goes there.
    if (!writeConfiguration(file, true, fresh))
        return false;
    setFileName(file);
    recordInSettings();
    return true;
}

} // namespace lumora
