/*
 * Reads and writes the JSON annotation list. Reading parses the text with nlohmann::json and walks
 * each array element through readAnnotation, readClass, readKeypoint and readContour, which start
 * from default-valued records, leave missing keys at their defaults, ignore keys they do not know
 * and throw FormatError when a known key has a value of the wrong kind. parseAnnotationText
 * catches every exception and turns it into an empty, failed result. Writing builds a clamped copy
 * of the list, turns each annotation into an ordered_json object whose numbers pass through
 * roundForFile, and dumps it. writeAnnotationFile then hands those bytes to writeFileAtomically.
 */
#include "annotation/AnnotationFile.h"

#include "annotation/RegularFile.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A known key whose value has the wrong kind.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The message names the key and the JSON kind found: key "x", expected "a number" and a string
// value give "\"x\" must be a number, not string".
[[noreturn]] void wrongKind(const char* key, const char* expected, const Json& value)
{
    throw FormatError(std::string("\"") + key + "\" must be " + expected + ", not " + value.type_name());
}

// Booleans pass as numbers so that toFloat and toInt can read them as 1 and 0; callers check this
// before converting, because get<double>() on any other kind would throw.
bool isNumber(const Json& value)
{
    return value.is_number() || value.is_boolean();
}

// A JSON number (true and false count as 1 and 0) narrowed to float. Doubles
// beyond the float range saturate at the largest float.
float toFloat(const Json& value)
{
    // Large integers may lose low digits when converted to float. The default branch handles
    // floating-point JSON numbers, clamping them to ±FLT_MAX before narrowing.
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>() ? 1.0f : 0.0f;
    case Json::value_t::number_integer:
        return static_cast<float>(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return static_cast<float>(value.get<std::uint64_t>());
    default: {
        constexpr double largest = std::numeric_limits<float>::max();
        const double d = value.get<double>();
        if (d > largest)
            return std::numeric_limits<float>::max();
        if (d < -largest)
            return -std::numeric_limits<float>::max();
        return static_cast<float>(d);
    }
    }
}

// A JSON number narrowed to a 32-bit integer: fractions truncated toward
// zero, values beyond the range saturated.
int toInt(const Json& value)
{
    // Worked values: 5000000000 gives INT_MAX, 3.9 gives 3, -3.9 gives -3, and 1e20 gives INT_MAX.
    constexpr std::int64_t lowest = std::numeric_limits<int>::min();
    constexpr std::int64_t highest = std::numeric_limits<int>::max();
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
        return static_cast<int>(std::clamp(value.get<std::int64_t>(), lowest, highest));
    case Json::value_t::number_unsigned:
        // An unsigned value can only pass the top of the range, so only the upper bound is
        // applied.
        return static_cast<int>(std::min<std::uint64_t>(value.get<std::uint64_t>(), highest));
    default: {
        const double d = std::trunc(value.get<double>());
        if (d >= static_cast<double>(highest))
            return static_cast<int>(highest);
        if (d <= static_cast<double>(lowest))
            return static_cast<int>(lowest);
        return static_cast<int>(d);
    }
    }
}

