// The program folder a firmware upgrade reads: the flash-key program and a
// firmware file. LUMORA_APP_DIR names it while it lives; the program reads it
// as it starts, so it is made before the program's forms are.
#pragma once

#include "support/TempFiles.h"

#include <QDir>

#include <cstdlib>

namespace lumora::test {

inline const QByteArray flashKeyImage = "S00F00004B45592E52485800000000C5\r\nS9030000FC\r\n";

// A firmware image of `records` data records.
inline QByteArray firmwareImageOf(int records)
{
    return "S00F00004E5842494F532E41485800B3\r\n"
        + QByteArray("S1130000285F245F2212226A000424290008237C2A\r\n").repeated(records) + "S9030000FC\r\n";
}

class UpgradeFolder {
public:
    explicit UpgradeFolder(const QByteArray& firmwareImage)
    {
        QDir(dir_.path()).mkpath(QStringLiteral("Devices/TT8"));
        QDir(dir_.path()).mkpath(QStringLiteral("Devices/Nereon"));
        written_ = writeFile(dir_.filePath(QStringLiteral("Devices/TT8/FlashKey.RHX")), flashKeyImage)
            && writeFile(firmware(), firmwareImage);
        setenv("LUMORA_APP_DIR", dir_.path().toLocal8Bit().constData(), 1);
    }
    ~UpgradeFolder() { unsetenv("LUMORA_APP_DIR"); }
    UpgradeFolder(const UpgradeFolder&) = delete;
    UpgradeFolder& operator=(const UpgradeFolder&) = delete;

    bool isWritten() const { return written_; }
    QString firmware() const { return dir_.filePath(QStringLiteral("Devices/Nereon/NXBIOS.AHX")); }

private:
    TempFolder dir_;
    bool written_ = false;
};

} // namespace lumora::test
