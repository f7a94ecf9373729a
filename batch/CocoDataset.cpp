/*
 * Writes and reads object annotations as COCO JSON. cocoFileText builds the text by hand with one
 * entry per line and assigns 1-based ids: images by their position, annotations by counting across
 * all images, and categories as classId + 1. parseCocoText parses with nlohmann::json, requires
 * the three top-level arrays, then reads categories, images and annotations in that order, because
 * each annotation is checked against the category ids and the image index already read. A
 * CocoReader keeps the first problem with its place, and each loop stops once it has failed.
 */
#include "batch/CocoDataset.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <unordered_map>

using ordered_json = nlohmann::ordered_json;

namespace {

// Pixel values with six decimals: finer than any pixel, and short in the file.
double pixels(float relative, int size)
{
    // Relative coordinates become pixels: 0.25 of a width of 640 gives 160.0, and any digits past
    // the sixth decimal are rounded away.
    return std::round(static_cast<double>(relative) * size * 1e6) / 1e6;
}

std::string dump(const ordered_json& value)
{
    // Compact output with non-ASCII text kept as UTF-8; invalid UTF-8 is replaced rather than
    // making dump throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Shoelace formula over x, y pairs, with j wrapping to 0 to close the ring: the square
// (0,0),(2,0),(2,2),(0,2) sums to 8 and gives an area of 4. An odd trailing value is ignored, and
// an empty list gives 0.
double polygonArea(const std::vector<double>& flat)
{
    const std::size_t n = flat.size() / 2;
    double twice = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        twice += flat[2 * i] * flat[2 * j + 1] - flat[2 * j] * flat[2 * i + 1];
    }
    return std::abs(twice) * 0.5;
}

} // namespace

namespace {

// The outlines of an object in pixels, and the area they enclose.
struct CocoOutlines {
    ordered_json segmentation = ordered_json::array();
    // Each contour's area is added, so areas are summed and no contour is subtracted from another.
    double area = 0.0;
};

CocoOutlines cocoOutlines(const DatasetObject& object, int w, int h)
{
    CocoOutlines outlines;
    for (const Contour& contour : object.contours) {
        std::vector<double> flat;
        flat.reserve(contour.size() * 2);
        for (const ContourPoint& p : contour) {
            flat.push_back(pixels(p.x, w));
            flat.push_back(pixels(p.y, h));
        }
        // Areas are computed from the rounded pixel values, the same ones written to the file.
        outlines.area += polygonArea(flat);
        outlines.segmentation.push_back(flat);
    }
    return outlines;
}

// The keypoints of a pose object as COCO writes them: x, y, visibility (2,
// or 0 with 0, 0 for a keypoint that is not there); the count of visible ones.
void addCocoKeypoints(ordered_json& annotation, const DatasetObject& object, int w, int h)
{
    ordered_json keypoints = ordered_json::array();
    int visible = 0;
    for (const auto& keypoint : object.keypoints) {
        // An absent keypoint still takes three slots, so the triples stay aligned with the
        // category's keypoint names.
        if (keypoint) {
            keypoints.push_back(pixels(keypoint->x, w));
            keypoints.push_back(pixels(keypoint->y, h));
            keypoints.push_back(2);
            ++visible;
        } else {
            keypoints.push_back(0);
            keypoints.push_back(0);
            keypoints.push_back(0);
        }
    }
    annotation["keypoints"] = std::move(keypoints);
    annotation["num_keypoints"] = visible;
}

// One entry of "annotations" (ids given by the caller).
ordered_json cocoAnnotation(
    const DatasetObject& object, std::size_t id, std::size_t imageId, int w, int h, DatasetTask task)
{
    // Center and size become a top-left corner: x_c 0.5 and width 0.2 at w 1000 give x0 400 and bw
    // 200.
    const double x0 = pixels(object.box.x_c - object.box.width * 0.5f, w);
    const double y0 = pixels(object.box.y_c - object.box.height * 0.5f, h);
    const double bw = pixels(object.box.width, w);
    const double bh = pixels(object.box.height, h);
    CocoOutlines outlines = cocoOutlines(object, w, h);
    // Without contours, or when they enclose nothing, the box area is used instead; the negated
    // test also catches NaN.
    if (!(outlines.area > 0.0))
        outlines.area = bw * bh;
    ordered_json annotation;
    annotation["id"] = id;
    annotation["image_id"] = imageId;
    // Shifted by one to match the category ids that cocoCategory assigns.
    annotation["category_id"] = object.classId + 1;
    annotation["bbox"] = { x0, y0, bw, bh };
    // Rounded again because a sum of polygon areas can carry more than six decimals.
    annotation["area"] = std::round(outlines.area * 1e6) / 1e6;
    annotation["iscrowd"] = 0;
    annotation["segmentation"] = std::move(outlines.segmentation);
    // The instance id, under the name video datasets in COCO form use.
    if (object.trackId >= 0)
        annotation["track_id"] = object.trackId;
    if (task == DatasetTask::Pose)
        addCocoKeypoints(annotation, object, w, h);
    return annotation;
}

// One entry of "categories".
ordered_json cocoCategory(const DatasetClasses& classes, std::size_t c, DatasetTask task)
{
    ordered_json category;
    // Ids start at 1, and skeleton indices are shifted by one the same way.
    category["id"] = c + 1;
    category["name"] = classes.names[c];
    category["supercategory"] = classes.names[c];
    if (task == DatasetTask::Pose) {
        category["keypoints"] = classes.keypointNames;
        ordered_json skeleton = ordered_json::array();
        for (const auto& [a, b] : classes.skeleton)
            skeleton.push_back({ a + 1, b + 1 });
        category["skeleton"] = std::move(skeleton);
    }
    return category;
}

} // namespace