// The value of key in object, or null when the key is missing.
const Json* member(const Json& object, const char* key)
{
    // Because a non-object yields null, a rect, keypoint or contour point written as a number or
    // string reads as all defaults rather than failing.
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A missing key leaves field untouched, so the struct's default initialiser stands.
void readFloat(const Json& object, const char* key, float& field)
{
    if (const Json* value = member(object, key)) {
        if (!isNumber(*value))
            wrongKind(key, "a number", *value);
        field = toFloat(*value);
    }
}

void readString(const Json& object, const char* key, std::string& field)
{
    if (const Json* value = member(object, key)) {
        if (!value->is_string())
            wrongKind(key, "a string", *value);
        field = value->get<std::string>();
    }
}

// Returns null for an absent key, so callers skip the loop; a present value of another kind
// throws.
const Json* readArray(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (value && !value->is_array())
        wrongKind(key, "an array", *value);
    return value;
}

Keypoint readKeypoint(const Json& object)
{
    Keypoint keypoint;
    readString(object, "key", keypoint.key);
    readFloat(object, "x", keypoint.x);
    readFloat(object, "y", keypoint.y);
    readFloat(object, "conf", keypoint.conf);
    return keypoint;
}

ClassEntry readClass(const Json& object)
{
    ClassEntry entry;
    readString(object, "name", entry.name);
    readFloat(object, "conf", entry.conf);
    if (const Json* keypoints = readArray(object, "keypoints")) {
        std::vector<Keypoint> read;
        read.reserve(keypoints->size());
        for (const Json& keypoint : *keypoints)
            read.push_back(readKeypoint(keypoint));
        // Built in one step from everything read. Keypoints sharing a key collapse to one, as the
        // KeypointSet rule requires.
        entry.keypoints = KeypointSet::fromUnordered(std::move(read));
    }
    return entry;
}

Contour readContour(const Json& points)
{
    // The error names "contours" rather than the position of the bad element.
    if (!points.is_array())
        wrongKind("contours", "an array of arrays", points);
    Contour contour;
    contour.reserve(points.size());
    for (const Json& point : points) {
        ContourPoint p;
        readFloat(point, "x", p.x);
        readFloat(point, "y", p.y);
        contour.push_back(p);
    }
    return contour;
}

Annotation readAnnotation(const Json& object)
{
    // With a missing or non-object "rect", the box stays all zero.
    Annotation annotation;
    if (const Json* rect = member(object, "rect")) {
        readFloat(*rect, "x_c", annotation.rect.x_c);
        readFloat(*rect, "y_c", annotation.rect.y_c);
        readFloat(*rect, "width", annotation.rect.width);
        readFloat(*rect, "height", annotation.rect.height);
    }
    if (const Json* classes = readArray(object, "classes")) {
        std::vector<ClassEntry> read;
        read.reserve(classes->size());
        for (const Json& entry : *classes)
            read.push_back(readClass(entry));
        annotation.classes = ClassSet::fromUnordered(std::move(read));
    }
    if (const Json* id = member(object, "id")) {
        if (!isNumber(*id))
            wrongKind("id", "a number", *id);
        // Any negative id is kept in memory, but annotationJson omits ids below 0, so after a
        // write and re-read it comes back as -1.
        annotation.id = toInt(*id);
    }
    if (const Json* contours = readArray(object, "contours")) {
        annotation.contours.reserve(contours->size());
        for (const Json& contour : *contours)
            annotation.contours.push_back(readContour(contour));
    }
    return annotation;
}

constexpr double scaleFor(int decimals)
{
    // Any decimals other than 3 scale by 1e6; callers pass only 3 and 6.
    return decimals == 3 ? 1e3 : 1e6;
}

OrderedJson pointJson(float x, float y)
{
    OrderedJson point = OrderedJson::object();
    point["x"] = roundForFile(x, 6);
    point["y"] = roundForFile(y, 6);
    return point;
}

OrderedJson annotationJson(const Annotation& annotation)
{
    // ordered_json keeps insertion order, so the keys come out as rect, classes, id, contours, and
    // within a keypoint as key, x, y, conf.
    OrderedJson object = OrderedJson::object();
    OrderedJson& rect = object["rect"] = OrderedJson::object();
    rect["x_c"] = roundForFile(annotation.rect.x_c, 6);
    rect["y_c"] = roundForFile(annotation.rect.y_c, 6);
    rect["width"] = roundForFile(annotation.rect.width, 6);
    rect["height"] = roundForFile(annotation.rect.height, 6);

    // The classes, keypoints and contours arrays are always written, even when empty; with
    // withContours off every "contours" is [].
    OrderedJson& classes = object["classes"] = OrderedJson::array();
    for (const ClassEntry& entry : annotation.classes) {
        OrderedJson cls = OrderedJson::object();
        cls["name"] = entry.name;
        cls["conf"] = roundForFile(entry.conf, 3);
        OrderedJson& keypoints = cls["keypoints"] = OrderedJson::array();
        for (const Keypoint& keypoint : entry.keypoints) {
            OrderedJson kp = OrderedJson::object();
            kp["key"] = keypoint.key;
            kp["x"] = roundForFile(keypoint.x, 6);
            kp["y"] = roundForFile(keypoint.y, 6);
            kp["conf"] = roundForFile(keypoint.conf, 3);
            keypoints.push_back(std::move(kp));
        }
        classes.push_back(std::move(cls));
    }

    if (annotation.id >= 0)
        object["id"] = annotation.id;

    OrderedJson& contours = object["contours"] = OrderedJson::array();
    for (const Contour& contour : annotation.contours) {
        OrderedJson points = OrderedJson::array();
        for (const ContourPoint& point : contour)
            points.push_back(pointJson(point.x, point.y));
        contours.push_back(std::move(points));
    }
    return object;
}

} // namespace

