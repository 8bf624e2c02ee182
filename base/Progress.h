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
    virtual void cancel() = 0; // what the Cancel button does
    virtual int result() const = 0;
    virtual void setResult(int result) = 0; // reader-thread operations reset it to 0
    virtual void showModeless() = 0;
    virtual void hide() = 0;
};

IProgress& progressWindow();             // the installed window (never null)
void setProgressWindow(IProgress* impl); // null restores the headless default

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
    int result() const override { return result_; }
    void setResult(int result) override { result_ = result; }
    void showModeless() override { visible_ = true; }
    void hide() override { visible_ = false; }

    const QString& caption() const { return caption_; }
    const QString& message() const { return message_; }
    int total() const { return total_; }
    int done() const { return done_; }
    const QString& unitsSuffix() const { return unitsSuffix_; }
    const QString& countLine() const { return countLine_; }
    bool cancelVisible() const { return cancelVisible_; }
    bool isVisible() const { return visible_; }

private:
    QString caption_;
    QString message_;
    QString unitsSuffix_;
    QString countLine_;
    int total_ = 0;
    int done_ = 0;
    bool cancelVisible_ = false;
    bool visible_ = false;
    std::atomic<int> result_{Running};
};

} // namespace lumora
