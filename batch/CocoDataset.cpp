#include "batch/CocoDataset.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <unordered_map>

using ordered_json = nlohmann::ordered_json;

namespace {

// Pixel values with six decimals: finer than any pixel, and short in the file.
double pixels(float relative, int size)
{
    return std::round(static_cast<double>(relative) * size * 1e6) / 1e6;
}

std::string dump(const ordered_json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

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

std::string cocoFileText(const std::vector<CocoImage>& images, const DatasetClasses& classes, DatasetTask task)
{
    std::string out;
    out += "{\"info\":{\"description\":\"Exported by lumitag\",\"version\":\"1.0\"},\"licenses\":[],\n\"images\":[";
    for (std::size_t i = 0; i < images.size(); ++i) {
        ordered_json image;
        image["id"] = i + 1;
        image["file_name"] = images[i].fileName;
        image["width"] = images[i].width;
        image["height"] = images[i].height;
        out += (i ? ",\n" : "\n") + dump(image);
    }
    out += "\n],\n\"annotations\":[";
    std::size_t annotationId = 0;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const CocoImage& image = images[i];
        const int w = image.width;
        const int h = image.height;
        for (const DatasetObject& object : image.objects) {
            const double x0 = pixels(object.box.x_c - object.box.width * 0.5f, w);
            const double y0 = pixels(object.box.y_c - object.box.height * 0.5f, h);
            const double bw = pixels(object.box.width, w);
            const double bh = pixels(object.box.height, h);
            ordered_json segmentation = ordered_json::array();
            double area = 0.0;
            for (const Contour& contour : object.contours) {
                std::vector<double> flat;
                flat.reserve(contour.size() * 2);
                for (const ContourPoint& p : contour) {
                    flat.push_back(pixels(p.x, w));
                    flat.push_back(pixels(p.y, h));
                }
                area += polygonArea(flat);
                segmentation.push_back(flat);
            }
            if (!(area > 0.0))
                area = bw * bh;
            ordered_json annotation;
            annotation["id"] = ++annotationId;
            annotation["image_id"] = i + 1;
            annotation["category_id"] = object.classId + 1;
            annotation["bbox"] = { x0, y0, bw, bh };
            annotation["area"] = std::round(area * 1e6) / 1e6;
            annotation["iscrowd"] = 0;
            annotation["segmentation"] = std::move(segmentation);
            if (task == DatasetTask::Pose) {
                ordered_json keypoints = ordered_json::array();
                int visible = 0;
                for (const auto& keypoint : object.keypoints) {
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
            out += (annotationId > 1 ? ",\n" : "\n") + dump(annotation);
        }
    }
    out += "\n],\n\"categories\":[";
    for (std::size_t c = 0; c < classes.names.size(); ++c) {
        ordered_json category;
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
        out += (c ? ",\n" : "\n") + dump(category);
    }
    out += "\n]}\n";
    return out;
}

namespace {

const nlohmann::json& member(const nlohmann::json& object, const char* key)
{
    static const nlohmann::json missing;
    const auto found = object.find(key);
    return found == object.end() ? missing : *found;
}

std::string where(const char* section, std::size_t index)
{
    return std::string(section) + "[" + std::to_string(index) + "]";
}

} // namespace

CocoFile parseCocoText(std::string_view text, QString* error)
{
    CocoFile file;
    std::string place = "the file";
    try {
        const nlohmann::json root = nlohmann::json::parse(text.begin(), text.end());
        if (!root.is_object())
            throw std::runtime_error("the file is not a JSON object");
        for (const char* key : { "images", "annotations", "categories" }) {
            if (!member(root, key).is_array())
                throw std::runtime_error(std::string("\"") + key + "\" is missing or not an array");
        }
        const nlohmann::json& categories = root["categories"];
        for (std::size_t i = 0; i < categories.size(); ++i) {
            place = where("categories", i);
            const nlohmann::json& c = categories[i];
            CocoCategory category;
            category.name = member(c, "name").get<std::string>();
            if (c.contains("keypoints"))
                category.keypointNames = c["keypoints"].get<std::vector<std::string>>();
            if (c.contains("skeleton")) {
                for (const auto& pair : c["skeleton"])
                    category.skeleton.emplace_back(pair.at(0).get<int>(), pair.at(1).get<int>());
            }
            file.categories[member(c, "id").get<long long>()] = std::move(category);
        }
        std::unordered_map<long long, std::size_t> imageIndex;
        const nlohmann::json& images = root["images"];
        for (std::size_t i = 0; i < images.size(); ++i) {
            place = where("images", i);
            const nlohmann::json& m = images[i];
            CocoImageEntry image;
            image.id = member(m, "id").get<long long>();
            image.fileName = member(m, "file_name").get<std::string>();
            image.width = member(m, "width").get<int>();
            image.height = member(m, "height").get<int>();
            if (image.width <= 0 || image.height <= 0)
                throw std::runtime_error("the image has no positive width and height");
            if (!imageIndex.emplace(image.id, file.images.size()).second)
                throw std::runtime_error("the image id " + std::to_string(image.id) + " is listed twice");
            file.images.push_back(std::move(image));
        }
        const nlohmann::json& annotations = root["annotations"];
        for (std::size_t i = 0; i < annotations.size(); ++i) {
            place = where("annotations", i);
            const nlohmann::json& a = annotations[i];
            CocoObject object;
            const long long imageId = member(a, "image_id").get<long long>();
            const auto image = imageIndex.find(imageId);
            if (image == imageIndex.end())
                throw std::runtime_error("image_id " + std::to_string(imageId) + " is not among the images");
            object.categoryId = member(a, "category_id").get<int>();
            if (!file.categories.count(object.categoryId))
                throw std::runtime_error(
                    "category_id " + std::to_string(object.categoryId) + " is not among the categories");
            const auto bbox = member(a, "bbox").get<std::vector<double>>();
            if (bbox.size() != 4)
                throw std::runtime_error("bbox does not hold four numbers");
            for (int k = 0; k < 4; ++k) {
                if (!std::isfinite(bbox[k]))
                    throw std::runtime_error("bbox holds a number that is not finite");
                object.bbox[k] = bbox[k];
            }
            const nlohmann::json& segmentation = member(a, "segmentation");
            if (segmentation.is_array()) {
                for (const auto& polygon : segmentation)
                    object.polygons.push_back(polygon.get<std::vector<double>>());
            } else if (segmentation.is_object()) {
                object.maskNotPolygon = true;
            }
            if (a.contains("keypoints")) {
                object.keypoints = a["keypoints"].get<std::vector<double>>();
                if (object.keypoints.size() % 3 != 0)
                    throw std::runtime_error("keypoints does not hold x, y, v triples");
            }
            file.images[image->second].objects.push_back(std::move(object));
        }
    } catch (const std::exception& e) {
        if (error)
            *error = QString("%1: %2").arg(QString::fromStdString(place), QString::fromUtf8(e.what()));
        return CocoFile();
    }
    return file;
}
