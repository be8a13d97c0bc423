/*
 * Extends the load and save of BasicSettings with the export folder; Instance() builds one shared
 * object on DefaultFile() at its first call and returns that object from then on.
 */
#include "pedestal/app/PWSettings.h"

#include "pedestal/app/ProductDirs.h"

PWSettings::PWSettings(const QString& iniFile) : BasicSettings(iniFile) {}

void PWSettings::LoadSettings()
{
    BasicSettings::LoadSettings();
    exportFolder.Load();
}

void PWSettings::SaveSettings()
{
    BasicSettings::SaveSettings();
    exportFolder.Save();
}

QString PWSettings::DefaultFile()
{
    const auto file = ProductSubDir("apps") / "Plinthwright.ini";
    return QString::fromStdString(file.string());
}

PWSettings& PWSettings::Instance()
{
    static PWSettings settings(DefaultFile());
    return settings;
}
