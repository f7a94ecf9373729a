/*
 * Checks how detector meta files are read and written, and how a class-names file is turned into
 * one. Parsing gives DetectorMeta records, and writing gives fixed text that must match byte for
 * byte. When the top level or a class entry has the wrong shape, it falls back to defaults, but a
 * key holding the wrong JSON kind makes nlohmann::json throw. A names file becomes one class per
 * line, each with an empty keypoint schema.
 */
#include "annotation/MetaFile.h"
#include "annotation/NamesToMeta.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

namespace {

// The exact text the writer must produce: one space of indent per level, each array element on its
// own line, keys in the order shown, and a final newline.
const char* const exampleMeta = R"({
 "ModelRelPath": "detector.onnx",
 "Classes": [
  {
   "Name": "person",
   "Keypoints": {
    "Names": [
     "nose",
     "left_eye",
     "right_eye"
    ],
    "Connections": [
     [
      "nose",
      "left_eye"
     ],
     [
      "nose",
      "right_eye"
     ]
    ]
   }
  }
 ]
}
)";

// The same content as exampleMeta built by hand, so parsing is checked against it and writing is
// checked from it.
DetectorMeta exampleRecords()
{
    DetectorMeta meta;
    meta.ModelRelPath = "detector.onnx";
    ClassDefinition person;
    person.Name = "person";
    person.Keypoints.Names = { "nose", "left_eye", "right_eye" };
    person.Keypoints.Connections = { { "nose", "left_eye" }, { "nose", "right_eye" } };
    meta.Classes.push_back(person);
    return meta;
}

} // namespace

// The round trip runs both through strings and through a real file, with the file compared as raw
// bytes.
TEST(MetaFile, ExampleReadsBackAndIsWrittenByteForByte)
{
    EXPECT_EQ(parseMetaText(exampleMeta), exampleRecords());
    EXPECT_EQ(metaFileText(exampleRecords()), exampleMeta);

    QTemporaryDir dir;
    const QString path = dir.filePath("person.meta.json");
    ASSERT_TRUE(writeMetaFile(path, exampleRecords()).ok);
    EXPECT_EQ(fileBytes(path).toStdString(), exampleMeta);
    EXPECT_EQ(readMetaFile(path), exampleRecords());
}

