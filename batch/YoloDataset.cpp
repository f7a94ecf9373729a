#include "batch/YoloDataset.h"

#include "annotation/Outlines.h"
#include "inference/PostProcess.h"

#include <nlohmann/json.hpp>

#include <QFileInfo>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

void appendNumber(std::string& out, double value)
{
    out += ' ';
    out += sixDecimals(value);
}

void appendBox(std::string& out, const BoundingBox& box)
{
    appendNumber(out, box.x_c);
    appendNumber(out, box.y_c);
    appendNumber(out, box.width);
    appendNumber(out, box.height);
}

double polygonArea(const Contour& contour)
{
    double twice = 0.0;
    for (std::size_t i = 0; i < contour.size(); ++i) {
        const ContourPoint& a = contour[i];
        const ContourPoint& b = contour[(i + 1) % contour.size()];
        twice += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return std::abs(twice) * 0.5;
}

// A YAML double-quoted scalar: JSON string escapes are valid there.
std::string quoted(const std::string& text)
{
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return std::string();
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Drops a comment that starts outside quotes.
std::string withoutComment(const std::string& line)
{
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == '\\' && quote == '"')
                ++i;
            else if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            return line.substr(0, i);
        }
    }
    return line;
}

// A YAML scalar: double-quoted (JSON escapes), single-quoted ('' for a
// quote) or plain.
bool scalar(const std::string& raw, std::string* value)
{
    const std::string text = trimmed(raw);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        try {
            *value = nlohmann::json::parse(text).get<std::string>();
            return true;
        } catch (const nlohmann::json::exception&) {
            return false;
        }
    }
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        std::string inner;
        for (std::size_t i = 1; i + 1 < text.size(); ++i) {
            inner += text[i];
            if (text[i] == '\'' && text[i + 1] == '\'')
                ++i;
        }
        *value = inner;
        return true;
    }
    *value = text;
    return true;
}

// The items of a flow list "[a, b, 'c']" (no nesting).
bool flowList(const std::string& raw, std::vector<std::string>* items)
{
    const std::string text = trimmed(raw);
    if (text.size() < 2 || text.front() != '[' || text.back() != ']')
        return false;
    items->clear();
    std::string current;
    char quote = 0;
    bool any = false;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            current += c;
            if (c == '\\' && quote == '"' && i + 2 < text.size())
                current += text[++i];
            else if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
            current += c;
        } else if (c == ',') {
            std::string item;
            if (!scalar(current, &item))
                return false;
            items->push_back(item);
            current.clear();
        } else {
            current += c;
        }
        any = true;
    }
    if (any && !trimmed(current).empty()) {
        std::string item;
        if (!scalar(current, &item))
            return false;
        items->push_back(item);
    }
    return true;
}

bool parseInt(const std::string& text, int* value)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < 0 || v > 1000000)
        return false;
    *value = static_cast<int>(v);
    return true;
}

} // namespace

const Contour* largestContour(const std::vector<Contour>& contours)
{
    const Contour* best = nullptr;
    double bestArea = -1.0;
    for (const Contour& contour : contours) {
        const double area = polygonArea(contour);
        if (area > bestArea) {
            best = &contour;
            bestArea = area;
        }
    }
    return best;
}

std::string yoloLabelText(const std::vector<DatasetObject>& objects, DatasetTask task)
{
    std::string out;
    for (const DatasetObject& object : objects) {
        if (task == DatasetTask::Segment) {
            const Contour* outline = largestContour(object.contours);
            if (!outline)
                continue;
            out += std::to_string(object.classId);
            for (const ContourPoint& p : *outline) {
                appendNumber(out, p.x);
                appendNumber(out, p.y);
            }
            out += '\n';
            continue;
        }
        out += std::to_string(object.classId);
        appendBox(out, object.box);
        if (task == DatasetTask::Pose) {
            for (const auto& keypoint : object.keypoints) {
                if (keypoint) {
                    appendNumber(out, keypoint->x);
                    appendNumber(out, keypoint->y);
                    out += " 2";
                } else {
                    out += " 0.000000 0.000000 0";
                }
            }
        }
        out += '\n';
    }
    return out;
}

