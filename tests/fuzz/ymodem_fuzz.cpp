// The XMODEM/YMODEM receiver fed any sequence of hand-overs: blocks, ends and
// time-outs in any order, as the reader thread would deliver them.
//
// Input: the first byte picks the transfer (XMODEM checksum, XMODEM CRC,
// YMODEM); then steps of [code byte][length byte high][length byte low][bytes].
// The code byte's low bits pick the hand-over code; its top bit asks the
// target to make the block's number complement and check bytes right, so the
// fuzzer gets past the checks and into the file handling.
#include "FuzzSupport.h"

#include "link/Crc16.h"
#include "link/Xymodem.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>

using namespace lumora;

namespace {

class NullLink : public ITransferLink {
public:
    void sendCommand(TCommand*, const uint8_t*, int) override { }
};

constexpr int codes[] = {9004, 9005, 9006, 9007, 9008, 9009, -9004, -9005, -9007, -9008, 9003, 0};

void fixUp(QByteArray& block)
{
    if (block.size() < 3)
        return;
    block[2] = static_cast<char>(255 - static_cast<uint8_t>(block[1]));
    const qsizetype dataLength = block.size() == 132 ? 128 : block.size() - 5;
    if (dataLength <= 0)
        return;
    const auto* payload = reinterpret_cast<const uint8_t*>(block.constData()) + 3;
    if (block.size() == 132) {
        block[131] = static_cast<char>(checksum8(payload, 128, 0));
    } else {
        const uint16_t crc = crc16(payload, static_cast<int>(dataLength), 0);
        block[block.size() - 2] = static_cast<char>(crc >> 8);
        block[block.size() - 1] = static_cast<char>(crc & 0xFF);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::ScratchFolder folder;
    static const int installed = (fuzz::installSilentDialogs(), 0);
    (void)installed;
    if (size < 1)
        return 0;
    folder.reset();

    NullLink link;
    TXYModem receiver(&link);
    receiver.setDirectory(folder.path());
    receiver.setFileName(folder.filePath(QStringLiteral("x.bin")));
    receiver.setOverwrite(data[0] & 0x80);
    receiver.setSetFileDate(data[0] & 0x40);
    const int starts[] = {TXYModem::xyXReceive, TXYModem::xyXReceiveC, TXYModem::xyYReceive};
    receiver.executeCommand(receiver.command(starts[(data[0] & 0x3F) % 3]));

    size_t i = 1;
    while (i + 3 <= size) {
        const uint8_t selector = data[i];
        const size_t wanted = (static_cast<size_t>(data[i + 1]) << 8 | data[i + 2]) % 1100;
        i += 3;
        const size_t length = std::min(wanted, size - i);
        QByteArray block(reinterpret_cast<const char*>(data + i), static_cast<qsizetype>(length));
        i += length;
        if (selector & 0x80)
            fixUp(block);
        const int code = codes[(selector & 0x7F) % (sizeof codes / sizeof codes[0])];
        if (code == TXYModem::xyCancel)
            receiver.executeCommand(receiver.command(code));
        else
            receiver.handleData(
                block.isEmpty() ? nullptr : reinterpret_cast<const uint8_t*>(block.constData()),
                static_cast<int>(block.size()), code);
    }
    return 0;
}
