// The XMODEM/YMODEM receiver on its own, for the receiver tests: blocks,
// ends and time-outs handed straight to it, and every byte it sends recorded
// by a fake link.
#pragma once

#include "link/Xymodem.h"

#include "base/Progress.h"
#include "link/Crc16.h"
#include "support/ScriptedDialogs.h"
#include "support/XmodemBlocks.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace lumora::test {

struct Sent {
    int commandId; // 0: written without a command
    QByteArray bytes;
    bool operator==(const Sent&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Sent& s)
{
    return os << "{" << s.commandId << ", " << s.bytes.toHex(' ').constData() << "}";
}

class FakeLink : public ITransferLink {
public:
    void sendCommand(TCommand* command, const uint8_t* bytes, int length) override
    {
        const QByteArray written = length > 0 ? QByteArray(reinterpret_cast<const char*>(bytes), length)
                                              : (command ? command->bytes() : QByteArray());
        sent.push_back({command ? command->id() : 0, written});
    }
    std::vector<Sent> sent;
};

inline const QByteArray ACK("\x06", 1);
inline const QByteArray NAK("\x15", 1);
inline const QByteArray ACKC("\x06"
                             "C",
    2);
inline const QByteArray NAKC("\x15"
                             "C",
    2);
inline const QByteArray CANCAN("\x18\x18", 2);

inline QByteArray pattern(int size, int seed)
{
    QByteArray data(size, 0);
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return data;
}

inline QByteArray checksumBlock(uint8_t number, const QByteArray& data)
{
    QByteArray block;
    block.append('\x01')
        .append(static_cast<char>(number))
        .append(static_cast<char>(255 - number))
        .append(data);
    block.append(static_cast<char>(checksum8(data.constData(), 128, 0)));
    return block;
}

struct ReceiverFixture : ::testing::Test {
    QTemporaryDir folder;
    FakeLink link;
    TXYModem receiver{&link};
    HeadlessProgress progress;
    test::ScriptedDialogs dialogs;
    test::DialogsGuard dialogsGuard{dialogs};

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        setProgressWindow(&progress);
        receiver.setDirectory(folder.path());
    }
    void TearDown() override { setProgressWindow(nullptr); }

    void hand(const QByteArray& bytes, int code)
    {
        receiver.handleData(
            reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<int>(bytes.size()), code);
    }
    void timeOut(int code) { receiver.handleData(nullptr, 0, code); }
    // The end of a file as standard senders give it: EOT, NAK, EOT again.
    void endOfFile(int code)
    {
        hand(QByteArray("\x04"), code);
        hand(QByteArray("\x04"), code);
    }
    void start(int id) { receiver.executeCommand(receiver.command(id)); }
    QByteArray contents(const QString& name) const
    {
        QFile f(folder.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    Sent last() const { return link.sent.empty() ? Sent{-1, {}} : link.sent.back(); }
    std::vector<QString> messages() const
    {
        std::vector<QString> texts;
        for (const auto& m : dialogs.messages())
            texts.push_back(m.text);
        return texts;
    }
};

} // namespace lumora::test
