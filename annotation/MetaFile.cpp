/*
 * Reads and writes a detector's meta file with nlohmann::json. Reading parses the whole text into
 * a tree first. readMeta then walks that tree through member, which treats any value that is not
 * an object as having no keys, and requireArray, which raises the library's type_error. So apart
 * from the open and read errors of readMetaFile, every failure reaches the caller as a json
 * exception. Writing builds an ordered_json tree, so keys come out in the order they are set, and
 * writeMetaFile hands that text to writeFileAtomically.
 */
#include "annotation/MetaFile.h"

#include "annotation/RegularFile.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

const Json* member(const Json& object, const char* key)
{
    // Any value that is not an object gives null for every key. This is how a root, class or
    // schema that is not an object reads as one with no keys.
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The library's own type error, so that callers catch one kind of error for
// everything that can go wrong in a meta file.
const Json& requireArray(const Json& value, const char* key)
{
    if (!value.is_array())
        throw Json::type_error::create(
            302, std::string("\"") + key + "\" must be an array, but is " + value.type_name(), &value);
    return value;
}

KeypointSchema readSchema(const Json& object)
{
    KeypointSchema schema;
    // Each name must be a JSON string: get<std::string>() throws type_error for anything else, and
    // that ends the whole read.
    if (const Json* names = member(object, "Names")) {
        for (const Json& name : requireArray(*names, "Names"))
            schema.Names.push_back(name.get<std::string>());
    }
    if (const Json* connections = member(object, "Connections")) {
        for (const Json& connection : requireArray(*connections, "Connections")) {
            // at() raises the library's error for a connection that is not an
            // array or holds fewer than two names; further names are ignored.
            schema.Connections.emplace_back(connection.at(0).get<std::string>(), connection.at(1).get<std::string>());
        }
    }
    return schema;
}

DetectorMeta readMeta(const Json& root)
{
    DetectorMeta meta;
    if (const Json* path = member(root, "ModelRelPath"))
        meta.ModelRelPath = path->get<std::string>();
    if (const Json* classes = member(root, "Classes")) {
        // Classes keep their file order. A class without "Name" or "Keypoints" keeps the values of
        // a default-constructed ClassDefinition for them.
        for (const Json& object : requireArray(*classes, "Classes")) {
            ClassDefinition definition;
            if (const Json* name = member(object, "Name"))
                definition.Name = name->get<std::string>();
            if (const Json* schema = member(object, "Keypoints"))
                definition.Keypoints = readSchema(*schema);
            meta.Classes.push_back(std::move(definition));
        }
    }
    return meta;
}

} // namespace

DetectorMeta parseMetaText(std::string_view text)
{
    // parse is strict and throws parse_error on a syntax error or trailing text, so no
    // DetectorMeta is ever built from half a document.
    return readMeta(Json::parse(text.begin(), text.end()));
}

DetectorMeta readMetaFile(const QString& path)
{
    QFile file;
    if (const QString problem = openRegularFile(file, path, QIODevice::ReadOnly | QIODevice::Text);
        !problem.isEmpty()) {
        throw MetaFileOpenError("Cannot open the meta file " + path.toStdString() + ": " + problem.toStdString() + ".");
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got even when reading fails, so the device error is checked
    // afterwards. Without this check, a short read would surface as a confusing JSON parse error
    // instead.
    if (file.error() != QFileDevice::NoError) {
        throw MetaFileOpenError(
            "Cannot read the meta file " + path.toStdString() + ": " + file.errorString().toStdString() + ".");
    }
    return parseMetaText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

std::string metaFileText(const DetectorMeta& meta)
{
    OrderedJson root = OrderedJson::object();
    // Every key is written, even an empty path, name list or connection list.
    root["ModelRelPath"] = meta.ModelRelPath;
    OrderedJson& classes = root["Classes"] = OrderedJson::array();
    for (const ClassDefinition& definition : meta.Classes) {
        OrderedJson object = OrderedJson::object();
        object["Name"] = definition.Name;
        OrderedJson& schema = object["Keypoints"] = OrderedJson::object();
        schema["Names"] = definition.Keypoints.Names;
        OrderedJson& connections = schema["Connections"] = OrderedJson::array();
        for (const auto& [from, to] : definition.Keypoints.Connections)
            connections.push_back(OrderedJson::array({ from, to }));
        classes.push_back(std::move(object));
    }
    // The arguments are: indent of one space, ensure_ascii off so non-ASCII names stay UTF-8, and
    // invalid UTF-8 in a string replaced by U+FFFD instead of making dump throw.
    std::string text = root.dump(1, ' ', false, OrderedJson::error_handler_t::replace);
    text += '\n';
    return text;
}

FileWriteResult writeMetaFile(const QString& path, const DetectorMeta& meta)
{
    return writeFileAtomically(path, QByteArray::fromStdString(metaFileText(meta)), FileMode::Text);
}
