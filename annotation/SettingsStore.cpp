#include "annotation/SettingsStore.h"

#include <QSettings>

#include <memory>

namespace {

const char* const kOrganisation = "Vantor";
const char* const kApplication = "Lumitag";

std::unique_ptr<QSettings> open(const QString& filePath)
{
    std::unique_ptr<QSettings> settings;
    if (filePath.isEmpty())
        settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, kOrganisation, kApplication);
    else
        settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
    settings->setIniCodec("UTF-8");
    return settings;
}

} // namespace

namespace SettingsStore {

QVariant value(const QString& key, const QVariant& defaultValue, const QString& filePath)
{
    auto settings = open(filePath);
    const QString stored = settings->value(key).toString();
    if (!stored.isEmpty())
        return stored;
    settings->setValue(key, defaultValue);
    return defaultValue;
}

QVariant value(const QString& key, const QString& filePath)
{
    return open(filePath)->value(key).toString();
}

void setValue(const QString& key, const QVariant& value, const QString& filePath)
{
    open(filePath)->setValue(key, value);
}

QString defaultFilePath()
{
    return open(QString())->fileName();
}

} // namespace SettingsStore
