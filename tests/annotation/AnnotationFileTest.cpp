/*
 * Tests for turning an annotation list into JSON text, writing it to disk and reading it back.
 * `annotationFileText` builds the text, `writeAnnotationFile` puts the same bytes at a path, and
 * `readAnnotationFile` or `parseAnnotationText` turn text back into an `AnnotationList`. The
 * writer is checked for exact formatting, id omission, dropping contours, clamping boxes to the
 * image and rounding numbers. The reader is checked for the inputs it accepts or rejects, the
 * defaults it fills in and how it narrows numbers. A failed write must leave any existing file
 * unchanged.
 */
#include "annotation/AnnotationFile.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <csignal>
#include <limits>
#include <sys/resource.h>

namespace {

// Builds one annotation with every field set, using values that `exampleText` spells out exactly,
// so the writer's output can be compared byte for byte and the re-read record compared with `==`.
Annotation exampleAnnotation()
{
    Annotation a;
    a.rect = { 0.503125f, 0.4f, 0.2f, 0.55f };
    ClassEntry person;
    person.name = "person";
    person.conf = 0.874f;
    Keypoint nose;
    nose.key = "nose";
    nose.x = 0.51f;
    nose.y = 0.161458f;
    nose.conf = 0.93f;
    person.keypoints.insert(nose);
    a.classes.insert(person);
    a.id = 2;
    a.contours = { { { 0.45f, 0.2f }, { 0.55f, 0.21f } } };
    return a;
}

// The expected file: one space of indentation per level, keys in the order rect, classes, id,
// contours, and a newline after the closing bracket.
const char* const exampleText = R"([
 {
  "rect": {
   "x_c": 0.503125,
   "y_c": 0.4,
   "width": 0.2,
   "height": 0.55
  },
  "classes": [
   {
    "name": "person",
    "conf": 0.874,
    "keypoints": [
     {
      "key": "nose",
      "x": 0.51,
      "y": 0.161458,
      "conf": 0.93
     }
    ]
   }
  ],
  "id": 2,
  "contours": [
   [
    {
     "x": 0.45,
     "y": 0.2
    },
    {
     "x": 0.55,
     "y": 0.21
    }
   ]
  ]
 }
]
)";

// An annotation with only a box and an id. The default id of -1 is the value the writer leaves out
// of the file.
Annotation boxOnly(BoundingBox box, int id = -1)
{
    Annotation a;
    a.rect = box;
    a.id = id;
    return a;
}

} // namespace

TEST(AnnotationFileWriter, ReproducesTheExampleFileByteForByteAndReadsItBack)
{
    AnnotationList list { exampleAnnotation() };
    // The second argument `true` keeps the contours in the text.
    EXPECT_EQ(annotationFileText(list, true), exampleText);

    QTemporaryDir dir;
    const QString path = dir.filePath("image.anns.json");
    // Writing to disk must give exactly the bytes that `annotationFileText` returns for the same
    // list.
    ASSERT_TRUE(writeAnnotationFile(path, list, true).ok);
    EXPECT_EQ(fileBytes(path).toStdString(), exampleText);

    const AnnotationFileRead read = readAnnotationFile(path);
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.annotations.size(), 1u);
    // Every value of the example is already rounded, so the records come back unchanged.
    EXPECT_EQ(read.annotations[0], exampleAnnotation());
}

