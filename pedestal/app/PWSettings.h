#pragma once
#include <QString>

#include "pedestal/app/BasicSettings.h"

// The program's settings: the language and the folder pedestals were last
// exported to, in ProductDataDir()/"apps"/"Plinthwright.ini".
class PWSettings : public BasicSettings
{
public:
    explicit PWSettings(const QString& iniFile);

    void LoadSettings() override;
    void SaveSettings() override;

    // The process-wide instance, made on first use.
    static PWSettings& Instance();
    static QString DefaultFile();

    SettingItem exportFolder{this, QStringLiteral("ExportFolder"), QString()};
};
