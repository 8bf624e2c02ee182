// The application-wide preferences without their window: reconnect at
// start-up, save the desktop on closing, the time format for data files and
// the processing options of the instrument family (through its frame). They
// live in the "Lumora" section of the desktop configuration file.
#pragma once

#include <QString>

#include <cstdint>

namespace lumora {

class IDeviceProcessingFrame;
class IniFile;

class TPreferences {
public:
    static inline const QString section = QStringLiteral("Lumora");

    bool restoreConnect = false;
    bool saveConfig = true;
    IDeviceProcessingFrame* processingFrame = nullptr; // not owned; none without a family

    // Applies a time-format tag (an unknown tag becomes 1899; -2 is kept).
    static void setTimeFormat(int16_t tag);
    static int16_t timeFormatTag();
    static void setDefaultTimeString(const QString& text);
    static QString defaultTimeString();

    // The "Lumora" keys of the preferences: each read with the current value
    // as default. The time format is the desktop's to read.
    void loadPreferences(const IniFile& ini);
    // The processing keys are deleted, all of them, while the options are at
    // their defaults.
    void savePreferences(IniFile& ini) const;

    // What OK in the window takes over. The processing frame is asked first;
    // when it refuses (false) nothing changes. A changed value of any of the
    // four marks the desktop configuration modified.
    bool accept(bool newRestoreConnect, bool newSaveConfig, int16_t newTag, const QString& newTimeString);
};

// The program's one set of preferences (the preferences window edits it).
TPreferences& preferences();

} // namespace lumora