TEST(AnnotationFileWriter, EmptyListIdsAndNonAsciiNames)
{
    // An empty list is written as "[]" followed by a newline.
    EXPECT_EQ(annotationFileText({}, true), "[]\n");

    // Id -1 and id 0: 0 counts as an id and is written, -1 does not.
    AnnotationList list { boxOnly({ 0.2f, 0.2f, 0.1f, 0.1f }, -1), boxOnly({ 0.4f, 0.4f, 0.1f, 0.1f }, 0) };
    const std::string text = annotationFileText(list, true);
    EXPECT_EQ(text.find("\"id\": -1"), std::string::npos);
    const auto first = text.find("\"id\"");
    ASSERT_NE(first, std::string::npos);
    // Searching again from just past the first hit finds no second "id" key.
    EXPECT_EQ(text.find("\"id\"", first + 1), std::string::npos) << "only the annotation with id 0 has an id";
    EXPECT_NE(text.find("\"id\": 0,\n"), std::string::npos);
    // The only "id" key comes after the text "0.4," from the second box, so it is written with the
    // annotation whose id is 0.
    EXPECT_GT(first, text.find("0.4,")) << "the id belongs to the second annotation";

    Annotation named = boxOnly({ 0.5f, 0.5f, 0.1f, 0.1f });
    ClassEntry cafe;
    // The UTF-8 bytes of an accented letter must appear in the file unescaped, byte for byte.
    cafe.name = "caf\xC3\xA9";
    named.classes.insert(cafe);
    EXPECT_NE(annotationFileText(AnnotationList { named }, true).find("\"name\": \"caf\xC3\xA9\""), std::string::npos);
}

TEST(AnnotationFileWriter, WithoutContoursEmptiesThemInTheFileOnly)
{
    AnnotationList list { exampleAnnotation() };
    // Passing `false` writes an empty contours array for each annotation.
    const std::string text = annotationFileText(list, false);
    EXPECT_NE(text.find("  \"contours\": []\n"), std::string::npos) << text;
    // The list itself still holds its contour of two points.
    EXPECT_EQ(list[0].contours.size(), 1u);
    EXPECT_EQ(list[0].contours[0].size(), 2u);
}

