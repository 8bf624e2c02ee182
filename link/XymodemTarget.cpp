// The file a receive writes: opened (asking before an existing one is
// replaced), written block by block, and put in place whole or dropped.
#include "link/Xymodem.h"

#include "base/Progress.h"
#include "link/FilePrimitives.h"
#include "link/ThreadComm.h"
#include "platform/Dialogs.h"
#include "platform/ReplacingFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace lumora {

// Asks before replacing an existing file, then opens it. On a refusal or a
// failure the sender is cancelled and the transfer ends with the result
// "cancelled", so a caller waiting on the progress result does not wait forever.
// Only a file that can be written is asked about: the opening refuses any
// other at once, for the reason this same check gives. A question about it
// would hold the sender, which repeats its block while it waits, and end in
// the refusal whatever the answer.
bool TXYModem::openTarget(const QString& question)
{
    if (!overwrite_ && asksBeforeReplacing(fileName_)) {
        const int answer = dialogs().message(
            question, QStringLiteral("Lumora"), ButtonYes | ButtonCancel, MessageIcon::Information);
        // As every wait on the user inside a transfer ends (see Xymodem.cpp).
        TThreadComm::discardInputDuringHandOver();
        if (answer != ButtonYes) {
            sendCancel();
            active_ = false;
            progress().setResult(IProgress::Cancelled);
            return false;
        }
    }
    // Received beside the file and renamed over it when whole: a broken
    // transfer leaves no part under the name and keeps any earlier copy.
    target_ = std::make_unique<ReplacingFile>(fileName_);
    int error = target_->error();
    if (target_->isOpen()) {
        errno = 0;
        const int fd = ::fcntl(target_->fd(), F_DUPFD_CLOEXEC, 0);
        file_ = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        if (!file_) {
            error = errno != 0 ? errno : EIO;
            if (fd >= 0)
                ::close(fd);
        }
    }
    if (!file_) {
        target_.reset();
        refuseFile(error != 0 ? error : EIO);
        return false;
    }
    return true;
}

// The file cannot be made. The sender hears the cancel before any box opens:
// it would otherwise repeat its block for as long as the box stays open. Then
// the file layer's box names the file and the reason, and the receive's own
// message follows.
void TXYModem::refuseFile(int error)
{
    sendCancel();
    active_ = false;
    progress().setResult(IProgress::Cancelled);
    showSystemError(QStringLiteral("System Error: Could Not Open File"), error, saveTargetText(shownPath()));
    showMessage(QStringLiteral("File Error -- aborting file receive."));
}

// Ends the file without keeping it: the part received goes.
void TXYModem::closeTarget()
{
    if (file_) {
        closeStdFile(file_);
        file_ = nullptr;
    }
    target_.reset();
}

// Puts the whole file in place under its name: 0, or why not (the part then
// goes). The caller tells the user once it has told the sender.
int TXYModem::commitTarget()
{
    // A block write that failed leaves the stream's error mark: such a file
    // is no whole file, whatever the close says. The stream closes either way.
    const bool clean = file_ && !std::ferror(file_);
    errno = 0;
    int error = closeStdFile(file_) ? 0 : (errno != 0 ? errno : EIO);
    file_ = nullptr;
    if (error == 0 && !clean)
        error = EIO;
    if (error == 0 && (!target_ || !target_->commit())) {
        error = target_ && target_->error() != 0 ? target_->error() : EIO;
        if (target_)
            keptCopy_ = target_->keptCopy();
    }
    target_.reset();
    return error;
}

// The file cannot be kept: the part received goes (any earlier copy of the
// file stays), the sender hears a cancel, never the acknowledgement that
// would have it take the file for delivered, and then the one message names
// the file and the system's reason. Shown earlier, the box would sit open
// while the sender repeats its block into the terminal.
void TXYModem::abortFile(int error)
{
    closeTarget();
    sendCancel();
    active_ = false;
    progress().cancel();
    // Written into in place, the file may have lost what it held: where that is kept.
    showSystemError(QStringLiteral("System Error: Could Not Write to File"), error,
        withKeptCopy(
            saveTargetText(shownPath(), downloadEndedText(shownPath())), std::exchange(keptCopy_, {})));
}

// Each block goes out to the file before it is acknowledged, so a full disk
// shows at the block that does not fit, and the first failed write ends the
// transfer.
bool TXYModem::writeTarget(const uint8_t* bytes, size_t count)
{
    errno = 0;
    if (std::fwrite(bytes, 1, count, file_) == count && std::fflush(file_) == 0)
        return true;
    abortFile(errno != 0 ? errno : EIO);
    return false;
}

} // namespace lumora
