// A small instrument family for the device-layer tests and benchmarks: it
// composes the base commands the way a Nereon does, identifies with the
// Nereon identification record, parses the directory listing, and records
// every hand-over.
#pragma once

#include "../support/InstrumentSimulator.h"
#include "../support/WaitUntil.h"
#include "base/BusyCursor.h"
#include "base/Global.h"
#include "base/Progress.h"
#include "devices/DeviceWindows.h"
#include "devices/Tattletale8.h"
#include "link/PortClasses.h"
#include "nereon/NereonIDInfo.h"
#include "platform/ComPortTable.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace lumora::test {

struct DeviceHandOver {
    QByteArray bytes;
    int code = 0;
    bool guarded = false;   // the device knew it was inside a hand-over
    bool hourglass = false; // the busy cursor showed
};

class TestDevice : public TTattletale8 {
public:
    TestDevice()
    {
        deviceType = QStringLiteral("Nereon");
        idInfo = std::make_unique<TNereonIDInfo>(this);
        // The prompts and replies a Nereon's command table adds to the base commands.
        // The whole prompt that follows a file: a download's end is checked against it.
        cmdGetFileDone->addMatch("\r\nNereon>", idGetFileDone, true);
        cmdSendFile->addMatch("Capture>", idSendFile, true);
        cmdSendFileData->addMatch("Capture>", idSendFileData, true);
        cmdRenameFile->addMatch("Nereon>", idRenameFile, true);
        cmdDeleteFile->addMatch("Nereon>", idDeleteFile, true);
        cmdCancelGetFile->addMatch("Ready%~", idCancelGetFile, true);
        cmdGetDirectory->addMatch("Directory of %!:", idGetDirectory, true);
        cmdDirFileName->addMatch("%$%?%?%?%?%?%?%?%?%?%?%? ", idDirFileName, true);
        cmdDirFileName->addMatch("%~    ", idDirEntriesEnd, true);
        cmdDirFileSize->addMatch(" %d ", idDirFileSize, true);
        cmdDirFileSize->addMatch(" %d,%d ", idDirFileSize, true);
        cmdDirFileSize->addMatch(" %d,%d,%d ", idDirFileSize, true);
        cmdDirFileTime->addMatch("%#%#-%#%#-%#%# %#%#:%#%#", idDirFileTime, true);
        cmdDirFileDone->addMatch(" %d,%d,%d bytes free", idDirFileDone, true);
        cmdDirFileDone->addMatch(" %d,%d bytes free", idDirFileDone, true);
        cmdDirFileDone->addMatch(" %d bytes free", idDirFileDone, true);
        baseCommand(idSetBaudRate)->addMatch("Changing to %d BAUD%~", 11034, false);
        baseCommand(idSetBaudRate)->addMatch("Hit <return> when ready...", 11037, true);

        commandTable = std::make_unique<TCommandCollection>(static_cast<ICommandMenuOwner*>(this));
        commandTable->addCommand(QString(), baseCommand(idLongBreakReset));
        baudCommand
            = commandTable->addCommand(QStringLiteral("Direct Config Commands"), QStringLiteral("Baud"),
                QByteArray("BAUD newrate [/Q]\r"), 11033, cmdSend | cmdParameters | cmdScript, 1000);
        baudCommand->addMatch("Changing to %d BAUD%~", 11034, false);
        baudCommand->addMatch("Hit <return> when ready...", 11037, true);
    }

    ~TestDevice() override { TestDevice::disconnect(); }