TEST(AnnotationFileWriter, ClampsTheWrittenBoxToTheImage)
{
    // Each case gives an input box and the `x_c` and width expected after a write and a read.
    // `y_c` and height stay at 0.5 and 0.2 in every case.
    struct Case {
        BoundingBox box;
        double x_c, width;
    };
    // Worked example for the first case: centre 0.05 with width 0.2 spans -0.05 to 0.15. Cut at 0
    // it spans 0 to 0.15, which gives centre 0.075 and width 0.15.
    const Case cases[] = {
        { { 0.05f, 0.5f, 0.2f, 0.2f }, 0.075, 0.15 },
        { { 0.95f, 0.5f, 0.2f, 0.2f }, 0.925, 0.15 },
        { { 0.5f, 0.5f, 1.2f, 0.2f }, 0.5, 1.0 },
        { { 0.5f, 0.5f, 0.2f, 0.2f }, 0.5, 0.2 },
        // Wholly outside: no part inside, a zero-width box on the edge it lies beyond.
        { { 1.5f, 0.5f, 0.2f, 0.2f }, 1.0, 0.0 },
        { { -0.5f, 0.5f, 0.2f, 0.2f }, 0.0, 0.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x_c " << c.box.x_c << " width " << c.box.width);
        AnnotationList list { boxOnly(c.box) };
        // The values are read back through the parser, so the check is on what the file holds, not
        // on an intermediate box.
        const AnnotationFileRead read = parseAnnotationText(annotationFileText(list, true));
        ASSERT_TRUE(read.ok);
        ASSERT_EQ(read.annotations.size(), 1u);
        EXPECT_FLOAT_EQ(read.annotations[0].rect.x_c, c.x_c);
        EXPECT_FLOAT_EQ(read.annotations[0].rect.width, c.width);
        EXPECT_FLOAT_EQ(read.annotations[0].rect.y_c, 0.5f);
        EXPECT_FLOAT_EQ(read.annotations[0].rect.height, 0.2f);
        // Clamping happens only in the written text; the annotation in the list is not changed.
        EXPECT_EQ(list[0].rect, c.box) << "the live list keeps its box";
    }
    // The vertical axis follows the same rule.
    const std::string tall = annotationFileText(AnnotationList { boxOnly({ 0.5f, 0.95f, 0.2f, 0.2f }) }, true);
    // Centre 0.95 with height 0.2 spans 0.85 to 1.05. Cut at 1 it becomes centre 0.925 with height
    // 0.15, while the width of 0.2 is untouched.
    EXPECT_NE(tall.find("\"y_c\": 0.925,\n   \"width\": 0.2,\n   \"height\": 0.15"), std::string::npos) << tall;

    // Two boxes that become equal after clamping are written once.
    AnnotationList twins { boxOnly({ 0.5f, 0.5f, 1.2f, 0.2f }), boxOnly({ 0.5f, 0.5f, 1.4f, 0.2f }) };
    // Widths 1.2 and 1.4 about centre 0.5 both clamp to 0..1, which gives identical boxes with
    // equal confidence sums, so only one remains after the read.
    EXPECT_EQ(parseAnnotationText(annotationFileText(twins, true)).annotations.size(), 1u);
}

TEST(AnnotationFileWriter, RoundsHalvesOfTheFloatValueAwayFromZero)
{
    struct Case {
        float value;
        int decimals;
        double written;
    };
    // Used for the infinity cases, which come out as plus or minus the largest finite float.
    const float largest = std::numeric_limits<float>::max();
    // Halves round away from zero: 0.0625 times 1000 is 62.5, which becomes 63. Values stay
    // unrounded when the scaled value leaves the 32-bit int range. 2147 times 1e6 is 2.147e9,
    // still below 2147483647, while 3000.25 times 1e6 and 5000000.5 times 1000 both exceed it. NaN
    // is written as 0.
    const Case cases[] = {
        { 0.8746f, 3, 0.875 },
        { 0.8744f, 3, 0.874 },
        { 0.8745f, 3, 0.874 }, // its float lies just below the half
        { 0.0625f, 3, 0.063 }, // an exact half
        { -0.0625f, 3, -0.063 },
        { 0.1234565f, 6, 0.123457 },
        { -0.0000001f, 6, 0.0 }, // no minus sign
        { 2147.0f, 6, 2147.0 }, // still fits 32 bits after scaling
        { 3000.25f, 6, 3000.25 }, // does not: written unrounded
        { -3000.25f, 6, -3000.25 },
        { 5000000.5f, 3, 5000000.5 },
        { std::nanf(""), 6, 0.0 },
        { std::numeric_limits<float>::infinity(), 6, largest },
        { -std::numeric_limits<float>::infinity(), 3, -largest },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " to " << c.decimals << " decimals");
        const double written = roundForFile(c.value, c.decimals);
        EXPECT_EQ(written, c.written);
        // No case may produce a negative zero, whichever way the input rounds.
        EXPECT_FALSE(std::signbit(written) && written == 0.0);
    }

    // The text forms: exponent below 1e-4, ".0" on integral values, no "-0.0".
    Annotation a = boxOnly({ 0.00005f, 0.5f, 0.00002f, 1.0f });
    // This coordinate rounds to zero at six decimals and must be written as "0.0", never as
    // "-0.0".
    a.contours = { { { -0.0000001f, 0.25f } } };
    const std::string text = annotationFileText(AnnotationList { a }, true);
    EXPECT_NE(text.find("\"x_c\": 5e-05,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"height\": 1.0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"x\": 0.0,"), std::string::npos) << text;
    EXPECT_EQ(text.find("-0.0"), std::string::npos) << text;
}

