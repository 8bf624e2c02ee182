#include "platform/RegDef.h"

#include "base/Global.h"

#include <cmath>
#include <mutex>

namespace lumora {

namespace {

const QString desktopSection = QStringLiteral("LumDesktop");

std::mutex screenSizeMutex;
QSize screenSizeOverrideValue;
ScreenSizeSource screenSizeSource;

} // namespace

int TRegDef::readIntegerDef(const QString& name, int defaultValue) const
{
    return readInteger(name).value_or(defaultValue);
}

double TRegDef::readFloatDef(const QString& name, float defaultValue) const
{
    return readFloat(name).value_or(defaultValue);
}

QString TRegDef::readStringDef(const QString& name, const QString& defaultValue) const
{
    return readString(name).value_or(defaultValue);
}

bool TRegDef::readBoolDef(const QString& name, bool defaultValue) const
{
    return readBool(name).value_or(defaultValue);
}

int settingsKeyNumber(float version)
{
    return static_cast<int>(std::trunc(version * 100.0f + 0.5f));
}

QString settingsKeyPath(int keyNumber, const QString& section)
{
    return QStringLiteral("\\Software\\Tervane\\Lumora\\%1\\%2")
        .arg(keyNumber, 3, 10, QLatin1Char('0'))
        .arg(section);
}

QString settingsKeyPath(float version, const QString& section)
{
    return settingsKeyPath(settingsKeyNumber(version), section);
}

float findSettingsVersion()
{
    // Counting down whole key numbers visits every older key exactly once;
    // stepping a float by 0.01 would drift and could skip one.
    TRegDef reg;
    for (int number = settingsKeyNumber(programVersion); number >= 0; --number) {
        if (reg.keyExists(settingsKeyPath(number, desktopSection))) {
            settingsVersion = static_cast<float>(number) / 100.0f;
            return settingsVersion;
        }
    }
    settingsVersion = -0.01f;
    return settingsVersion;
}

bool openSettingsForReading(TRegDef& reg, const QString& section)
{
    if (reg.openKeyReadOnly(settingsKeyPath(programVersion, section)))
        return true;
    const float fallback = settingsVersion;
    return fallback >= 0.0f && reg.openKeyReadOnly(settingsKeyPath(fallback, section));
}

double toScreenFraction(int pixels, int screenSize)
{
    // Beyond the screen (a second monitor, a window larger than the screen)
    // a fraction would leave -1 to 1 and read back as a pixel count of 1 or
    // so; the pixel count itself reads back right.
    if (screenSize <= 0 || std::abs(pixels) > screenSize)
        return pixels;
    return static_cast<double>(pixels) / screenSize;
}

int fromScreenFraction(double stored, int screenSize)
{
    if (stored >= -1.0 && stored <= 1.0) {
        // Rounded, not truncated: pixels / size × size can come back a hair
        // below the pixel count, and truncation would then move the window by
        // one pixel on every run.
        return static_cast<int>(std::lround(screenSize * stored));
    }
    return static_cast<int>(std::trunc(stored));
}

void setScreenSizeOverride(const QSize& size)
{
    std::lock_guard guard(screenSizeMutex);
    screenSizeOverrideValue = size;
}

QSize screenSizeOverride()
{
    std::lock_guard guard(screenSizeMutex);
    return screenSizeOverrideValue;
}

void setScreenSizeSource(ScreenSizeSource source)
{
    std::lock_guard guard(screenSizeMutex);
    screenSizeSource = std::move(source);
}

QSize currentScreenSize()
{
    ScreenSizeSource source;
    {
        std::lock_guard guard(screenSizeMutex);
        if (screenSizeOverrideValue.isValid())
            return screenSizeOverrideValue;
        source = screenSizeSource;
    }
    const QSize size = source ? source() : QSize();
    return size.isValid() && !size.isEmpty() ? size : QSize(1024, 768);
}

void saveFormPlacement(const IPlacedWindow& window, const QString& section)
{
    TRegDef reg;
    if (!reg.openKey(settingsKeyPath(programVersion, section), true))
        return;
    const QRect geometry = window.placementGeometry();
    const QSize screen = window.screenSize();
    reg.beginUpdate();
    reg.writeFloat(QStringLiteral("Height"), toScreenFraction(geometry.height(), screen.height()));
    reg.writeFloat(QStringLiteral("Left"), toScreenFraction(geometry.x(), screen.width()));
    reg.writeFloat(QStringLiteral("Top"), toScreenFraction(geometry.y(), screen.height()));
    reg.writeFloat(QStringLiteral("Width"), toScreenFraction(geometry.width(), screen.width()));
    reg.writeInteger(QStringLiteral("WindowState"), window.placementState());
    reg.writeBool(QStringLiteral("Visible"), window.placementVisible());
    reg.endUpdate();
}

void restoreFormPlacement(
    IPlacedWindow& window, const QString& section, bool withStateAndVisible, bool withSize)
{
    TRegDef reg;
    if (!openSettingsForReading(reg, section))
        return;
    const QSize screen = window.screenSize();
    // A missing value keeps the window's own value exactly (no trip through a fraction).
    auto restored = [&](const char* name, int current, int screenSize) {
        const auto stored = reg.readFloat(QLatin1String(name));
        return stored ? fromScreenFraction(*stored, screenSize) : current;
    };
    QRect geometry = window.placementGeometry();
    geometry.moveLeft(restored("Left", geometry.x(), screen.width()));
    geometry.moveTop(restored("Top", geometry.y(), screen.height()));
    if (withSize) {
        geometry.setHeight(restored("Height", geometry.height(), screen.height()));
        geometry.setWidth(restored("Width", geometry.width(), screen.width()));
    }
    window.setPlacementGeometry(geometry);
    if (withStateAndVisible) {
        // Shown first, then maximised: a window stored maximised and visible comes back that way.
        window.setPlacementVisible(reg.readBoolDef(QStringLiteral("Visible"), false));
        window.setPlacementState(reg.readIntegerDef(QStringLiteral("WindowState"), 0));
    }
}

void regWriteString(const QString& section, const QString& name, const QString& value)
{
    TRegDef reg;
    if (reg.openKey(settingsKeyPath(programVersion, section), true))
        reg.writeString(name, value);
}

QString regReadString(const QString& section, const QString& name, const QString& defaultValue)
{
    TRegDef reg;
    if (!openSettingsForReading(reg, section))
        return defaultValue;
    return reg.readStringDef(name, defaultValue);
}

} // namespace lumora
