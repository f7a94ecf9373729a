/*
 * Writes the YOLO layout (label lines and data.yaml) from annotated objects and class lists, and
 * reads that layout back for import. Writing goes from DatasetObject through appendBox and
 * appendNumber. Reading goes from yaml-cpp nodes through readSplit and readNames, and from label
 * text through readLabelRow and readLabelValues. Each private reader returns an empty QString on
 * success or a message, which the public parsers turn into a Result failure prefixed with where it
 * was found. The keypoint count and dimensions that parseYoloDataYaml yields are what callers pass
 * to parseYoloLabels to decide how a row's values are split.
 */
#include "batch/YoloDataset.h"

#include "annotation/Outlines.h"
#include "inference/PostProcess.h"

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

// Every value is preceded by its own space, so a row is the class id followed by space-separated
// numbers with no trailing space.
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

// The shoelace formula: the sum of cross products of consecutive points, wrapping from the last
// point to the first, is twice the signed area, and abs makes the winding direction irrelevant.
// For the square (0,0),(1,0),(1,1),(0,1) the terms are 0+1+1+0 = 2, so the area is 1. An empty
// contour runs no iteration and has area 0.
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
    // An indent of -1 dumps the string on one line in quotes with JSON escapes. false keeps
    // non-ASCII as UTF-8, and replace substitutes invalid UTF-8 bytes instead of throwing.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool parseInt(const std::string& text, int* value)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // An empty text leaves end on its terminator, so it needs its own check. strtol accepts a
    // sign, so negatives are caught by v < 0, and the upper bound keeps the int cast in range.
    if (text.empty() || *end != '\0' || v < 0 || v > 1000000)
        return false;
    *value = static_cast<int>(v);
    return true;
}

} // namespace

