#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <string>

// Paths of the generated fixture models (scripts/make_test_models.py).
inline std::string fixtureModel(const std::string& name)
{
    return std::string(LUMITAG_FIXTURE_DIR) + "/models/" + name;
}

// Copies a fixture model to target (a path in a temporary folder); true on success.
inline bool copyFixtureModel(const std::string& name, const QString& target)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::remove(target);
    return QFile::copy(QString::fromStdString(fixtureModel(name)), target);
}
