// Where a test keeps the pictures of its windows: the folder
// LUMORA_SCREENSHOT_DIR names (LUMORA_SCREENSHOT_DIR=docs refreshes the
// documentation's), otherwise a temporary folder that goes with the test.
#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace lumora::test {

class PictureFolder {
public:
    PictureFolder()
        : path_(qEnvironmentVariableIsSet("LUMORA_SCREENSHOT_DIR")
                ? qEnvironmentVariable("LUMORA_SCREENSHOT_DIR")
                : scratch_.path())
    {
        QDir().mkpath(path_);
    }

    const QString& path() const { return path_; }
    QString filePath(const QString& name) const { return QDir(path_).filePath(name); }

private:
    QTemporaryDir scratch_;
    QString path_;
};

} // namespace lumora::test