std::string cocoFileText(const std::vector<CocoImage>& images, const DatasetClasses& classes, DatasetTask task)
{
    std::string out;
    // The JSON is built as text so that each image, annotation and category sits on its own line;
    // only single entries go through dump.
    out += "{\"info\":{\"description\":\"Exported by lumitag\",\"version\":\"1.0\"},\"licenses\":[],\n\"images\":[";
    for (std::size_t i = 0; i < images.size(); ++i) {
        ordered_json image;
        image["id"] = i + 1;
        image["file_name"] = images[i].fileName;
        image["width"] = images[i].width;
        image["height"] = images[i].height;
        // The first entry follows a newline and each later one a comma and newline, so no trailing
        // comma appears.
        out += (i ? ",\n" : "\n") + dump(image);
    }
    out += "\n],\n\"annotations\":[";
    // Annotation ids run 1..N over all images together, not per image.
    std::size_t annotationId = 0;
    for (std::size_t i = 0; i < images.size(); ++i) {
        for (const DatasetObject& object : images[i].objects) {
            ++annotationId;
            out += (annotationId > 1 ? ",\n" : "\n")
                + dump(cocoAnnotation(object, annotationId, i + 1, images[i].width, images[i].height, task));
        }
    }
    out += "\n],\n\"categories\":[";
    for (std::size_t c = 0; c < classes.names.size(); ++c)
        out += (c ? ",\n" : "\n") + dump(cocoCategory(classes, c, task));
    out += "\n]}\n";
    return out;
}

namespace {

const nlohmann::json& member(const nlohmann::json& object, const char* key)
{
    // A static null is returned for a missing key or a value that is not an object, so callers
    // test is_null or is_array and the reference always stays valid.
    static const nlohmann::json missing;
    if (!object.is_object())
        return missing;
    const auto found = object.find(key);
    return found == object.end() ? missing : *found;
}

std::string where(const char* section, std::size_t index)
{
    // Gives places such as "images[3]" for messages.
    return std::string(section) + "[" + std::to_string(index) + "]";
}

// Reads the parts of a parsed COCO file; the first problem found is kept with
// the place it was found at, and later reads of a failed reader do nothing.
class CocoReader {
public:
    [[nodiscard]] bool failed() const { return !problem_.isEmpty(); }
    [[nodiscard]] QString message() const
    {
        return QStringLiteral("%1: %2").arg(QString::fromStdString(place_), problem_);
    }
    void at(std::string place)
    {
        // The place changes only while nothing has failed, so the message names the place of the
        // first problem.
        if (!failed())
            place_ = std::move(place);
    }
    bool fail(const QString& problem)
    {
        // Only the first problem is kept; the return value of false lets callers return its result
        // directly.
        if (!failed())
            problem_ = problem;
        return false;
    }

    // A whole number within lo..hi: JSON integers only, so that a value
    // beyond the range is refused rather than wrapped.
    bool integer(const nlohmann::json& value, const char* key, long long lo, long long hi, long long* out)
    {
        if (failed())
            return false;
        // An unsigned value above hi is refused before it is converted, so a huge value cannot
        // wrap to a negative long long.
        if (value.is_number_unsigned()) {
            const auto v = value.get<unsigned long long>();
            if (v > static_cast<unsigned long long>(hi))
                return fail(QStringLiteral("%1 is %2, more than %3").arg(QLatin1String(key)).arg(v).arg(hi));
            *out = static_cast<long long>(v);
        } else if (value.is_number_integer()) {
            *out = value.get<long long>();
        } else if (value.is_number_float() && std::isfinite(value.get<double>())
            && value.get<double>() == std::floor(value.get<double>()) && std::abs(value.get<double>()) < 9e15) {
            *out = static_cast<long long>(value.get<double>());
        } else {
            return fail(QStringLiteral("%1 is missing or not a whole number").arg(QLatin1String(key)));
        }
        // The range is checked for every accepted form, including values read as signed or float.
        if (*out < lo || *out > hi)
            return fail(QStringLiteral("%1 is %2, outside %3..%4").arg(QLatin1String(key)).arg(*out).arg(lo).arg(hi));
        return true;
    }

