// The one shared progress window of the system. Long operations fill it with
// `start`, show it, report with `setRemaining`/`setProgress`, poll `result()`
// for a Cancel, and end with `finish`. The core sees this interface only; the
// desktop installs the Qt window, tests use the headless one.
#pragma once

#include <QString>

namespace lumora {

class IProgress {
public:
    enum Result { Running = 0, Finished = 1, Cancelled = 2 };
    virtual ~IProgress() = default;

    virtual void start(const QString& caption, const QString& message, int total, bool showCancel,
                       const QString& units) = 0;
    virtual void setRemaining(int remaining) = 0; // also dispatches pending events
    virtual void setProgress(int done) = 0;
    virtual void finish() = 0;
    virtual void cancel() = 0;                    // what the Cancel button does
    virtual int result() const = 0;
    virtual void setResult(int result) = 0;       // reader-thread operations reset it to 0
    virtual void showModeless() = 0;
    virtual void hide() = 0;
};

IProgress& progressWindow();            // the installed window (never null)
void setProgressWindow(IProgress* impl); // null restores the headless default

} // namespace lumora