QString annotationFileFailureMessage(const QString& path)
{
    return QStringLiteral("Failed to parse annotations file:\n") + path;
}

double roundForFile(float v, int decimals)
{
    // nlohmann::json dumps non-finite numbers as null, which readFloat would reject as not a
    // number.
    if (std::isnan(v))
        return 0.0;
    if (std::isinf(v))
        return v > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    // Worked value: 0.0625f with 3 decimals scales to 62.5, moves to 63.0 and truncates to 63,
    // giving 0.063; -0.0625f gives -0.063.
    const double scale = scaleFor(decimals);
    const double scaled = static_cast<double>(v) * scale;
    const double moved = v >= 0 ? scaled + 0.5 : scaled - 0.5;
    // Truncation into 32 bits is defined only for -2^31 - 1 < moved < 2^31.
    if (!(moved > -2147483649.0 && moved < 2147483648.0))
        return static_cast<double>(v);
    const auto truncated = static_cast<std::int32_t>(moved);
    return truncated / scale;
}

AnnotationFileRead parseAnnotationText(std::string_view text)
{
    AnnotationFileRead result;
    try {
        // Syntax errors throw a Json::exception, which the first handler below catches.
        const Json root = Json::parse(text.begin(), text.end());
        if (!root.is_array())
            throw FormatError(std::string("the top-level value must be an array, not ") + root.type_name());
        // Read all, then sort once: the file's order does not matter to the
        // cost, and the first of two equivalent entries stays, as the list's
        // insert would keep it.
        std::vector<Annotation> read;
        read.reserve(root.size());
        for (const Json& element : root)
            read.push_back(readAnnotation(element));
        result.annotations = AnnotationList::fromUnordered(std::move(read));
    } catch (const Json::exception& e) {
        // Resetting discards any annotations read before the error; ok must then be set to false
        // because it defaults to true.
        result = {};
        result.ok = false;
        result.error = e.what();
    } catch (const std::exception& e) {
        // Our FormatError, or running out of memory on a monstrous file.
        result = {};
        result.ok = false;
        result.error = e.what();
    }
    return result;
}

AnnotationFileRead readAnnotationFile(const QString& path)
{
    // openRegularFile returns an empty string on success. The Text flag makes Qt turn "\r\n" into
    // "\n" while reading.
    QFile file;
    if (const QString problem = openRegularFile(file, path, QIODevice::ReadOnly | QIODevice::Text);
        !problem.isEmpty()) {
        AnnotationFileRead result;
        result.ok = false;
        result.error = QStringLiteral("cannot open %1: %2").arg(path, problem).toStdString();
        return result;
    }
    const QByteArray bytes = file.readAll();
    return parseAnnotationText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

std::string annotationFileText(const AnnotationList& annotations, bool withContours)
{
    // The written copy: contours dropped when asked, boxes clamped to the
    // image. Copies that became equivalent are written once.
    AnnotationList written;
    // Clamping can make distinct boxes equal, for example two boxes lying wholly beyond the same
    // edge. With equal confidence sums such copies are equivalent, and insert keeps the first. The
    // mask is never copied.
    written.reserve(annotations.size());
    for (const Annotation& annotation : annotations) {
        Annotation copy;
        copy.rect = clampedToImage(annotation.rect);
        copy.classes = annotation.classes;
        copy.id = annotation.id;
        if (withContours)
            copy.contours = annotation.contours;
        written.insert(std::move(copy));
    }

    OrderedJson root = OrderedJson::array();
    for (const Annotation& annotation : written)
        root.push_back(annotationJson(annotation));
    // Names are UTF-8 already; a stray invalid byte is replaced rather than
    // losing the whole file.
    std::string text = root.dump(1, ' ', false, OrderedJson::error_handler_t::replace);
    text += '\n';
    return text;
}

FileWriteResult writeAnnotationFile(const QString& path, const AnnotationList& annotations, bool withContours)
{
    if (path.isEmpty())
        return {};
    const std::string text = annotationFileText(annotations, withContours);
    return writeFileAtomically(path, QByteArray::fromStdString(text), FileMode::Text);
}
