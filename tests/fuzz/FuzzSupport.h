// Shared by the fuzz targets: a scratch folder per process and dialogs that
// answer without a window.
#pragma once

#include "platform/Dialogs.h"

#include <QDir>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace lumora::fuzz {

// Says yes to every question (so overwrite prompts go on) and shows nothing.
class SilentDialogs final : public IDialogs {
public:
    int message(const QString&, const QString&, int buttons, MessageIcon) override
    {
        return (buttons & ButtonYes) ? ButtonYes : cautiousAnswer(buttons);
    }
    QStringList openFiles(FileDialogRequest&) override { return {}; }
    QString saveFile(FileDialogRequest&) override { return {}; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
    bool askText(const QString&, const QString&, QString&) override { return false; }
    bool setUpPrinter(const QString&, QPrinter&) override { return false; }
};

inline void installSilentDialogs()
{
    static SilentDialogs silent;
    setDialogs(&silent);
}

// A folder of this process's own under the system's temporary folder,
// emptied by `reset`.
class ScratchFolder {
public:
    ScratchFolder() : path_(QDir::tempPath() + QStringLiteral("/lumora-fuzz-%1").arg(::getpid())) { reset(); }
    ~ScratchFolder() { QDir(path_).removeRecursively(); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    void reset()
    {
        QDir(path_).removeRecursively();
        QDir().mkpath(path_);
    }
    const QString& path() const { return path_; }
    QString filePath(const QString& name) const { return path_ + QLatin1Char('/') + name; }

private:
    QString path_;
};

} // namespace lumora::fuzz