std::string yoloDataYaml(
    const QString& root, const QStringList& splits, const DatasetClasses& classes, DatasetTask task)
{
    std::string out;
    out += "# Written by lumitag export.\n";
    out += "path: " + quoted(root.toStdString()) + "\n";
    for (const char* split : { "train", "val", "test" }) {
        if (splits.contains(split))
            out += std::string(split) + ": images/" + split + "\n";
        else if (std::string(split) == "val")
            out += "val: images/train\n";
    }
    out += "names:\n";
    for (std::size_t i = 0; i < classes.names.size(); ++i)
        out += "  " + std::to_string(i) + ": " + quoted(classes.names[i]) + "\n";
    if (task == DatasetTask::Pose) {
        out += "kpt_shape: [" + std::to_string(classes.keypointNames.size()) + ", 3]\n";
        out += "flip_idx: [";
        const std::vector<int> flip = classes.flipIndex();
        for (std::size_t i = 0; i < flip.size(); ++i)
            out += (i ? ", " : "") + std::to_string(flip[i]);
        out += "]\n";
    }
    return out;
}

namespace {

// The class names as they are read: "- name" lines or a flow list, or
// "id: name" lines.
struct YamlNames {
    std::map<int, std::string> byId;
    std::vector<std::string> listed;
};

// One indented line under "names:"; an empty message when it was read.
QString readNameLine(const std::string& content, YamlNames* names)
{
    if (content.rfind("- ", 0) == 0) {
        std::string name;
        scalar(content.substr(2), &name);
        names->listed.push_back(name);
        return {};
    }
    const auto colon = content.find(':');
    int id = 0;
    std::string name;
    if (colon == std::string::npos || !parseInt(trimmed(content.substr(0, colon)), &id)
        || !scalar(content.substr(colon + 1), &name))
        return "a class name is not \"id: name\".";
    names->byId[id] = name;
    return {};
}

// One top-level "key: value" line; an empty message when it was read or is
// not one of the keys the importer uses.
QString readTopLevelKey(const std::string& key, const std::string& value, YoloDataDescription* data, YamlNames* names)
{
    std::string text;
    if (key == "path") {
        scalar(value, &text);
        data->path = QString::fromStdString(text);
    } else if (key == "train" || key == "val" || key == "test") {
        if (value.empty() || value.front() == '[')
            return QString("%1 must name one image folder.").arg(QString::fromStdString(key));
        scalar(value, &text);
        if (!text.empty() && text != "null" && text != "~")
            data->splits.insert(QString::fromStdString(key), QString::fromStdString(text));
    } else if (key == "names" && !value.empty()) {
        if (!flowList(value, &names->listed))
            return "names must be a list or a mapping of ids to names.";
    } else if (key == "kpt_shape") {
        std::vector<std::string> shape;
        if (!flowList(value, &shape) || shape.size() != 2 || !parseInt(shape[0], &data->keypointCount)
            || !parseInt(shape[1], &data->keypointDims) || (data->keypointDims != 2 && data->keypointDims != 3)) {
            data->keypointCount = 0;
            data->keypointDims = 0;
            return "kpt_shape must be [count, 2] or [count, 3].";
        }
    }
    return {};
}

// The names in id order; ids must run from 0 without gaps.
QString orderedNames(const YamlNames& names, std::vector<std::string>* out)
{
    if (names.byId.empty()) {
        *out = names.listed;
        return {};
    }
    int expected = 0;
    for (const auto& [id, name] : names.byId) {
        if (id != expected++)
            return "the class ids under names must run from 0 without gaps.";
        out->push_back(name);
    }
    return {};
}

} // namespace

