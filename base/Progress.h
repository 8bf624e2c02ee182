// The one shared progress window of the system. Long operations fill it with
// `start`, show it, report with `setRemaining`/`setProgress`, poll `result()`
// for a Cancel, and end with `finish`. The core sees this interface only; the
// desktop installs the Qt window, tests use the headless one.
#pragma once

#include <QString>

#include <atomic>

namespace lumora {

class IProgress {
public:
    enum Result { Running = 0, Finished = 1, Cancelled = 2 };
    virtual ~IProgress() = default;

    virtual void start(
        const QString& caption, const QString& message, int total, bool showCancel, const QString& units)
        = 0;
    virtual void setRemaining(int remaining) = 0; // also dispatches pending events
    virtual void setProgress(int done) = 0;
    virtual void finish() = 0;
    // What the Cancel button does: while a transfer's own progress shows in
    // the window, that transfer alone is cancelled (see TransferProgress).
    virtual void cancel() = 0;
    // Ends the window with `result` (finished or cancelled) for the operation
    // it shows, without the Cancel button's reach to a transfer.
    virtual void end(int result)
    {
        setResult(result);
        hide();
    }
    virtual int result() const = 0;
    virtual void setResult(int result) = 0; // reader-thread operations reset it to 0
    virtual void showModeless() = 0;
    virtual void hide() = 0;
};

IProgress& progressWindow();             // the installed window (never null)
void setProgressWindow(IProgress* impl); // null restores the headless default

// What `start` fills a window with: kept by the progress objects that show
// the window later or only keep what it would show.
struct ProgressFill {
    QString caption;
    QString message;
    QString units;
    int total = 0;
    bool showCancel = false;
};

// The progress of one transfer, its outcome its own. Several transfers may
// run at once (one instrument's, started from an event served inside
// another's wait): each polls only its own outcome, so one's end, Cancel or
// Stop never ends another. The one window shows the transfer that started
// last; its Cancel cancels that one only (none when it shows no Cancel). When
// that transfer ends, a transfer it covered takes the window back at its next
// report. Main thread only.
class TransferProgress final : public IProgress {
public:
    TransferProgress() = default;
    ~TransferProgress() override;
    TransferProgress(const TransferProgress&) = delete;
    TransferProgress& operator=(const TransferProgress&) = delete;

    // Running from here, whatever the last transfer's outcome; takes the window.
    void start(const QString& caption, const QString& message, int total, bool showCancel,
        const QString& units) override;
    void setRemaining(int remaining) override; // also dispatches pending events
    void setProgress(int done) override;
    void finish() override;
    void cancel() override;
    void end(int result) override;
    int result() const override { return result_; }
    // Running: the transfer starts over (not cancelled, not finished); an
    // outcome ends it as `end` does.
    void setResult(int result) override;
    void showModeless() override;
    void hide() override;
    // The window shows this transfer now.
    bool isShown() const;
    // The Cancel button of the window, pressed: cancels the transfer it
    // shows, when it shows one with its Cancel; true when it showed one.
    static bool cancelShown();

private:
    bool takeWindow(); // shows this transfer when it is the latest still running
    void leaveWindow(int result);

    ProgressFill fill_;
    int remaining_ = 0;
    bool shown_ = false; // its operation showed it
    int result_ = Running;
};

// Called by the window as it starts: an operation other than a transfer's
// own progress may be starting it, and the window no longer shows a transfer.
void progressWindowStarted();

// The units suffix `start` keeps: " bytes." for "bytes".
QString progressUnitsSuffix(const QString& units);
// The count line: "250 of 1000 bytes."
QString progressCountLine(int done, int total, const QString& unitsSuffix);

// The progress window without a display: keeps every value the window would
// show, so tools can run and tests can read the count line and press Cancel.
class HeadlessProgress final : public IProgress {
public:
    void start(const QString& caption, const QString& message, int total, bool showCancel,
        const QString& units) override;
    void setRemaining(int remaining) override;
    void setProgress(int done) override;
    void finish() override;
    void cancel() override;
    void end(int result) override;
    int result() const override { return result_; }
    void setResult(int result) override { result_ = result; }
    void showModeless() override { visible_ = true; }
    void hide() override { visible_ = false; }

    const QString& caption() const { return fill_.caption; }
    const QString& message() const { return fill_.message; }
    int total() const { return fill_.total; }
    int done() const { return done_; }
    const QString& unitsSuffix() const { return unitsSuffix_; }
    const QString& countLine() const { return countLine_; }
    bool cancelVisible() const { return fill_.showCancel; }
    bool isVisible() const { return visible_; }

private:
    ProgressFill fill_;
    QString unitsSuffix_;
    QString countLine_;
    int done_ = 0;
    bool visible_ = false;
    std::atomic<int> result_{Running};
};

} // namespace lumora
