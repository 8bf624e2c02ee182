#include "nereon/NereonIDInfo.h"

namespace lumora {

namespace {
constexpr int wakeUpTimeoutMs = 250;
constexpr int identifyTimeoutMs = 1000;
} // namespace

TNereonIDInfo::TNereonIDInfo(TDevice* owner) : TIDInfo(owner)
{
    deviceType = QStringLiteral("Nereon");
    serial = QStringLiteral("NX000000");
    baudRates = {9600, 19200, 38400, 57600, 115200, 230400};

    const char* wakeNames[] = {"^C1", "^C2", "^C3"};
    for (int i = 0; i < 3; ++i) {
        TCommand* wake = wakeUpCommands->addCommand(QString(), QString::fromLatin1(wakeNames[i]),
            uint8_t{0x03}, 100001 + i, cmdSend, wakeUpTimeoutMs);
        for (const char* pattern : {"BAUD%~", "Ready%~", "Waking.%~"})
            wake->addMatch(QByteArray(pattern), nxWakeUpReply, true);
    }

    TCommand* id = identifyCommands->addCommand(
        QString(), QStringLiteral("ID"), QByteArray("ID\r"), nxIdentifyCommandId, cmdSend, identifyTimeoutMs);
    id->addMatch(QByteArray("Model: %!X%d%~"), nxReplyModel, false);
    id->addMatch(QByteArray("Model: %!XE%d%~"), nxReplyModelE, false);
    id->addMatch(QByteArray("Serial: %!X%d%~"), nxReplySerial, true);
    id->addMatch(QByteArray("Serial: %!XE%d%~"), nxReplySerial, true);
}

} // namespace lumora
