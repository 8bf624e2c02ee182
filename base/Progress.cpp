#include "base/Progress.h"

#include "base/Waits.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <vector>

namespace lumora {

namespace {

HeadlessProgress& headlessProgress()
{
    static HeadlessProgress progress;
    return progress;
}

std::atomic<IProgress*> installed{nullptr};

// The transfers whose progress is running, in the order they started: the
// last one is the window's to show.
std::vector<TransferProgress*>& runningTransfers()
{
    static std::vector<TransferProgress*> running;
    return running;
}

// The window shows the last running transfer (it was started for it, and
// nothing has started it since).
bool windowShowsATransfer = false;

void pumpEvents()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        const WaitScope pumping; // the transfer that reports waits below
        QCoreApplication::processEvents();
    }
}

} // namespace

void progressWindowStarted()
{
    windowShowsATransfer = false;
}

TransferProgress::~TransferProgress()
{
    auto& running = runningTransfers();
    const bool shown = isShown();
    running.erase(std::remove(running.begin(), running.end(), this), running.end());
    if (shown) {
        windowShowsATransfer = false;
        progressWindow().hide();
    }
}

void TransferProgress::start(
    const QString& caption, const QString& message, int total, bool showCancel, const QString& units)
{
    fill_ = {caption, message, units, total, showCancel};
    remaining_ = total;
    shown_ = false;
    result_ = Running;
    auto& running = runningTransfers();
    running.erase(std::remove(running.begin(), running.end(), this), running.end());
    running.push_back(this);
    windowShowsATransfer = false;
    takeWindow();
}

bool TransferProgress::isShown() const
{
    const auto& running = runningTransfers();
    return windowShowsATransfer && !running.empty() && running.back() == this;
}

bool TransferProgress::takeWindow()
{
    const auto& running = runningTransfers();
    if (result_ != Running || running.empty() || running.back() != this)
        return false;
    if (!windowShowsATransfer) {
        IProgress& window = progressWindow();
        window.start(fill_.caption, fill_.message, fill_.total, fill_.showCancel, fill_.units);
        // The window's start serves events: a transfer started there shows instead.
        if (running.empty() || running.back() != this || result_ != Running)
            return false;
        windowShowsATransfer = true;
        if (remaining_ != fill_.total)
            window.setRemaining(remaining_);
        if (!isShown())
            return false;
        if (shown_)
            window.showModeless();
    }
    return true;
}

void TransferProgress::setRemaining(int remaining)
{
    remaining_ = remaining;
    if (takeWindow())
        progressWindow().setRemaining(remaining);
    else
        pumpEvents(); // as the window would: a Cancel (a Stop) is seen here
}

void TransferProgress::setProgress(int done)
{
    setRemaining(fill_.total - done);
}

void TransferProgress::finish()
{
    end(Finished);
}

void TransferProgress::cancel()
{
    end(Cancelled);
}

void TransferProgress::end(int result)
{
    result_ = result;
    leaveWindow(result);
}

void TransferProgress::setResult(int result)
{
    result_ = result;
    if (result != Running)
        leaveWindow(result);
}

void TransferProgress::leaveWindow(int result)
{
    const bool shown = isShown();
    auto& running = runningTransfers();
    running.erase(std::remove(running.begin(), running.end(), this), running.end());
    if (shown) {
        // A transfer this one covered shows again at its next report.
        windowShowsATransfer = false;
        progressWindow().end(result);
    }
}

void TransferProgress::showModeless()
{
    shown_ = true;
    if (takeWindow())
        progressWindow().showModeless();
}

void TransferProgress::hide()
{
    shown_ = false;
    if (isShown())
        progressWindow().hide();
}

bool TransferProgress::cancelShown()
{
    const auto& running = runningTransfers();
    if (!windowShowsATransfer || running.empty())
        return false;
    // A window without its Cancel offers none to press.
    if (TransferProgress* shown = running.back(); shown->fill_.showCancel)
        shown->cancel();
    return true;
}

IProgress& progressWindow()
{
    IProgress* impl = installed.load();
    return impl ? *impl : headlessProgress();
}

void setProgressWindow(IProgress* impl)
{
    installed.store(impl);
}

QString progressUnitsSuffix(const QString& units)
{
    return QLatin1Char(' ') + units + QLatin1Char('.');
}

QString progressCountLine(int done, int total, const QString& unitsSuffix)
{
    return QString::number(done) + QStringLiteral(" of ") + QString::number(total) + unitsSuffix;
}

void HeadlessProgress::start(
    const QString& caption, const QString& message, int total, bool showCancel, const QString& units)
{
    fill_ = {caption, message, units, total, showCancel};
    unitsSuffix_ = progressUnitsSuffix(units);
    progressWindowStarted();
    setRemaining(total);
    result_ = Running;
}

void HeadlessProgress::setRemaining(int remaining)
{
    done_ = fill_.total - remaining;
    countLine_ = progressCountLine(done_, fill_.total, unitsSuffix_);
    // Same as the window: events run here, so a queued Cancel is seen.
    pumpEvents();
}

void HeadlessProgress::setProgress(int done)
{
    setRemaining(fill_.total - done);
}

void HeadlessProgress::finish()
{
    result_ = Finished;
    visible_ = false;
}

void HeadlessProgress::cancel()
{
    if (TransferProgress::cancelShown())
        return;
    end(Cancelled);
}

void HeadlessProgress::end(int result)
{
    result_ = result;
    visible_ = false;
}

} // namespace lumora
