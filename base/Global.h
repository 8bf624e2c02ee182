// Process-wide flags and the small free helpers every part of Lumora uses:
// folders, the debug log, the message-pumping delay, the version text and a
// few data functions for the instrument's binary fields and DOS file names.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace lumora {

// The flag that says the desktop configuration has unsaved changes. It reads
// and is assigned like a plain flag; setting it also tells the listener, so
// the desktop can write its file at once when the user chose automatic saving.
class ModifiedFlag {
public:
    ModifiedFlag& operator=(bool modified);
    operator bool() const { return value_.load(); }
    bool load() const { return value_.load(); }
    // Told on the thread that marks the change, each time the flag is set.
    void setListener(std::function<void()> listener);

    // While one lives, setting the flag tells nobody: loading a desktop marks
    // changes that its file already holds.
    class Quiet {
    public:
        explicit Quiet(ModifiedFlag& flag) : flag_(flag) { ++flag_.quiet_; }
        ~Quiet() { --flag_.quiet_; }
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;

    private:
        ModifiedFlag& flag_;
    };

private:
    std::atomic<bool> value_{false};
    std::atomic<int> quiet_{0};
    std::mutex listenerLock_;
    std::function<void()> listener_;
};

// The program's version; the settings key number is derived from it.
inline constexpr float programVersion = 1.1f;

// Process-wide flags. They are read by reader threads, so they are atomics.
extern std::atomic<float> settingsVersion;   // version whose settings key is read
extern std::atomic<bool> debugEnabled;       // debug lines are composed and logged
extern ModifiedFlag desktopModified;         // the desktop configuration has unsaved changes
extern std::atomic<bool> applicationClosing; // set once when the desktop closes

// Folders. Paths use "/" on this platform; "ending in a separator" means "/".
// The program folder (pictures, device files, help); LUMORA_APP_DIR overrides it.
QString getAppDir();
// The program folder for a program file in `executableDir`: the separator
// appended and a final folder named bin (any case) removed, so an
// installation's bin/ folder is not mistaken for the program folder.
QString programFolderFor(const QString& executableDir);
// The user data folder ("Lumora/" under the documents folder, or
// LUMORA_DATA_DIR), created on the first call and then cached.
QString getDataDir();
QString addTrailingBackslash(const QString& path); // appends the separator when missing
QString makeRelativePath(const QString& path);     // relative to the program folder
QString makeAbsolutePath(const QString& path);     // resolves against the program folder; "\\" read as "/"

// Waits the given time on a monotonic clock while dispatching events; ends
// early when the application quits or `applicationClosing` is set.
void delay(int milliseconds);

// Appends one line to the debug log. Callers test `debugEnabled` first.
// Lines from any thread reach the sink on the main thread, in order.
void debugLog(const QString& line);
using DebugSink = std::function<void(const QString& line)>;
void setDebugSink(DebugSink sink); // the desktop's memo installs itself; empty = discard

QString versionString(); // programVersion as "%4g": " 1.1"

void swapBytes(void* value, int size); // reverses 2- or 4-byte values in place
// Copies field `index` of a comma- or blank-separated line. True on failure
// (negative index, empty field, field of 50 or more characters); the output
// (at least 50 bytes) is always terminated, empty on failure.
bool getCsvField(const char* line, int16_t index, char* output);
QString stripCommas(const QString& text);
float median(const float* values, int16_t count); // middle of at most the first 33 values; NaN for none
QString to83FileName(const QString& fileName);    // DOS 8.3 name for the instrument
// Largest first, +inf before every finite value, -inf after them, NaN last
// (NaNs equal each other), so it is a strict weak order fit for sorting.
int compareFloatsDescending(const float* a, const float* b);

} // namespace lumora
