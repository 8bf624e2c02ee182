#include "base/Progress.h"

#include "base/Waits.h"

#include <QCoreApplication>
#include <QThread>

namespace lumora {

namespace {

HeadlessProgress& headlessProgress()
{
    static HeadlessProgress progress;
    return progress;
}

std::atomic<IProgress*> installed{nullptr};

} // namespace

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
    caption_ = caption;
    message_ = message;
    total_ = total;
    cancelVisible_ = showCancel;
    unitsSuffix_ = progressUnitsSuffix(units);
    setRemaining(total);
    result_ = Running;
}

void HeadlessProgress::setRemaining(int remaining)
{
    done_ = total_ - remaining;
    countLine_ = progressCountLine(done_, total_, unitsSuffix_);
    // Same as the window: events run here, so a queued Cancel is seen.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        const WaitScope pumping; // the transfer that reports waits below
        QCoreApplication::processEvents();
    }
}

void HeadlessProgress::setProgress(int done)
{
    setRemaining(total_ - done);
}

void HeadlessProgress::finish()
{
    result_ = Finished;
    visible_ = false;
}

void HeadlessProgress::cancel()
{
    result_ = Cancelled;
    visible_ = false;
}

} // namespace lumora