// Each case gives the text, whether parsing succeeds, and how many annotations result. `error`
// must be empty exactly when the read succeeds.
TEST(AnnotationFileReader, TableOfInputs)
{
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        size_t count;
    };
    // A `rect` or an element of the wrong JSON type becomes a default record. The two non-object
    // elements in "[5, \"x\"]" both give the same default annotation and collapse to one. A scalar
    // field of the wrong type, or a classes value that is not an array even in a later element,
    // fails the whole read and returns no annotations. Any text after the array fails. Equal boxes
    // with equal confidence sums collapse to one; different sums keep both.
    const Case cases[] = {
        { "empty array", "[]", true, 0 },
        { "one empty object", "[{}]", true, 1 },
        { "rect as a number", R"([{"rect": 5}])", true, 1 },
        { "element not an object", R"([5, "x"])", true, 1 },
        { "classes as an object in the second element",
            R"([{"rect": {"x_c": 0.1}}, {"rect": {"x_c": 0.2}, "classes": {}}])", false, 0 },
        { "same box twice with equal confidence sums",
            R"([{"rect": {"x_c": 0.5}, "classes": [{"name": "a", "conf": 0.5}]},
             {"rect": {"x_c": 0.5}, "classes": [{"name": "a", "conf": 0.25}, {"name": "b", "conf": 0.25}]}])",
            true, 1 },
        { "same box twice with different sums",
            R"([{"rect": {"x_c": 0.5}, "classes": [{"conf": 0.4}]}, {"rect": {"x_c": 0.5}, "classes": [{"conf": 0.7}]}])",
            true, 2 },
        { "CR LF line ends", "[\r\n {\r\n  \"id\": 3\r\n }\r\n]\r\n", true, 1 },
        { "trailing garbage", "[{}] x", false, 0 },
        { "second value", "[] []", false, 0 },
        { "comment", "[] // no", false, 0 },
        { "top-level object", "{}", false, 0 },
        { "top-level number", "5", false, 0 },
        { "empty text", "", false, 0 },
        { "name as a number", R"([{"classes": [{"name": 5}]}])", false, 0 },
        { "conf as a string", R"([{"classes": [{"conf": "0.5"}]}])", false, 0 },
        { "id as a string", R"([{"id": "2"}])", false, 0 },
        { "id as null", R"([{"id": null}])", false, 0 },
        { "x_c as null", R"([{"rect": {"x_c": null}}])", false, 0 },
        { "keypoints as an object", R"([{"classes": [{"keypoints": {}}]}])", false, 0 },
        { "keypoint key as a number", R"([{"classes": [{"keypoints": [{"key": 1}]}]}])", false, 0 },
        { "contour not an array", R"([{"contours": [{"x": 1}]}])", false, 0 },
        { "contours as an object", R"([{"contours": {}}])", false, 0 },
        { "contour point as a string", R"([{"contours": [["p"]]}])", true, 1 },
        { "unknown keys", R"([{"colour": "red", "rect": {"depth": [1]}}])", true, 1 },
        { "number too large for a double", R"([{"rect": {"x_c": 1e999}}])", false, 0 },
        { "invalid UTF-8 in a name", "[{\"classes\": [{\"name\": \"\xff\"}]}]", false, 0 },
        { "truncated", R"([{"rect": {"x_c": 0.5)", false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnnotationFileRead read = parseAnnotationText(c.text);
        EXPECT_EQ(read.ok, c.ok) << read.error;
        EXPECT_EQ(read.annotations.size(), c.count);
        EXPECT_EQ(read.error.empty(), c.ok);
    }
}

