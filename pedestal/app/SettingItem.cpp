/*
 * Reads and writes one QSettings entry as an optional string; entries of other types come in
 * through QVariant::toString.
 */
#include "pedestal/app/SettingItem.h"

#include <QVariant>

void SettingItem::Load()
{
    const QVariant v = owner->value(key);
    if (v.isValid() && !v.isNull()) {
        value = v.toString();
    } else {
        value.reset();
    }
}

void SettingItem::Save() const
{
    if (value) {
        owner->setValue(key, *value);
    } else {
        owner->remove(key);
    }
}