YoloDataDescription parseYoloDataYaml(std::string_view text, QString* error)
{
    YoloDataDescription data;
    std::istringstream lines { std::string(text) };
    std::string line;
    std::string block; // the key whose indented lines follow
    YamlNames names;
    int lineNumber = 0;
    auto fail = [&](const QString& message) {
        if (!message.isEmpty() && error && error->isEmpty())
            *error = QString("data.yaml line %1: %2").arg(lineNumber).arg(message);
    };
    while (std::getline(lines, line)) {
        ++lineNumber;
        line = withoutComment(line);
        const std::string content = trimmed(line);
        if (content.empty())
            continue;
        const bool indented = line[0] == ' ' || line[0] == '\t';
        if (indented || content.rfind("- ", 0) == 0) {
            if (block == "names")
                fail(readNameLine(content, &names));
            continue;
        }
        const auto colon = content.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = trimmed(content.substr(0, colon));
        const std::string value = trimmed(content.substr(colon + 1));
        block = value.empty() ? key : std::string();
        fail(readTopLevelKey(key, value, &data, &names));
    }
    fail(orderedNames(names, &data.names));
    if (data.names.empty() && error && error->isEmpty())
        *error = "data.yaml names no classes.";
    return data;
}

namespace {

// The values of a label row after the class id, in the shape the data set's
// task gives them: a pose row, a box, or an outline. An empty message when
// the row was read.
QString readLabelValues(const std::vector<float>& values, int keypointCount, int keypointDims, YoloRow* row)
{
    if (keypointCount > 0) {
        const std::size_t poseCount = 4 + static_cast<std::size_t>(keypointCount) * keypointDims;
        if (values.size() != poseCount)
            return QString("a pose row needs %1 values after the class id, not %2.").arg(poseCount).arg(values.size());
        row->box = { values[0], values[1], values[2], values[3] };
        for (int j = 0; j < keypointCount; ++j) {
            const float* v = &values[4 + static_cast<std::size_t>(j) * keypointDims];
            const bool placed = keypointDims == 3 ? v[2] > 0.0f : (v[0] != 0.0f || v[1] != 0.0f);
            row->keypoints.push_back(placed ? std::optional<ContourPoint>(ContourPoint { v[0], v[1] }) : std::nullopt);
        }
        return {};
    }
    if (values.size() == 4) {
        row->box = { values[0], values[1], values[2], values[3] };
        return {};
    }
    if (values.size() >= 6 && values.size() % 2 == 0) {
        for (std::size_t i = 0; i < values.size(); i += 2)
            row->polygon.push_back({ values[i], values[i + 1] });
        row->box = contoursBoundingBox({ row->polygon });
        return {};
    }
    return QString("%1 values after the class id fit neither a box (4) nor an outline (6 or more, even).")
        .arg(values.size());
}

// One label line split into words; an empty message when it was read.
QString readLabelRow(
    const std::vector<std::string>& tokens, int classCount, int keypointCount, int keypointDims, YoloRow* row)
{
    if (!parseInt(tokens[0], &row->classId))
        return QString("the class id \"%1\" is not a whole number.").arg(QString::fromStdString(tokens[0]));
    if (row->classId >= classCount)
        return QString("class id %1 is beyond the %2 class names of data.yaml.").arg(row->classId).arg(classCount);
    std::vector<float> values;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        char* end = nullptr;
        const float v = std::strtof(tokens[i].c_str(), &end);
        if (*end != '\0' || !std::isfinite(v))
            return QString("\"%1\" is not a number.").arg(QString::fromStdString(tokens[i]));
        values.push_back(v);
    }
    return readLabelValues(values, keypointCount, keypointDims, row);
}

} // namespace

std::vector<YoloRow> parseYoloLabels(
    std::string_view text, int classCount, int keypointCount, int keypointDims, QString* error)
{
    std::vector<YoloRow> rows;
    std::istringstream lines { std::string(text) };
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        std::istringstream fields(line);
        std::vector<std::string> tokens;
        for (std::string token; fields >> token;)
            tokens.push_back(token);
        if (tokens.empty())
            continue;
        YoloRow row;
        const QString message = readLabelRow(tokens, classCount, keypointCount, keypointDims, &row);
        if (!message.isEmpty()) {
            if (error)
                *error = QString("line %1: %2").arg(lineNumber).arg(message);
            return {};
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

QString yoloLabelPath(const QString& imagePath)
{
    QString path = imagePath;
    const int at = path.lastIndexOf(QLatin1String("/images/"));
    if (at >= 0)
        path.replace(at, 8, QLatin1String("/labels/"));
    const QFileInfo info(path);
    return info.path() + "/" + info.completeBaseName() + ".txt";
}