const Contour* largestContour(const std::vector<Contour>& contours)
{
    const Contour* best = nullptr;
    // Starting below any real area lets even a zero-area contour be chosen. The strict comparison
    // keeps the first of equal areas, and an empty list returns nullptr.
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
            // An object without contours writes no row at all in a segment data set.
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
        // Unplaced keypoints still write three columns, so every pose row has 4 + 3 × keypoints
        // values, matching the kpt_shape [n, 3] that yoloDataYaml writes.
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

std::string yoloDataYaml(const QStringList& splits, const DatasetClasses& classes, DatasetTask task)
{
    std::string out;
    out += "# Written by lumitag export. The dataset's root is this file's folder.\n";
    // Splits are written in the fixed order train, val, test whatever order the list has. A
    // missing val is pointed at images/train even when train is not among the splits.
    for (const char* split : { "train", "val", "test" }) {
        if (splits.contains(split))
            out += std::string(split) + ": images/" + split + "\n";
        else if (std::string(split) == "val")
            out += "val: images/train\n";
    }
    out += "names:\n";
    for (std::size_t i = 0; i < classes.names.size(); ++i)
        out += "  " + std::to_string(i) + ": " + quoted(classes.names[i]) + "\n";
    // The class id of each name is its position in classes.names, which is also the id the label
    // rows use.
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

// Where a node sits in the file, for messages: "data.yaml line 4".
QString at(const YAML::Node& node)
{
    // Mark lines count from 0, hence + 1. A node without a mark gives the bare file name.
    const YAML::Mark mark = node.Mark();
    return mark.is_null() ? QStringLiteral("data.yaml") : QStringLiteral("data.yaml line %1").arg(mark.line + 1);
}

Result<YoloDataDescription> failure(const YAML::Node& node, const QString& message)
{
    return Result<YoloDataDescription>::failure(QStringLiteral("%1: %2").arg(at(node), message));
}

// An absent key, a YAML null (~ or nothing) and an empty string all count as not given.
bool isEmptyValue(const YAML::Node& node)
{
    return !node.IsDefined() || node.IsNull() || (node.IsScalar() && node.Scalar().empty());
}

// A whole number from a scalar, within lo..hi.
bool wholeNumber(const YAML::Node& node, long long lo, long long hi, long long* value)
{
    if (!node.IsScalar())
        return false;
    const std::string& text = node.Scalar();
    char* end = nullptr;
    // errno is cleared first so that ERANGE reports this call's overflow rather than an earlier
    // one. A list or mapping is rejected before any parsing.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

// A split: one image folder, or a list of them. A text file listing images
// (another form the trainers read) is not read.
QString readSplit(const YAML::Node& node, const QString& split, YoloDataDescription* data)
{
    // An empty value is not an error and leaves the split absent. So does an empty list, since
    // only non-empty folder lists are inserted.
    if (isEmptyValue(node))
        return {};
    QStringList folders;
    if (node.IsScalar()) {
        folders << QString::fromStdString(node.Scalar());
    } else if (node.IsSequence()) {
        for (const YAML::Node& item : node) {
            if (!item.IsScalar() || item.Scalar().empty())
                return QStringLiteral("%1 must name image folders.").arg(split);
            folders << QString::fromStdString(item.Scalar());
        }
    } else {
        return QStringLiteral("%1 must name one image folder or a list of them.").arg(split);
    }
    // The .txt check runs on every entry, so a list mixing folders and one list file fails as a
    // whole.
    for (const QString& folder : folders) {
        if (folder.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
            return QStringLiteral("%1 names a list of images (%2), which is not read; name the image folder.")
                .arg(split, folder);
    }
    if (!folders.isEmpty())
        data->splits.insert(split, folders);
    return {};
}

// names: a list, or a mapping of the ids 0, 1, ... to names.
QString readNames(const YAML::Node& node, std::vector<std::string>* names)
{
    // In list form the position is the id, and the count is bounded only later by
    // parseYoloDataYaml.
    if (node.IsSequence()) {
        for (const YAML::Node& item : node) {
            if (!item.IsScalar())
                return QStringLiteral("names must be a list or a mapping of ids to names.");
            names->push_back(item.Scalar());
        }
        return {};
    }
    if (!node.IsMap())
        return QStringLiteral("names must be a list or a mapping of ids to names.");
    // std::map orders ids, so the walk below can check they run 0, 1, 2, ... For example, {0: a,
    // 2: b} fails at id 2, where 1 was expected.
    std::map<long long, std::string> byId;
    for (const auto& pair : node) {
        long long id = 0;
        if (!wholeNumber(pair.first, 0, kMaxYoloClasses - 1, &id) || !pair.second.IsScalar())
            return QStringLiteral("a class name is not \"id: name\".");
        if (!byId.emplace(id, pair.second.Scalar()).second)
            return QStringLiteral("the class id %1 is listed twice under names.").arg(id);
    }
    long long expected = 0;
    for (const auto& [id, name] : byId) {
        if (id != expected++)
            return QStringLiteral("the class ids under names must run from 0 without gaps.");
        names->push_back(name);
    }
    return {};
}

} // namespace

// Checks run in the order path, splits, names, kpt_shape, and the first problem found is the one
// reported.
Result<YoloDataDescription> parseYoloDataYaml(std::string_view text)
{
    YAML::Node loaded;
    try {
        loaded = YAML::Load(std::string(text));
    } catch (const YAML::Exception& e) {
        return Result<YoloDataDescription>::failure(QStringLiteral("data.yaml line %1: not readable as YAML (%2).")
                                                        .arg(e.mark.line + 1)
                                                        .arg(QString::fromStdString(e.msg)));
    }
    // Looked up without changing it: keys that are absent stay absent.
    const YAML::Node& root = loaded;
    if (!root.IsMap())
        return failure(root, QStringLiteral("the file is not a mapping of keys such as train, val and names."));
    YoloDataDescription data;
    const YAML::Node path = root["path"];
    if (!isEmptyValue(path)) {
        if (!path.IsScalar())
            return failure(path, QStringLiteral("path must name a folder."));
        data.path = QString::fromStdString(path.Scalar());
    }
    for (const char* split : { "train", "val", "test" }) {
        const YAML::Node node = root[split];
        if (const QString problem = readSplit(node, QLatin1String(split), &data); !problem.isEmpty())
            return failure(node, problem);
    }
    const YAML::Node names = root["names"];
    // An absent names key has no position in the file, so this message carries no line.
    if (isEmptyValue(names))
        return Result<YoloDataDescription>::failure(QStringLiteral("data.yaml names no classes."));
    if (const QString problem = readNames(names, &data.names); !problem.isEmpty())
        return failure(names, problem);
    // Reached by an empty list or mapping, which isEmptyValue does not catch.
    if (data.names.empty())
        return failure(names, QStringLiteral("it names no classes."));
    // Only the list form can exceed the bound here, since mapping ids were already limited in
    // readNames.
    if (data.names.size() > static_cast<std::size_t>(kMaxYoloClasses))
        return failure(names, QStringLiteral("it names more than %1 classes.").arg(kMaxYoloClasses));
    const YAML::Node shape = root["kpt_shape"];
    if (!isEmptyValue(shape)) {
        long long count = 0;
        long long dims = 0;
        // The count is capped at kMaxYoloKeypoints before it sizes any per-row allocation in
        // parseYoloLabels.
        if (!shape.IsSequence() || shape.size() != 2 || !wholeNumber(shape[0], 1, kMaxYoloKeypoints, &count)
            || !wholeNumber(shape[1], 2, 3, &dims))
            return failure(shape,
                QStringLiteral("kpt_shape must be [count, 2] or [count, 3] with a count from 1 to %1.")
                    .arg(kMaxYoloKeypoints));
        data.keypointCount = static_cast<int>(count);
        data.keypointDims = static_cast<int>(dims);
    }
    return data;
}

namespace {

// The values of a label row after the class id, in the shape the data set's
// task gives them: a pose row, a box, or an outline. An empty message when
// the row was read.
QString readLabelValues(const std::vector<float>& values, int keypointCount, int keypointDims, YoloRow* row)
{
    // With keypoints, every row must be a pose row. For 17 keypoints of 3 dimensions that is 4 +
    // 51 = 55 values.
    if (keypointCount > 0) {
        const std::size_t poseCount = 4 + static_cast<std::size_t>(keypointCount) * keypointDims;
        if (values.size() != poseCount)
            return QString("a pose row needs %1 values after the class id, not %2.").arg(poseCount).arg(values.size());
        row->box = { values[0], values[1], values[2], values[3] };
        for (int j = 0; j < keypointCount; ++j) {
            const float* v = &values[4 + static_cast<std::size_t>(j) * keypointDims];
            // With 3 dimensions any positive visibility, 1 or 2, counts as placed. With 2
            // dimensions only the point (0, 0) counts as not placed.
            const bool placed = keypointDims == 3 ? v[2] > 0.0f : (v[0] != 0.0f || v[1] != 0.0f);
            row->keypoints.push_back(placed ? std::optional<ContourPoint>(ContourPoint { v[0], v[1] }) : std::nullopt);
        }
        return {};
    }
    if (values.size() == 4) {
        row->box = { values[0], values[1], values[2], values[3] };
        return {};
    }
    // Six values is the smallest outline, three points. The row's box is derived from the outline,
    // so segment rows also fill box.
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
    // The caller skips blank lines, so tokens[0] exists. A negative id already fails in parseInt.
    if (!parseInt(tokens[0], &row->classId))
        return QString("the class id \"%1\" is not a whole number.").arg(QString::fromStdString(tokens[0]));
    if (row->classId >= classCount)
        return QString("class id %1 is beyond the %2 class names of data.yaml.").arg(row->classId).arg(classCount);
    std::vector<float> values;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        char* end = nullptr;
        const float v = std::strtof(tokens[i].c_str(), &end);
        // isfinite rejects "nan", "inf" and values such as 1e400 that overflow to infinity.
        if (*end != '\0' || !std::isfinite(v))
            return QString("\"%1\" is not a number.").arg(QString::fromStdString(tokens[i]));
        values.push_back(v);
    }
    return readLabelValues(values, keypointCount, keypointDims, row);
}

} // namespace

// One bad line fails the whole file rather than dropping that row.
Result<std::vector<YoloRow>> parseYoloLabels(std::string_view text, int classCount, int keypointCount, int keypointDims)
{
    // A byte-order mark some editors put first is not part of the first row.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::vector<YoloRow> rows;
    std::istringstream lines { std::string(text) };
    std::string line;
    int lineNumber = 0;
    // A trailing \r from Windows line ends is whitespace to >>, so such files read the same.
    while (std::getline(lines, line)) {
        ++lineNumber;
        std::istringstream fields(line);
        std::vector<std::string> tokens;
        for (std::string token; fields >> token;)
            tokens.push_back(token);
        // Blank lines are skipped but still counted, so messages name the line as an editor shows
        // it.
        if (tokens.empty())
            continue;
        // The check comes before a row is added, so exactly kMaxYoloRows rows pass and the message
        // names the first line beyond them.
        if (rows.size() >= static_cast<std::size_t>(kMaxYoloRows))
            return Result<std::vector<YoloRow>>::failure(
                QString("line %1: more than %2 objects in one label file.").arg(lineNumber).arg(kMaxYoloRows));
        YoloRow row;
        const QString message = readLabelRow(tokens, classCount, keypointCount, keypointDims, &row);
        if (!message.isEmpty())
            return Result<std::vector<YoloRow>>::failure(QString("line %1: %2").arg(lineNumber).arg(message));
        rows.push_back(std::move(row));
    }
    return rows;
}

// For example, /d/images/train/a.b.jpg becomes /d/labels/train/a.b.txt. The 8 is the length of
// "/images/", and completeBaseName drops only the last suffix. A path without /images/ gets its
// .txt beside the image.
QString yoloLabelPath(const QString& imagePath)
{
    QString path = imagePath;
    const int at = path.lastIndexOf(QLatin1String("/images/"));
    if (at >= 0)
        path.replace(at, 8, QLatin1String("/labels/"));
    const QFileInfo info(path);
    return info.path() + "/" + info.completeBaseName() + ".txt";
}
