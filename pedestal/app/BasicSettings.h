#pragma once
#include <QSettings>
#include <QString>

#include "pedestal/app/SettingItem.h"

class SettingBase : public QSettings
{
public:
    using QSettings::QSettings;
};

// Settings kept in an INI file; holds the interface language.
class BasicSettings : public SettingBase
{
public:
    explicit BasicSettings(const QString& iniFile);

    virtual void LoadSettings();
    virtual void SaveSettings();

    SettingItem language{this, QStringLiteral("Language"), QStringLiteral("zh_CN")};
};