    QByteArray buildCommand(
        TCommand* command, const QString& text1, const QString& text2, int* number, int* length) override
    {
        QByteArray bytes;
        const QByteArray name1 = text1.left(12).toLatin1();
        switch (command ? command->id() : 0) {
        case idSetBaudRate:
            bytes = "Baud " + QByteArray::number(*number) + "\r";
            break;
        case idGetDirectory:
            bytes = "Dir " + text1.toLatin1() + "\r";
            break;
        case idGetFile:
            bytes = "Type " + name1 + ", 0\r";
            *number = static_cast<int>(bytes.size()) + 1;
            break;
        case idCancelGetFile:
            if (beforeCancel)
                std::exchange(beforeCancel, {})();
            bytes = "\x03";
            break;
        case idSendFile:
            bytes = "Capture " + name1 + "\r";
            break;
        case idSendFileData:
            if (*number > 0 && port) {
                const QByteArray line = text1.toLatin1() + "\r";
                port->write(line.constData(), static_cast<int>(line.size()));
            }
            break;
        case idSendFileDone:
            bytes = "\x1A";
            break;
        case idRenameFile:
            bytes = "Ren " + name1 + " " + text2.left(12).toLatin1() + "\r";
            break;
        case idDeleteFile:
            bytes = "Del " + name1 + "\r";
            break;
        case idTt8ToTT8:
            bytes = "tom8\r";
            break;
        default:
            break;
        }
        *length = static_cast<int>(bytes.size());
        return bytes;
    }

    void handleData(const uint8_t* bytes, int length, int code) override
    {
        const QByteArray data(reinterpret_cast<const char*>(bytes), std::max(length, 0));
        handOvers.push_back({data, code, inHandover(), TBusyCursor::isBusy()});
        const auto queue = [this](TCommand* command) { buildAndSendCommand(command, {}, {}, 0, false); };
        const QString text = QString::fromLatin1(data);
        switch (code) {
        case nxReplyModel:
            model = text.mid(7).trimmed();
            break;
        case nxReplySerial:
            serial = text.mid(8).trimmed();
            break;
        case idGetDirectory:
            showExplorer(text.right(2));
            queue(cmdDirFileName);
            break;
        case idDirFileName:
            entryName = text.trimmed();
            queue(cmdDirFileSize);
            break;
        case idDirEntriesEnd:
            queue(cmdDirFileDone);
            break;
        case idDirFileSize:
            entrySize = text.trimmed().remove(QLatin1Char(','));
            queue(cmdDirFileTime);
            break;
        case idDirFileTime:
            addDirectoryEntry(entryName, entrySize, text);
            queue(cmdDirFileName);
            break;
        case idDirFileDone:
            directoryDone(text.mid(1));
            break;
        default:
            break;
        }
        TTattletale8::handleData(bytes, length, code);
    }

    void initialize(bool, bool) override { ++initializations; }
    void loadCalibration() override { }
    bool prepareFirmwareUpgrade(const QString&) override { return true; }

    bool sawCode(int code) const
    {
        for (const DeviceHandOver& h : handOvers)
            if (h.code == code)
                return true;
        return false;
    }

    std::vector<DeviceHandOver> handOvers;
    std::function<void()> beforeCancel; // runs once, as a cancel of a download is composed
    int initializations = 0;
    TCommand* baudCommand = nullptr;
    QString entryName;
    QString entrySize;
};

// An explorer window that only records what it is told.
class RecordingExplorer : public IExplorerWindow {
public:
    struct Log {
        QString caption;
        QStringList folders;
        QStringList entries; // "name|size|modified"
        QString summary;
        bool shown = false;
    };
    explicit RecordingExplorer(std::shared_ptr<Log> log) : log_(std::move(log)) { }
    void setCaption(const QString& caption) override { log_->caption = caption; }
    void beginListing(const QString& folder) override { log_->folders << folder; }
    void addEntry(const QString& name, const QString& size, const QString& modified) override
    {
        log_->entries << name + QLatin1Char('|') + size + QLatin1Char('|') + modified;
    }
    void endListing(const QString& summary) override { log_->summary = summary; }
    void showWindow() override { log_->shown = true; }
    void closeWindow() override { }

private:
    std::shared_ptr<Log> log_;
};

} // namespace lumora::test