    bool text(const nlohmann::json& value, const char* key, std::string* out)
    {
        if (failed())
            return false;
        if (!value.is_string())
            return fail(QStringLiteral("%1 is missing or not a text").arg(QLatin1String(key)));
        *out = value.get<std::string>();
        return true;
    }

    // An array of finite numbers.
    bool numbers(const nlohmann::json& value, const char* key, std::vector<double>* out)
    {
        if (failed())
            return false;
        if (!value.is_array())
            return fail(QStringLiteral("%1 is missing or not an array of numbers").arg(QLatin1String(key)));
        // On failure out may already hold the values read before the bad item.
        out->clear();
        out->reserve(value.size());
        for (const nlohmann::json& item : value) {
            if (!item.is_number() || !std::isfinite(item.get<double>()))
                return fail(QStringLiteral("%1 holds a value that is not a finite number").arg(QLatin1String(key)));
            out->push_back(item.get<double>());
        }
        return true;
    }

private:
    // Problems found before any call of at are reported against "the file".
    std::string place_ = "the file";
    QString problem_;
};

constexpr long long kLargestId = std::numeric_limits<long long>::max();
// Image sides a decoder can hold; a larger declared size is a broken file.
constexpr long long kLargestSide = 1 << 20;

void readCategory(const nlohmann::json& c, CocoReader& reader, CocoFile& file)
{
    CocoCategory category;
    long long id = 0;
    reader.text(member(c, "name"), "name", &category.name);
    reader.integer(member(c, "id"), "id", std::numeric_limits<long long>::min(), kLargestId, &id);
    // name and id are both read before this one test, because a failed reader ignores later reads.
    if (reader.failed())
        return;
    const nlohmann::json& keypoints = member(c, "keypoints");
    // Keypoints and skeleton are optional: a missing key yields null and is skipped.
    if (!keypoints.is_null()) {
        if (!keypoints.is_array())
            return (void)reader.fail(QStringLiteral("keypoints is not an array of names"));
        for (const nlohmann::json& name : keypoints) {
            std::string text;
            if (!reader.text(name, "a keypoint name", &text))
                return;
            category.keypointNames.push_back(std::move(text));
        }
    }
    const nlohmann::json& skeleton = member(c, "skeleton");
    if (!skeleton.is_null()) {
        if (!skeleton.is_array())
            return (void)reader.fail(QStringLiteral("skeleton is not an array of pairs"));
        for (const nlohmann::json& pair : skeleton) {
            long long a = 0;
            long long b = 0;
            if (!pair.is_array() || pair.size() != 2)
                return (void)reader.fail(QStringLiteral("skeleton holds an entry that is not a pair"));
            // Indices are bounded to 0..INT_MAX, so the casts to int below keep every value.
            if (!reader.integer(pair[0], "a skeleton index", 0, INT_MAX, &a)
                || !reader.integer(pair[1], "a skeleton index", 0, INT_MAX, &b))
                return;
            category.skeleton.emplace_back(static_cast<int>(a), static_cast<int>(b));
        }
    }
    // The whole category is read before its id is claimed, so a duplicate id is refused even when
    // its content differs.
    if (!file.categories.emplace(id, std::move(category)).second)
        reader.fail(QStringLiteral("the category id %1 is listed twice").arg(id));
}

void readImage(
    const nlohmann::json& m, CocoReader& reader, CocoFile& file, std::unordered_map<long long, std::size_t>& imageIndex)
{
    CocoImageEntry image;
    long long width = 0;
    long long height = 0;
    reader.integer(member(m, "id"), "id", std::numeric_limits<long long>::min(), kLargestId, &image.id);
    reader.text(member(m, "file_name"), "file_name", &image.fileName);
    reader.integer(member(m, "width"), "width", 1, kLargestSide, &width);
    reader.integer(member(m, "height"), "height", 1, kLargestSide, &height);
    // All four fields are read before one failure check, and the first problem is the one
    // reported.
    if (reader.failed())
        return;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    // The id maps to the position that the push_back below will fill, which is the current size.
    if (!imageIndex.emplace(image.id, file.images.size()).second) {
        reader.fail(QStringLiteral("the image id %1 is listed twice").arg(image.id));
        return;
    }
    file.images.push_back(std::move(image));
}

void readAnnotation(const nlohmann::json& a, CocoReader& reader, CocoFile& file,
    const std::unordered_map<long long, std::size_t>& imageIndex)
{
    CocoObject object;
    long long imageId = 0;
    long long categoryId = 0;
    if (!reader.integer(member(a, "image_id"), "image_id", std::numeric_limits<long long>::min(), kLargestId, &imageId)
        || !reader.integer(
            member(a, "category_id"), "category_id", std::numeric_limits<long long>::min(), kLargestId, &categoryId))
        return;
    const auto image = imageIndex.find(imageId);
    // Images must come before annotations; an id unknown at this point is refused.
    if (image == imageIndex.end())
        return (void)reader.fail(QStringLiteral("image_id %1 is not among the images").arg(imageId));
    if (!file.categories.count(categoryId))
        return (void)reader.fail(QStringLiteral("category_id %1 is not among the categories").arg(categoryId));
    object.categoryId = categoryId;
    std::vector<double> bbox;
    if (!reader.numbers(member(a, "bbox"), "bbox", &bbox))
        return;
    if (bbox.size() != 4)
        return (void)reader.fail(QStringLiteral("bbox does not hold four numbers"));
    // The size test just above guarantees exactly four values are copied.
    std::copy(bbox.begin(), bbox.end(), object.bbox);
    const nlohmann::json& crowd = member(a, "iscrowd");
    // iscrowd is optional, but when present it must be 0 or 1.
    if (!crowd.is_null()) {
        long long value = 0;
        if (!reader.integer(crowd, "iscrowd", 0, 1, &value))
            return;
        object.crowd = value == 1;
    }
    const nlohmann::json& track = member(a, "track_id");
    if (!track.is_null()) {
        long long value = 0;
        if (!reader.integer(track, "track_id", 0, std::numeric_limits<int>::max(), &value))
            return;
        object.trackId = static_cast<int>(value);
    }
    const nlohmann::json& segmentation = member(a, "segmentation");
    // An array is read as polygons; an object (a mask rather than polygons) is only flagged; any
    // other value leaves the object with no outline.
    if (segmentation.is_array()) {
        for (const auto& polygon : segmentation) {
            std::vector<double> points;
            if (!reader.numbers(polygon, "a segmentation polygon", &points))
                return;
            object.polygons.push_back(std::move(points));
        }
    } else if (segmentation.is_object()) {
        object.maskNotPolygon = true;
    }
    const nlohmann::json& keypoints = member(a, "keypoints");
    if (!keypoints.is_null()) {
        if (!reader.numbers(keypoints, "keypoints", &object.keypoints))
            return;
        // A count that is not a multiple of three would misalign x, y, v; an empty array passes.
        if (object.keypoints.size() % 3 != 0)
            return (void)reader.fail(QStringLiteral("keypoints does not hold x, y, v triples"));
    }
    // The object is attached to the image found by its id, not to its position in the file.
    file.images[image->second].objects.push_back(std::move(object));
}

} // namespace

