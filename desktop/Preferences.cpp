#include "desktop/Preferences.h"

#include "base/Global.h"
#include "base/TimeFormats.h"
#include "nereon/ProcessingOptions.h"
#include "platform/IniFile.h"

namespace lumora {

TPreferences& preferences()
{
    static TPreferences instance;
    return instance;
}

void TPreferences::setTimeFormat(int16_t tag)
{
    timeFormat().setTimeFormat(tag);
}

int16_t TPreferences::timeFormatTag()
{
    return timeFormat().tag();
}

void TPreferences::setDefaultTimeString(const QString& text)
{
    timeFormat().setDefaultTimeString(text);
}

QString TPreferences::defaultTimeString()
{
    return timeFormat().defaultTimeString();
}

void TPreferences::loadPreferences(const IniFile& ini)
{
    restoreConnect = ini.readBool(section, QStringLiteral("restoreConnect"), restoreConnect);
    saveConfig = ini.readBool(section, QStringLiteral("saveConfig"), saveConfig);
    if (!processingFrame)
        return;
    for (int i = 0; i < processingFrame->getParameterCount(); ++i) {
        const QString name = processingFrame->getParameterName(i);
        processingFrame->setParameter(
            name, ini.readString(section, name, processingFrame->getParameter(name)));
    }
}

void TPreferences::savePreferences(IniFile& ini) const
{
    ini.writeBool(section, QStringLiteral("restoreConnect"), restoreConnect);
    ini.writeBool(section, QStringLiteral("saveConfig"), saveConfig);
    if (!processingFrame)
        return;
    for (int i = 0; i < processingFrame->getParameterCount(); ++i) {
        const QString name = processingFrame->getParameterName(i);
        if (processingFrame->isDefault())
            ini.deleteKey(section, name);
        else
            ini.writeString(section, name, processingFrame->getParameter(name));
    }
}

bool TPreferences::accept(
    bool newRestoreConnect, bool newSaveConfig, int16_t newTag, const QString& newTimeString)
{
    // The frame first: a refused OK must leave every preference as it was.
    if (processingFrame && !processingFrame->applyToLoadedData(dialogResultOk))
        return false;
    if (newRestoreConnect != restoreConnect || newSaveConfig != saveConfig || newTag != timeFormatTag()
        || newTimeString != defaultTimeString())
        desktopModified = true;
    restoreConnect = newRestoreConnect;
    saveConfig = newSaveConfig;
    setDefaultTimeString(newTimeString);
    setTimeFormat(newTag);
    return true;
}

} // namespace lumora
