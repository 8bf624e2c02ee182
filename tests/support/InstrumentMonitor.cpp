// The simulated instrument's controller monitor: the flash-key menu, the
// loading of S-records and the reset back to PicoDOS.
#include "InstrumentSimulator.h"

namespace lumora::test {

void InstrumentSimulator::handleMonitorLine(const QByteArray& line)
{
    std::unique_lock lock(mutex_);
    const QByteArray command = line.trimmed().toUpper();
    QByteArray text = "?\r\n>";
    switch (mode_) {
    case Mode::FlashKeyMenu:
        if (command == "E")
            flashUnlocked_ = true;
        else if (command == "P")
            flashUnlocked_ = false;
        mode_ = Mode::Monitor;
        text = "TOM8 V2,  PIC V1,  Copyright 1997\r\n>";
        break;
    case Mode::FlashQuestion:
        mode_ = Mode::Monitor;
        if (command == "Y") {
            if (flashUnlocked_) {
                // Shares no data with the load, which the next load appends to.
                flashImage_ = QByteArray(loadData_.constData(), loadData_.size());
                text = "Writing flash ***\r\n>";
            } else {
                text = "Flash is write protected\r\n>";
            }
        } else {
            text = ">";
        }
        break;
    default:
        if (command == "TOM8") {
            text = "TOM8 monitor: type help for a list of commands\r\n>";
        } else if (command == "LO ;B3") {
            loadData_.clear();
            mode_ = Mode::Loading;
            text = "Waiting for S Records ...  %";
        } else if (command == "G" && loadedFlashKey_) {
            mode_ = Mode::FlashKeyMenu;
            text = "Flash key\r\n(P)rotect / (E)nable / (Q)uit [Q] ? ";
        } else if (command == "G 0") {
            ++resets_;
            mode_ = Mode::PicoDos;
            text = "Nereon Ready\r\nNereon>";
        }
        break;
    }
    lock.unlock();
    reply(text);
}

void InstrumentSimulator::finishLoad()
{
    writeOut("%\r\n"); // the monitor's echo of the terminating "%"
    std::unique_lock lock(mutex_);
    loadedFlashKey_ = !flashKeyImage_.isEmpty() && loadData_ == flashKeyImage_;
    QByteArray text;
    if (loadedFlashKey_) {
        mode_ = Mode::Monitor;
        text = "load successful\r\n>";
    } else {
        mode_ = Mode::FlashQuestion;
        text = "Flash 02000-7FFFF\r\nOk to write flash between above addresses? (Y/N) ";
    }
    lock.unlock();
    reply(text);
}

} // namespace lumora::test