Result<CocoFile> parseCocoText(std::string_view text)
{
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        // Parse errors get the same "place: problem" form as reader.message.
        return Result<CocoFile>::failure(QStringLiteral("the file: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!root.is_object())
        return Result<CocoFile>::failure(QStringLiteral("the file: the file is not a JSON object"));
    // All three arrays are checked before anything is read, so a file missing "annotations" is
    // refused without reading any category.
    for (const char* key : { "images", "annotations", "categories" }) {
        if (!member(root, key).is_array())
            return Result<CocoFile>::failure(QStringLiteral("the file: \"%1\" is missing or not an array").arg(key));
    }
    CocoFile file;
    CocoReader reader;
    const nlohmann::json& categories = root["categories"];
    // Categories are read first so that readAnnotation can check category_id against them.
    for (std::size_t i = 0; i < categories.size() && !reader.failed(); ++i) {
        reader.at(where("categories", i));
        readCategory(categories[i], reader, file);
    }
    std::unordered_map<long long, std::size_t> imageIndex;
    const nlohmann::json& images = root["images"];
    for (std::size_t i = 0; i < images.size() && !reader.failed(); ++i) {
        reader.at(where("images", i));
        readImage(images[i], reader, file, imageIndex);
    }
    const nlohmann::json& annotations = root["annotations"];
    for (std::size_t i = 0; i < annotations.size() && !reader.failed(); ++i) {
        reader.at(where("annotations", i));
        readAnnotation(annotations[i], reader, file, imageIndex);
    }
    // Only the first problem reaches the caller; a file with several problems reports the earliest
    // one in reading order.
    if (reader.failed())
        return Result<CocoFile>::failure(reader.message());
    return file;
}
