/*
 * Forwards loading and saving of the INI-backed settings to the language item.
 */
#include "pedestal/app/BasicSettings.h"

BasicSettings::BasicSettings(const QString& iniFile) : SettingBase(iniFile, QSettings::IniFormat) {}

void BasicSettings::LoadSettings()
{
    language.Load();
}

void BasicSettings::SaveSettings()
{
    language.Save();
}
