#include "app/WidgetState.h"

#include "annotation/DataRoot.h"
#include "annotation/SettingsStore.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>

namespace {

// Descendants in the framework's order: each child in creation order, followed
// by its own descendants. Controls without an object name are not stored: the
// name is their key (the form names every control it holds; controls made in
// code without a name keep their value for the session only).
QList<QWidget*> collect(const QWidget& root, const QString& pattern)
{
    QList<QWidget*> named = root.findChildren<QWidget*>(QRegularExpression(pattern));
    named.erase(std::remove_if(
                    named.begin(), named.end(), [](const QWidget* widget) { return widget->objectName().isEmpty(); }),
        named.end());
    return named;
}

QString keyOf(const QWidget& root, const QWidget& control)
{
    return root.objectName() + "/" + control.objectName();
}

// The stored value of a control; invalid for widgets that hold none. The kinds
// are tested in this order and the first match decides.
QVariant currentValue(const QWidget* widget)
{
    if (const auto* box = qobject_cast<const QCheckBox*>(widget))
        return box->isChecked();
    if (const auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->isChecked();
    if (const auto* radio = qobject_cast<const QRadioButton*>(widget))
        return radio->isChecked();
    if (const auto* spin = qobject_cast<const QSpinBox*>(widget))
        return spin->value();
    if (const auto* spin = qobject_cast<const QDoubleSpinBox*>(widget))
        return spin->value();
    if (const auto* slider = qobject_cast<const QSlider*>(widget))
        return slider->value();
    return QVariant();
}

void setValue(QWidget* widget, const QVariant& value)
{
    if (auto* box = qobject_cast<QCheckBox*>(widget))
        box->setChecked(value.toBool());
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        group->setChecked(value.toBool());
    else if (auto* radio = qobject_cast<QRadioButton*>(widget))
        radio->setChecked(value.toBool());
    else if (auto* spin = qobject_cast<QSpinBox*>(widget))
        spin->setValue(value.toInt());
    else if (auto* spin = qobject_cast<QDoubleSpinBox*>(widget))
        spin->setValue(value.toDouble());
    else if (auto* slider = qobject_cast<QSlider*>(widget))
        slider->setValue(value.toInt());
}

} // namespace

void saveWidgetState(const QWidget& root, const QString& pattern, const QString& filePath)
{
    // Every control's value, and the file rewritten once.
    const SettingsStore::WriteGroup group;
    for (const QWidget* widget : collect(root, pattern)) {
        const QVariant value = currentValue(widget);
        if (value.isValid())
            SettingsStore::setValue(keyOf(root, *widget), value, filePath);
    }
}

void restoreWidgetState(QWidget& root, const QString& pattern, const QString& filePath)
{
    // Defaults written back for absent keys go to the file once.
    const SettingsStore::WriteGroup group;
    for (QWidget* widget : collect(root, pattern)) {
        const QVariant current = currentValue(widget);
        if (!current.isValid())
            continue;
        const QSignalBlocker blocker(widget);
        // The framework keeps the checked button of an exclusive group checked
        // when false is set, and unchecks it when another button is set true.
        setValue(widget, SettingsStore::value(keyOf(root, *widget), current, filePath));
    }
}

void applyWidgetState(QWidget& root, const QString& pattern, const QString& filePath)
{
    for (QWidget* widget : collect(root, pattern)) {
        if (!currentValue(widget).isValid())
            continue;
        const QVariant stored = SettingsStore::value(keyOf(root, *widget), filePath);
        if (stored.toString().isEmpty())
            continue;
        const QSignalBlocker blocker(widget);
        setValue(widget, stored);
    }
}

bool holdsWidgetState(const QWidget& root, const QString& filePath)
{
    // Read through a settings object of its own that is never written, so
    // that looking at a hand-written file cannot change it.
    const QSettings file(filePath, QSettings::IniFormat);
    return file.status() == QSettings::NoError && file.childGroups().contains(root.objectName());
}

QString configurationFilePath(const QDateTime& now, const QString& imagePath)
{
    QString stamp = now.toString(Qt::ISODateWithMs);
    stamp.replace(':', '-').replace('.', '-');
    const QString date = stamp.section('T', 0, 0);
    const QString time = stamp.section('T', 1);
    const QString base = QFileInfo(imagePath).baseName();
    return resolveDataPath("/Lumitag/Configs/" + date + "/" + time + "_" + base + ".ini");
}
