// The controller layer: instruments built around a Tattletale 8 board, whose
// TOM8 monitor loads new firmware as S-records into flash. It adds the
// monitor's commands and the firmware upgrade behind "Upgrade Firmware".
#pragma once

#include "devices/DeviceProcessing.h"
#include "platform/Dialogs.h"

#include <QStringList>

#include <memory>

namespace lumora {

enum Tattletale8CommandId : int {
    idTt8ToTT8 = 10001,
    idTt8VerifyTT8 = 10002,
    idTt8StartUpload = 10003,
    idTt8UploadDone = 10004,
    idTt8GoFlashKey = 10005,
    idTt8FlashKeyUnlock = 10006,
    idTt8FlashKeyLock = 10007,
    idTt8FirmwareWrite = 10008,
    idTt8Reset = 10009,
};

class TTattletale8 : public TDevice {
public:
    TTattletale8();
    ~TTattletale8() override;

    void executeCommand(TCommand* command) override;
    int getFirstCommandId() const override { return 10000; }
    int getLastCommandId() const override { return 10009; }
    // The family checks the instrument before an upgrade (and says why not).
    virtual bool prepareFirmwareUpgrade(const QString& firmwareFile) = 0;

    // The upgrade's flash write counts as a transfer that must run to its end.
    bool isTransferring() const override;
    QString workThatMustEnd() const override;

    // Asks for the firmware file; `path` names the starting folder on first
    // use and receives the choice.
    bool chooseFirmwareFile(QString& path);

    QString firmwareFile;
    QString flashKeyFile;

    std::unique_ptr<TCommand> tt8CmdToTT8;
    std::unique_ptr<TCommand> tt8CmdVerifyTT8;
    std::unique_ptr<TCommand> tt8CmdStartUpload;
    std::unique_ptr<TCommand> tt8CmdUploadDone;
    std::unique_ptr<TCommand> tt8CmdGoFlashKey;
    std::unique_ptr<TCommand> tt8CmdFlashKeyUnlock;
    std::unique_ptr<TCommand> tt8CmdFlashKeyLock;
    std::unique_ptr<TCommand> tt8CmdFirmwareWrite;
    std::unique_ptr<TCommand> tt8CmdReset;

private:
    void upgradeFirmware();
    // One load into the monitor: start, stream `file` at the load rate, back
    // to the monitor's rate, then the commands that follow the load.
    void loadIntoMonitor(const QString& file, const QString& caption, const std::vector<TCommand*>& after);
    void sendAndWait(TCommand* command);
    void switchBaud(int baud);
    void failUnlessGoing(const QString& text);

    std::unique_ptr<FileDialogRequest> firmwareDialog; // kept between uses, as the user left it
    QStringList failedSteps_;                          // of the upgrade in progress
    bool writingFlash_ = false; // from unlocking the flash to locking it again, however the upgrade ends
};

// The existing file whose name matches `path`'s ignoring letter case; empty when none.
QString findFileIgnoringCase(const QString& path);

} // namespace lumora
