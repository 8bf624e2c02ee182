// Per-user settings under a key that carries the program version
// ("\Software\Tervane\Lumora\110\LumDesktop"), the registry reader with
// defaults, and window placement stored as fractions of the screen.
#pragma once

#include "platform/SettingsStore.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

namespace lumora {

// The settings store with reads that never fail: a missing value, no open key
// or a value of another type gives the caller's default.
class TRegDef : public SettingsStore {
public:
    using SettingsStore::SettingsStore;

    int readIntegerDef(const QString& name, int defaultValue) const;
    double readFloatDef(const QString& name, float defaultValue) const;
    QString readStringDef(const QString& name, const QString& defaultValue) const;
    bool readBoolDef(const QString& name, bool defaultValue) const;
};

// trunc(version × 100 + 0.5): version 1.1 gives 110.
int settingsKeyNumber(float version);
// "\Software\Tervane\Lumora\%03d\%s".
QString settingsKeyPath(float version, const QString& section);
QString settingsKeyPath(int keyNumber, const QString& section);

// Finds the newest settings key at or below the program's own that has a
// "LumDesktop" section and leaves `settingsVersion` there; when none exists it
// ends below 0 and every read gives its default. Returns the version.
float findSettingsVersion();

// Opens the section's key of `programVersion`, or else of `settingsVersion`,
// without creating either. False when neither exists.
bool openSettingsForReading(TRegDef& reg, const QString& section);

// Screen fractions. Stored values from -1 to 1 are fractions of the screen
// size; others are pixel counts from earlier versions. Truncation toward zero.
double toScreenFraction(int pixels, int screenSize);
int fromScreenFraction(double stored, int screenSize);

// What placement needs of a window. The same quantity is read and written (the
// window's geometry without its frame), so a window never creeps from one run
// to the next.
class IPlacedWindow {
public:
    virtual ~IPlacedWindow() = default;
    virtual QRect placementGeometry() const = 0; // normal (not maximised) geometry
    virtual void setPlacementGeometry(const QRect& geometry) = 0;
    virtual int placementState() const = 0; // 0 normal, 1 minimised, 2 maximised
    virtual void setPlacementState(int state) = 0;
    virtual bool placementVisible() const = 0;
    virtual void setPlacementVisible(bool visible) = 0;
    virtual QSize screenSize() const = 0; // the screen the fractions refer to
};

// The screen that fractions refer to: a fixed size when one is set (tests),
// else what the installed source says (the desktop installs the primary
// screen), else 1024 × 768 as a last resort without a display.
void setScreenSizeOverride(const QSize& size); // an invalid size removes it
QSize screenSizeOverride();
using ScreenSizeSource = std::function<QSize()>;
void setScreenSizeSource(ScreenSizeSource source);
QSize currentScreenSize();

// Writes "Height", "Left", "Top", "Width" as screen fractions, then
// "WindowState" and "Visible", into the section's key of `programVersion`.
void saveFormPlacement(const IPlacedWindow& window, const QString& section);
// Restores, in this order, Left, Top, Height, Width (with withSize), then
// visibility and window state (with withStateAndVisible). A missing value keeps
// the window's current one. Without a key the window is left as it is.
void restoreFormPlacement(
    IPlacedWindow& window, const QString& section, bool withStateAndVisible, bool withSize);

// One text value in the section's key: written under `programVersion`, read
// with the fall-back to `settingsVersion`.
void regWriteString(const QString& section, const QString& name, const QString& value);
QString regReadString(const QString& section, const QString& name, const QString& defaultValue);

} // namespace lumora
