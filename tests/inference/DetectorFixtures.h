#pragma once

#include "ModelFixtures.h"

#include <nlohmann/json.hpp>

#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <vector>

// A meta file class: name, keypoint names and connections.
inline nlohmann::json metaClass(const std::string& name, const std::vector<std::string>& keypoints = {},
    const std::vector<std::pair<std::string, std::string>>& connections = {})
{
    nlohmann::json connectionList = nlohmann::json::array();
    for (const auto& [a, b] : connections)
        connectionList.push_back({ a, b });
    return { { "Name", name }, { "Keypoints", { { "Names", keypoints }, { "Connections", connectionList } } } };
}

// A temporary folder holding meta files with a fixture model beside each.
class MetaFolder {
public:
    // Writes <stem>.meta.json naming a copy of the fixture model; returns the meta path.
    std::string write(
        const std::string& model, const std::vector<nlohmann::json>& classes, const std::string& stem = "detector")
    {
        copyFixtureModel(model, dir_.path() + "/" + QString::fromStdString(model));
        nlohmann::json meta = { { "ModelRelPath", model }, { "Classes", classes } };
        return writeText(stem + ".meta.json", meta.dump(1));
    }

    std::string writeText(const std::string& name, const std::string& text)
    {
        const std::string path = dir_.path().toStdString() + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    std::string path() const { return dir_.path().toStdString(); }

private:
    QTemporaryDir dir_;
};

inline const std::vector<std::string> kPoseNames = { "nose", "left_eye", "right_eye" };
