#pragma once
#include <optional>

#include <QSettings>
#include <QString>

// One INI entry of a settings object. A load that finds no usable entry leaves
// the item without a value, and saving an item without a value removes its key.
struct SettingItem {
    SettingItem(QSettings* owner, QString key, std::optional<QString> initial)
        : value(std::move(initial)), owner(owner), key(std::move(key))
    {
    }

    void Load();
    void Save() const;

    std::optional<QString> value;
    QSettings* owner;
    QString key;
};