// Shapes that fall back to defaults instead of throwing: a top level that is not an object, a
// class entry or keypoint schema that is not an object, extra names in a connection, and unknown
// keys. Each expected value is written as { ModelRelPath, Classes }.
TEST(MetaFile, TolerantShapes)
{
    struct Case {
        const char* name;
        const char* text;
        DetectorMeta expected;
    };
    // A class with only its name, expected wherever the keypoint schema is absent, ignored or
    // carries unknown keys.
    ClassDefinition bare;
    bare.Name = "cat";
    // No name, one connection from a to b: a connection of three names keeps its first two.
    ClassDefinition twoNames;
    twoNames.Keypoints.Connections = { { "a", "b" } };
    const Case cases[] = {
        { "empty object", "{}", {} },
        { "array", "[1, 2]", {} },
        { "number", "7", {} },
        { "class without keypoints", R"({"Classes": [{"Name": "cat"}]})", { "", { bare } } },
        { "class that is not an object", R"({"Classes": [5]})", { "", { ClassDefinition {} } } },
        { "schema that is not an object", R"({"Classes": [{"Name": "cat", "Keypoints": 5}]})", { "", { bare } } },
        { "connection with three names", R"({"Classes": [{"Keypoints": {"Connections": [["a", "b", "c"]]}}]})",
            { "", { twoNames } } },
        { "unknown keys", R"({"Model": 1, "Classes": [{"Name": "cat", "Colour": []}]})", { "", { bare } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseMetaText(c.text), c.expected);
    }
}

// A known key holding a value of another JSON kind throws, unlike a wrong shape at the levels
// above. Text that is not strict JSON also throws: trailing text, comments, empty input, or broken
// UTF-8.
TEST(MetaFile, WrongKindsRaiseTheLibraryError)
{
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        { "connection of one name", R"({"Classes": [{"Keypoints": {"Connections": [["a"]]}}]})" },
        { "connection as a string", R"({"Classes": [{"Keypoints": {"Connections": ["a"]}}]})" },
        { "connection of numbers", R"({"Classes": [{"Keypoints": {"Connections": [[1, 2]]}}]})" },
        { "names as an object", R"({"Classes": [{"Keypoints": {"Names": {}}}]})" },
        { "name element not a string", R"({"Classes": [{"Keypoints": {"Names": ["a", 3]}}]})" },
        { "classes as an object", R"({"Classes": {}})" },
        { "model path as a number", R"({"ModelRelPath": 3})" },
        { "class name as null", R"({"Classes": [{"Name": null}]})" },
        { "trailing garbage", "{} x" },
        { "comment", "{} // c" },
        { "empty text", "" },
        { "invalid UTF-8", "{\"ModelRelPath\": \"\xc3\"}" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW((void)parseMetaText(c.text), nlohmann::json::exception);
    }
    // A connection of one name throws json::out_of_range specifically, and its message says so.
    try {
        (void)parseMetaText(R"({"Classes": [{"Keypoints": {"Connections": [["a"]]}}]})");
        ADD_FAILURE() << "no error";
    } catch (const nlohmann::json::out_of_range& e) {
        EXPECT_NE(std::string(e.what()).find("out of range"), std::string::npos) << e.what();
    }

    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.meta.json");
    // A missing file throws MetaFileOpenError, whose message must start with the path;
    // rfind(prefix, 0) == 0 is the starts-with check.
    try {
        (void)readMetaFile(missing);
        ADD_FAILURE() << "no error";
    } catch (const MetaFileOpenError& e) {
        // Said as what it is, not as a JSON parse error.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot open the meta file " + missing.toStdString() + ": ", 0), 0u)
            << e.what();
    }
}

// The trailing newline adds no class, an empty middle line gives a class with an empty name, CR
// before LF is stripped, and the UTF-8 byte-order mark is dropped.
TEST(NamesToMeta, LinesBecomeClassesWithEmptySchemas)
{
    struct Case {
        const char* name;
        QByteArray text;
        std::vector<std::string> classes;
    };
    const Case cases[] = {
        { "three lines", "person\nbicycle\ncar", { "person", "bicycle", "car" } },
        { "final line break adds nothing", "person\nbicycle\ncar\n", { "person", "bicycle", "car" } },
        { "empty middle line", "person\n\ncar\n", { "person", "", "car" } },
        { "empty file", "", {} },
        { "CR LF", "person\r\ncar\r\n", { "person", "car" } },
        { "UTF-8 with a byte-order mark",
            "\xEF\xBB\xBF"
            "caf\xC3\xA9\n",
            { "caf\xC3\xA9" } },
    };
    // Every case reuses the same two paths, so each writes over the previous one's files.
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString names = dir.filePath("classes.names");
        const QString meta = dir.filePath("classes.meta.json");
        ASSERT_TRUE(writeFileBytes(names, c.text));
        const NamesToMetaResult result = convertNamesToMeta(names, meta);
        EXPECT_TRUE(result.namesOpened);
        ASSERT_TRUE(result.write.ok);
        const DetectorMeta read = readMetaFile(meta);
        EXPECT_EQ(read.ModelRelPath, "");
        ASSERT_EQ(read.Classes.size(), c.classes.size());
        for (size_t i = 0; i < c.classes.size(); ++i) {
            EXPECT_EQ(read.Classes[i].Name, c.classes[i]);
            EXPECT_EQ(read.Classes[i].Keypoints, KeypointSchema {});
        }
    }

    // The exact bytes for one class: empty Names and Connections are written as [] on their own
    // lines.
    const QByteArray person = "{\n \"ModelRelPath\": \"\",\n \"Classes\": [\n  {\n   \"Name\": \"person\",\n"
                              "   \"Keypoints\": {\n    \"Names\": [],\n    \"Connections\": []\n   }\n  }\n ]\n}\n";
    ASSERT_TRUE(writeFileBytes(dir.filePath("p.names"), "person\n"));
    ASSERT_TRUE(convertNamesToMeta(dir.filePath("p.names"), dir.filePath("p.meta.json")).write.ok);
    EXPECT_EQ(fileBytes(dir.filePath("p.meta.json")), person);
}

// A names file that cannot be opened is reported through namesOpened, yet a meta file with no
// classes is still written.
TEST(NamesToMeta, UnreadableNamesFileGivesNoClassesAndSaysSo)
{
    QTemporaryDir dir;
    const NamesToMetaResult result = convertNamesToMeta(dir.filePath("missing.names"), dir.filePath("m.meta.json"));
    EXPECT_FALSE(result.namesOpened);
    EXPECT_TRUE(result.write.ok);
    EXPECT_TRUE(readMetaFile(dir.filePath("m.meta.json")).Classes.empty());
}