TEST(AnnotationFileReader, FillsDefaultsNarrowsNumbersAndKeepsFirstNames)
{
    // Booleans read as 1 and 0. 1e300 narrows to the largest float. Id 2.7 becomes 2, and
    // out-of-range ids saturate at the int limits. A class or keypoint that is not an object
    // becomes a default entry with an empty name or key, which sorts first. A repeated class name
    // or keypoint key keeps its first occurrence. An empty point object reads as (0, 0), and an
    // empty contour is kept.
    const AnnotationFileRead read = parseAnnotationText(R"([
        {"rect": {"x_c": true, "y_c": false, "width": 1, "height": 1e300},
         "classes": [{"name": "b", "conf": 0.5,
                      "keypoints": [{"key": "k", "x": 0.1}, {"key": "k", "x": 0.9}, 7]},
                     {"name": "b", "conf": 0.9},
                     "not an object"],
         "id": 2.7,
         "contours": [[{"x": 0.5, "y": 0.25}, {}], []]},
        {"rect": {"x_c": 2}, "id": 1e12},
        {"rect": {"x_c": 3}, "id": -99999999999999999999}
    ])");
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.annotations.size(), 3u);
    const Annotation& a = read.annotations[0];
    EXPECT_EQ(a.rect, (BoundingBox { 1.0f, 0.0f, 1.0f, std::numeric_limits<float>::max() }));
    ASSERT_EQ(a.classes.size(), 2u);
    // The empty name of the default entry sorts before "b".
    EXPECT_EQ(a.classes[0].name, "") << "a class that is not an object is a default entry";
    EXPECT_EQ(a.classes[1].name, "b");
    EXPECT_EQ(a.classes[1].conf, 0.5f);
    ASSERT_EQ(a.classes[1].keypoints.size(), 2u);
    EXPECT_EQ(a.classes[1].keypoints[0].key, "");
    // The first "k" with x 0.1 wins over the later one with x 0.9.
    EXPECT_EQ(a.classes[1].keypoints[1].x, 0.1f);
    EXPECT_EQ(a.id, 2);
    ASSERT_EQ(a.contours.size(), 2u);
    EXPECT_EQ(a.contours[0], (Contour { { 0.5f, 0.25f }, { 0.0f, 0.0f } }));
    EXPECT_TRUE(a.contours[1].empty());
    EXPECT_EQ(read.annotations[1].id, std::numeric_limits<int>::max());
    EXPECT_EQ(read.annotations[2].id, std::numeric_limits<int>::min());
    // Masks are never filled from the file.
    EXPECT_TRUE(a.mask.empty());
}

TEST(AnnotationFileReader, MissingFileAndFailureMessage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("missing.anns.json");
    const AnnotationFileRead read = readAnnotationFile(path);
    EXPECT_FALSE(read.ok);
    EXPECT_TRUE(read.annotations.empty());
    EXPECT_FALSE(read.error.empty());
    // The message is a fixed line followed by the path on a second line.
    EXPECT_EQ(annotationFileFailureMessage(path), "Failed to parse annotations file:\n" + path);
}

TEST(AnnotationFileWriter, EmptyPathWritesNothing)
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    // The working directory is moved to the empty temporary directory, so a file written under a
    // path resolved from the empty string would show up there. The old directory is restored
    // before the listing is checked.
    QDir::setCurrent(dir.path());
    EXPECT_TRUE(writeAnnotationFile(QString(), AnnotationList { exampleAnnotation() }, true).ok);
    QDir::setCurrent(previous);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

TEST(AnnotationFileWriter, FailureIsReportedAndLeavesThePreviousFileWhole)
{
    QTemporaryDir dir;
    // A folder that does not exist: nothing can be written.
    const FileWriteResult missingFolder
        = writeAnnotationFile(dir.filePath("no/such/folder/a.anns.json"), AnnotationList { exampleAnnotation() }, true);
    EXPECT_FALSE(missingFolder.ok);
    EXPECT_FALSE(missingFolder.error.isEmpty());

    // A write that fails midway: the file size limit cuts the new text short.
    const QString path = dir.filePath("image.anns.json");
    // Seeds the target with known content so it can be checked after the failed write.
    ASSERT_TRUE(writeFileBytes(path, exampleText));
    AnnotationList many;
    // 2000 distinct `x_c` values keep every annotation, making the text far larger than the
    // 4096-byte limit set below.
    for (int i = 0; i < 2000; ++i) {
        Annotation a = exampleAnnotation();
        a.rect.x_c = static_cast<float>(i) / 2000.0f;
        many.insert(a);
    }
    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past `RLIMIT_FSIZE` raises `SIGXFSZ`, whose default action ends the process.
    // Ignoring the signal makes the write return an error instead.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, so the old limit can be set again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const FileWriteResult cut = writeAnnotationFile(path, many, true);
    // The limit and the signal handler are restored before any check runs.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(cut.ok);
    // The previous content must survive the cut-short write intact.
    EXPECT_EQ(fileBytes(path).toStdString(), exampleText) << "the old file is untouched";
    // `QDir::Hidden` is included so that a dot-prefixed temporary file would also be listed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { "image.anns.json" })
        << "no temporary file is left behind";
}
