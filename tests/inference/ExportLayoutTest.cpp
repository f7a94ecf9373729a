// The layout choice over output shapes, and the metadata that exporters
// write into their model files.
#include "inference/DetectorLayout.h"
#include "inference/ExportMetadata.h"
#include "inference/PostProcess.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

using F = TensorElementType;

// Builds one model output for the tables below from its name, its shape and its element type,
// which is 32-bit float unless a case says otherwise.
DetectorOutput out(const std::string& name, TensorShape shape, TensorElementType type = F::Float)
{
    return { name, std::move(shape), type };
}

} // namespace

// Each row gives a query's outputs, class and keypoint counts and metadata, together with either
// the decoding expected or a piece of the refusal message. The cases are grouped as accepted
// layouts, near misses, RT-DETR, oriented boxes, task checks, half precision and YOLOv5
// segmentation.
TEST(DetectorLayoutChoice, AcceptsTheExportersLayoutsAndRefusesNearMisses)
{
    struct Case {
        const char* what;
        std::vector<DetectorOutput> outputs;
        // Class count put in the query; the value widths below are worked from it, e.g. 84 = 4 box
        // values + 80 class scores.
        std::size_t classes;
        std::size_t keypoints;
        // Whether the query says the model came with the exporter's metadata.
        bool fromExporter;
        DetectorDecoding decoding; // None: refused
        // Values per keypoint the accepted layout should report; this is only compared when the
        // case expects keypoints.
        int keypointValues;
        // Expected mask coefficient count; 0 also means the layout must name no prototype output.
        std::int64_t prototypes;
        std::string violation; // a part of the message
        // What the exporter's metadata says beyond "task" being there.
        std::string task = "";
        DescribedModel described = DescribedModel::Unknown;
        // nullopt means the metadata says nothing about end2end, which is different from saying
        // False.
        std::optional<bool> endToEnd = std::nullopt;
    };
    // Rows with objectness plus masks: 117 = 4 box + 1 objectness + 80 classes + 32 coefficients,
    // and 1 x 32 x 160 x 160 prototypes as the second output. With 81 classes the width would have
    // to be 118, which is the refusal case at the end of the table.
    const std::vector<DetectorOutput> v5Segment { out("output0", { 1, 25200, 117 }),
        out("output1", { 1, 32, 160, 160 }) };
    using D = DetectorDecoding;
    using M = DescribedModel;
    // Candidates along the last axis with masks: 116 = 4 + 80 classes + 32 coefficients, with the
    // prototypes as the second output.
    const std::vector<DetectorOutput> protos { out("output0", { 1, 116, 8400 }), out("output1", { 1, 32, 160, 160 }) };
    // Widths traced from the counts. Pose 56 = 4 + 1 class + 17 x 3 and 39 = 4 + 1 + 17 x 2. Final
    // rows 6 = box, score, class, so 57 = 6 + 17 x 3 and 38 = 6 + 32. Rows with objectness 85 = 5
    // + 80, and RT-DETR 84 = 4 + 80. With one class, 300 x 6 also fits 5 + 1; with two classes,
    // RT-DETR's 4 + 2 equals final rows' 6. That is why metadata or values must tell those apart.
    const Case cases[] = {
        { "80-class detection", { out("output0", { 1, 84, 8400 }) }, 80, 0, true, DetectorDecoding::Transposed, 3, 0,
            "" },
        { "without metadata", { out("output0", { 1, 84, 8400 }) }, 80, 0, false, DetectorDecoding::Transposed, 3, 0,
            "" },
        { "candidates dynamic", { out("output0", { 1, 84, -1 }) }, 80, 0, false, DetectorDecoding::Transposed, 3, 0,
            "" },
        { "pose, triples", { out("output0", { 1, 56, 8400 }) }, 1, 17, true, DetectorDecoding::Transposed, 3, 0, "" },
        { "pose, pairs", { out("output0", { 1, 39, 8400 }) }, 1, 17, true, DetectorDecoding::Transposed, 2, 0, "" },
        { "segmentation", protos, 80, 0, true, DetectorDecoding::Transposed, 3, 32, "" },
        { "segmentation, half-precision prototypes",
            { out("output0", { 1, 116, 8400 }), out("output1", { 1, 32, 160, 160 }, F::Float16) }, 80, 0, true,
            DetectorDecoding::Transposed, 3, 32, "" },
        { "final rows", { out("output0", { 1, 300, 6 }) }, 80, 0, true, DetectorDecoding::NmsFree, 3, 0, "" },
        { "final rows, any name, no metadata", { out("dets", { 1, 300, 6 }) }, 80, 0, false, DetectorDecoding::NmsFree,
            3, 0, "" },
        { "final pose rows", { out("output0", { 1, 300, 57 }) }, 1, 17, true, DetectorDecoding::NmsFree, 3, 0, "" },
        { "final rows with masks", { out("output0", { 1, 300, 38 }), out("output1", { 1, 32, 160, 160 }) }, 80, 0, true,
            DetectorDecoding::NmsFree, 3, 32, "" },
        { "rows with objectness", { out("output0", { 1, 25200, 85 }) }, 80, 0, false, DetectorDecoding::Standard, 3, 0,
            "" },
        { "one class of final rows without metadata reads as rows with objectness", { out("output0", { 1, 300, 6 }) },
            1, 0, false, DetectorDecoding::Standard, 3, 0, "" },
        // Near misses.
        { "one class too few", { out("output0", { 1, 84, 8400 }) }, 79, 0, true, DetectorDecoding::None, 3, 0,
            "The detector's outputs (\"output0\" 1 x 84 x 8400) fit none of the layouts it reads." },
        { "one class too many", { out("output0", { 1, 84, 8400 }) }, 81, 0, false, DetectorDecoding::None, 3, 0,
            "fit none of the layouts it reads. The layouts read, for 81 classes and 0 keypoints, are:" },
        { "transposed rows with objectness", { out("output0", { 1, 85, 25200 }) }, 80, 0, false, DetectorDecoding::None,
            3, 0, "\"output0\" 1 x 85 x 25200" },
        { "pose model, keypoints not named", { out("output0", { 1, 56, 8400 }) }, 1, 0, false, DetectorDecoding::None,
            3, 0, "fit none" },
        { "segmentation without prototypes", { out("output0", { 1, 116, 8400 }) }, 80, 0, true, DetectorDecoding::None,
            3, 0, "fit none" },
        { "two outputs", { out("output0", { 1, 3, 7 }), out("o1", { 1, 1 }) }, 2, 0, false, DetectorDecoding::None, 3,
            0, "(\"output0\" 1 x 3 x 7, \"o1\" 1 x 1) fit none" },
        { "integer output", { out("output0", { 1, 84, 8400 }, F::Other) }, 80, 0, false, DetectorDecoding::None, 3, 0,
            "must hold 32-bit floats" },
        { "final rows one value too long", { out("output0", { 1, 300, 7 }) }, 80, 0, true, DetectorDecoding::None, 3, 0,
            "need 85" },
        { "prototypes of three dimensions", { out("output0", { 1, 116, 8400 }), out("output1", { 32, 160, 160 }) }, 80,
            0, true, DetectorDecoding::None, 3, 0, "fit none" },
        { "prototypes of integers", { out("output0", { 1, 116, 8400 }), out("output1", { 1, 32, 160, 160 }, F::Other) },
            80, 0, true, DetectorDecoding::None, 3, 0, "prototypes must hold 32-bit or half-precision floats" },
        { "no outputs", {}, 1, 0, false, DetectorDecoding::None, 3, 0, "(no outputs)" },
        // RT-DETR: normalised centre and size and class scores, told from
        // final rows of the same shape by the metadata, else by the values.
        { "RT-DETR, 80 classes", { out("output0", { 1, 300, 84 }) }, 80, 0, true, D::RtDetr, 3, 0, "", "detect",
            M::RtDetr },
        { "RT-DETR by the exporter's detect task alone", { out("output0", { 1, 300, 84 }) }, 80, 0, true, D::RtDetr, 3,
            0, "", "detect" },
        { "RT-DETR, two classes, named so", { out("output0", { 1, 300, 6 }) }, 2, 0, true, D::RtDetr, 3, 0, "",
            "detect", M::RtDetr },
        { "two classes of final rows, named a YOLO model", { out("output0", { 1, 300, 6 }) }, 2, 0, true, D::NmsFree, 3,
            0, "", "detect", M::Yolo },
        { "two classes of final rows, end2end", { out("output0", { 1, 300, 6 }) }, 2, 0, true, D::NmsFree, 3, 0, "",
            "detect", M::Unknown, true },
        { "two classes, nothing tells", { out("output0", { 1, 300, 6 }) }, 2, 0, true, D::FinalRowsOrRtDetr, 3, 0, "",
            "detect" },
        { "two classes, no metadata", { out("output0", { 1, 300, 6 }) }, 2, 0, false, D::FinalRowsOrRtDetr, 3, 0, "" },
        { "RT-DETR's shape without metadata", { out("output0", { 1, 300, 84 }) }, 80, 0, false, D::None, 3, 0,
            "need 85" },
        { "RT-DETR's shape, end2end", { out("output0", { 1, 300, 84 }) }, 80, 0, true, D::None, 3, 0, "need 85",
            "detect", M::Unknown, true },
        // Oriented boxes: refused whatever the shape.
        { "oriented boxes", { out("output0", { 1, 20, 8400 }) }, 15, 0, true, D::None, 3, 0,
            "oriented boxes are not read", "obb" },
        { "oriented boxes, final rows", { out("output0", { 1, 300, 7 }) }, 15, 0, true, D::None, 3, 0,
            "oriented boxes are not read", "obb" },
        { "oriented boxes, final rows, two classes", { out("output0", { 1, 300, 7 }) }, 2, 0, true, D::None, 3, 0,
            "oriented boxes are not read", "obb" },
        { "oriented boxes that fit a transposed layout", { out("output0", { 1, 20, 8400 }) }, 16, 0, true, D::None, 3,
            0, "oriented boxes are not read", "obb" },
        { "a classifier", { out("output0", { 1, 1000 }) }, 1000, 0, true, D::None, 3, 0, "only detectors are read",
            "classify" },
        // A task must have a layout of that task.
        { "segment task, detection outputs", { out("output0", { 1, 84, 8400 }) }, 80, 0, true, D::None, 3, 0,
            "says its task is \"segment\", but its outputs (\"output0\" 1 x 84 x 8400) are not what that task writes",
            "segment" },
        { "detect task, segmentation outputs", protos, 80, 0, true, D::None, 3, 0, "are not what that task writes",
            "detect" },
        { "pose task, final rows without keypoints", { out("output0", { 1, 300, 6 }) }, 80, 0, true, D::None, 3, 0,
            "are not what that task writes", "pose" },
        { "detect task, rows with objectness", { out("output0", { 1, 25200, 85 }) }, 80, 0, true, D::None, 3, 0,
            "are not what that task writes", "detect" },
        { "segment task, segmentation", protos, 80, 0, true, D::Transposed, 3, 32, "", "segment" },
        { "pose task, final pose rows", { out("output0", { 1, 300, 57 }) }, 1, 17, true, D::NmsFree, 3, 0, "", "pose" },
        // Half precision throughout.
        { "half-precision detection", { out("output0", { 1, 84, 8400 }, F::Float16) }, 80, 0, true, D::Transposed, 3, 0,
            "", "detect" },
        { "half-precision RT-DETR", { out("output0", { 1, 300, 84 }, F::Float16) }, 80, 0, true, D::RtDetr, 3, 0, "",
            "detect", M::RtDetr },
        { "YOLOv5 detection in half precision", { out("output0", { 1, 25200, 85 }, F::Float16) }, 80, 0, false,
            D::Standard, 3, 0, "" },
        // YOLOv5 segmentation as exported: the prototypes are the second
        // output, whatever its name.
        { "YOLOv5 segmentation", v5Segment, 80, 0, false, D::StandardWithMasks, 3, 32, "" },
        { "YOLOv5 segmentation, half-precision prototypes",
            { out("output0", { 1, 25200, 117 }), out("output1", { 1, 32, 160, 160 }, F::Float16) }, 80, 0, false,
            D::StandardWithMasks, 3, 32, "" },
        { "YOLOv5 segmentation, prototypes renamed",
            { out("output0", { 1, 25200, 117 }), out("proto_masks", { 1, 32, 160, 160 }) }, 80, 0, false,
            D::StandardWithMasks, 3, 32, "" },
        { "YOLOv5 segmentation, one class too many", v5Segment, 81, 0, false, D::None, 3, 0, "need 118" },
    };
    // Every case fills a fresh query, so no field carries over from an earlier row.
    for (const Case& c : cases) {
        // Labels any failure inside this iteration with the case's description.
        SCOPED_TRACE(c.what);
        DetectorLayoutQuery query;
        query.outputs = c.outputs;
        query.classCount = c.classes;
        query.keypointCount = c.keypoints;
        query.fromExporter = c.fromExporter;
        query.task = c.task;
        query.described = c.described;
        query.endToEnd = c.endToEnd;
        // The choice holds either a layout or a violation message, and the branches below check
        // that exactly one of them is filled.
        const DetectorLayoutChoice choice = chooseDetectorLayout(query);
        // Refused cases check a substring of the message, not the whole text.
        if (c.decoding == DetectorDecoding::None) {
            EXPECT_NE(choice.violation.find(c.violation), std::string::npos) << choice.violation;
            // Checked on its own because an empty expected substring is found at position 0, so
            // the find check alone would pass even when nothing was refused.
            EXPECT_FALSE(choice.violation.empty());
            continue;
        }
        // An accepted layout must carry an empty violation, not just a message the test ignores.
        EXPECT_EQ(choice.violation, "");
        EXPECT_EQ(choice.layout.decoding, c.decoding);
        // The layout stores the keypoint count as a signed 64-bit value, hence the cast of the
        // case's size_t.
        EXPECT_EQ(choice.layout.keypointCount, static_cast<std::int64_t>(c.keypoints));
        if (c.keypoints > 0) {
            EXPECT_EQ(choice.layout.keypointValues, c.keypointValues);
        }
        // Zero for every layout without masks.
        EXPECT_EQ(choice.layout.prototypeCount, c.prototypes);
        // Every masked case here has its prototypes as the second output (index 1); -1 marks that
        // no output holds prototypes.
        EXPECT_EQ(choice.layout.prototypeOutput, c.prototypes > 0 ? 1 : -1);
        // The exporters' layouts are letterboxed, except RT-DETR, which is stretched;
        // rows that may be either are letterboxed until their values tell.
        const bool exporters = c.decoding == DetectorDecoding::Transposed || c.decoding == DetectorDecoding::NmsFree
            || c.decoding == DetectorDecoding::FinalRowsOrRtDetr;
        // Standard, StandardWithMasks and RtDetr are expected to be stretched, so letterbox must
        // be false for them.
        EXPECT_EQ(choice.layout.letterbox, exporters);
        // Every accepted layout must come with a description, whatever the decoding.
        EXPECT_FALSE(choice.layout.description.empty());
    }
}

// With 3 classes and no keypoints, a 1 x 84 x 8400 output fits nothing (84 is not 4 + 3). The
// refusal must then list each layout it reads, written out with this query's counts.
TEST(DetectorLayoutChoice, RefusalNamesEveryLayoutItReads)
{
    DetectorLayoutQuery query;
    query.outputs = { out("output0", { 1, 84, 8400 }) };
    // Only the outputs and the counts are set; the metadata fields keep the query's defaults.
    query.classCount = 3;
    query.keypointCount = 0;
    const std::string message = chooseDetectorLayout(query).violation;
    // The counts appear in the message, e.g. "4 + 3" and "5 + 3" for the class scores and "3 x 0"
    // for the absent keypoints.
    for (const char* part : { "1 x (4 + 3 [+ 3 or 2 x 0] [+ mask coefficients]) x candidates",
             "1 x rows x (6 [+ 3 x 0] [+ mask coefficients])", "1 x rows x (5 + 3 [+ 3 x 0] [+ mask coefficients])",
             "\"detections\" rows x (6 + 3 x keypoints)", "anchor grids", "1 x queries x (4 + 3)",
             "Oriented-box models are not read." })
        EXPECT_NE(message.find(part), std::string::npos) << part << "\n" << message;
}

// The names parser returns the class names ordered by id, or nullopt when the text is not a valid
// dict literal.
TEST(ExportMetadata, ReadsNamesDictsAndLists)
{
    struct Case {
        const char* text;
        // nullopt means the whole text is rejected, not that the list is empty.
        std::optional<std::vector<std::string>> names;
    };
    using Names = std::vector<std::string>;
    const Case cases[] = {
        { "{0: 'person', 1: 'bicycle'}", Names { "person", "bicycle" } },
        { "{}", Names {} },
        { "  {0:'a',1:\"b\",}  ", Names { "a", "b" } },
        { R"({0: "it's", 1: 'say "hi"', 2: 'a, b: c', 3: 'back\\slash', 4: 'it\'s'})",
            Names { "it's", "say \"hi\"", "a, b: c", "back\\slash", "it's" } },
        // Python writes non-ASCII characters as they are; escapes also come through.
        { "{0: 'caf\xc3\xa9', 1: '\xe4\xba\xba', 2: 'caf\\xe9', 3: '\\u4eba', 4: '\\U0001F600'}",
            Names { "caf\xc3\xa9", "\xe4\xba\xba", "caf\xc3\xa9", "\xe4\xba\xba", "\xf0\x9f\x98\x80" } },
        // Ids out of order or missing: the gaps are named by their number.
        { "{2: 'c', 0: 'a'}", Names { "a", "1", "c" } },
        // Malformed.
        { "", std::nullopt },
        { "{0: 'person'", std::nullopt },
        { "{0: person}", std::nullopt },
        { "{'a': 'b'}", std::nullopt },
        { "{-1: 'a'}", std::nullopt },
        { "{100001: 'a'}", std::nullopt },
        { "{0: 'a' 1: 'b'}", std::nullopt },
        { "{0: 'a'} x", std::nullopt },
        { "{0: 'unterminated}", std::nullopt },
        { "{0: 'bad \\x4'}", std::nullopt },
        { "['person']", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Compares optionals, so a rejection and an empty dict ("{}") are told apart.
        EXPECT_EQ(parseNamesDict(c.text), c.names);
    }

    // The names key also comes as a list literal; dicts read as above.
    const Case literals[] = {
        { "['person', 'car']", Names { "person", "car" } },
        { " [ 'a' , \"it's\", ] ", Names { "a", "it's" } },
        { "[]", Names {} },
        { "['caf\\xe9', '\xe4\xba\xba']", Names { "caf\xc3\xa9", "\xe4\xba\xba" } },
        { "{1: 'b', 0: 'a'}", Names { "a", "b" } },
        { "['person'", std::nullopt },
        { "['a' 'b']", std::nullopt },
        { "[0, 1]", std::nullopt },
        { "['a'] x", std::nullopt },
        { "('a', 'b')", std::nullopt },
    };
    // The literal parser accepts both a list and a dict; tuples, missing commas, non-string
    // elements and trailing text are rejected.
    for (const Case& c : literals) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseNamesLiteral(c.text), c.names);
    }
    // Integer lists must be in brackets and comma-separated; "[]" gives an empty vector rather
    // than nullopt.
    EXPECT_EQ(parseIntegerList("[17, 3]"), (std::vector<long long> { 17, 3 }));
    EXPECT_EQ(parseIntegerList("[]"), std::vector<long long> {});
    // Elements without a comma between them are rejected instead of being read as one number.
    EXPECT_EQ(parseIntegerList("[17 3]"), std::nullopt);
    // Parentheses are refused like in the names literals.
    EXPECT_EQ(parseIntegerList("(17, 3)"), std::nullopt);
}

// Each metadata key is parsed on its own. A malformed key leaves its own fields at zero or unset
// and adds its name to problems, while the other keys are still read.
TEST(ExportMetadata, EachKeyIsReadOnItsOwn)
{
    struct Case {
        const char* what;
        std::map<std::string, std::string> metadata;
        bool names;
        // The imgsz list is read height first: "[480, 640]" gives width 640 and height 480.
        int keypoints, values, width, height;
        std::vector<std::string> problems;
    };
    // Rejected values: "[17]" for kpt_shape (one element), "[0, 640]" for imgsz (a zero side),
    // "[17, 4]" (only 2 or 3 values per keypoint), and any end2end other than True or False.
    // "names" accepts a list literal as well as a dict.
    const Case cases[] = {
        { "nothing", {}, false, 0, 0, 0, 0, {} },
        { "a pose export",
            { { "names", "{0: 'person'}" }, { "kpt_shape", "[17, 3]" }, { "imgsz", "[480, 640]" }, { "task", "pose" } },
            true, 17, 3, 640, 480, {} },
        { "pairs", { { "kpt_shape", "[5, 2]" } }, false, 5, 2, 0, 0, {} },
        { "malformed values", { { "names", "{0: 'person'" }, { "kpt_shape", "[17]" }, { "imgsz", "[0, 640]" } }, false,
            0, 0, 0, 0, { "names", "kpt_shape", "imgsz" } },
        { "four values a keypoint", { { "kpt_shape", "[17, 4]" } }, false, 0, 0, 0, 0, { "kpt_shape" } },
        { "names as a list", { { "names", "['person', 'car']" } }, true, 0, 0, 0, 0, {} },
        { "end2end neither True nor False", { { "end2end", "yes" } }, false, 0, 0, 0, 0, { "end2end" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ExportMetadata read = readExportMetadata(c.metadata);
        EXPECT_EQ(read.names.has_value(), c.names);
        EXPECT_EQ(read.keypointCount, c.keypoints);
        EXPECT_EQ(read.keypointValues, c.values);
        EXPECT_EQ(read.imageWidth, c.width);
        EXPECT_EQ(read.imageHeight, c.height);
        // The expected problems are in the order names, kpt_shape, imgsz, not in the map's
        // alphabetical order, so the keys are reported in the order they are read.
        EXPECT_EQ(read.problems, c.problems);
    }
}

// The family is read from the description text alone, and end2end is read from its literal True or
// False.
TEST(ExportMetadata, DescriptionAndEndToEndTellTheModelFamily)
{
    const ExportMetadata rtDetr
        = readExportMetadata({ { "description", "Ultralytics rtdetr-l model trained on coco.yaml" },
            { "names", "['cat', 'dog']" }, { "end2end", "False" } });
    // "rtdetr" written without a hyphen counts as RT-DETR just as "RT-DETR" does.
    EXPECT_EQ(describedModel(rtDetr.description), DescribedModel::RtDetr);
    EXPECT_EQ(rtDetr.names, (std::vector<std::string> { "cat", "dog" }));
    EXPECT_EQ(rtDetr.endToEnd, false);
    EXPECT_EQ(readExportMetadata({ { "end2end", "True" } }).endToEnd, true);
    // A missing end2end key gives nullopt, not false.
    EXPECT_EQ(readExportMetadata({}).endToEnd, std::nullopt);
    struct Case {
        const char* description;
        DescribedModel model;
    };
    // Upper- and lower-case family names both count; a description naming neither family gives
    // Unknown.
    const Case cases[] = {
        { "Ultralytics YOLOv10n model trained on coco.yaml", DescribedModel::Yolo },
        { "RT-DETR-R50 from a paddle export", DescribedModel::RtDetr },
        { "yolo11n-pose", DescribedModel::Yolo },
        { "Lumitag test model", DescribedModel::Unknown },
        { "", DescribedModel::Unknown },
    };
    for (const Case& c : cases)
        EXPECT_EQ(describedModel(c.description), c.model) << c.description;
}

// Boxes without an area in the image are dropped on arrival, whatever the
// decoder; boxes partly inside stay (suppression clips them later).
TEST(CandidateCollector, DropsBoxesWithoutAnAreaInTheImage)
{
    // Boxes are centre and size as fractions of the image. A box is kept only when its overlap
    // with the unit square has positive area. For example, x_c 1.1 and width 0.2 puts the left
    // edge at 1.0, which only touches the edge, while 1.05 puts it at 0.95, inside. The corner box
    // spans -0.1..0.1 and is kept.
    struct Case {
        BoundingBox box;
        bool kept;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        { { 0.5f, 0.5f, 0.2f, 0.2f }, true },
        { { 0.0f, 0.0f, 0.2f, 0.2f }, true }, // a corner inside
        { { 1.05f, 0.5f, 0.2f, 0.2f }, true }, // partly right of the image
        { { 0.5f, 0.5f, 3.0f, 3.0f }, true }, // covers it
        { { 0.5f, 0.5f, 0.0f, 0.2f }, false },
        { { 0.5f, 0.5f, 0.2f, 0.0f }, false },
        { { 0.5f, 0.5f, -0.2f, 0.2f }, false },
        { { 0.5f, 0.5f, 0.2f, -0.1f }, false },
        { { 1.1f, 0.5f, 0.2f, 0.2f }, false }, // touches the right edge only
        { { 1.5f, 0.5f, 0.2f, 0.2f }, false },
        { { -0.5f, 0.5f, 0.2f, 0.2f }, false },
        { { 0.5f, -0.2f, 0.2f, 0.2f }, false },
        { { 0.5f, 1.3f, 0.2f, 0.2f }, false },
        { { 0.5f, 0.5f, inf, 0.2f }, false },
    };
    // Each box is checked twice: by the predicate directly, and through a collector, so the
    // collector's add must drop exactly the boxes the predicate rejects.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.box.x_c << " " << c.box.y_c << " " << c.box.width << " " << c.box.height);
        EXPECT_EQ(hasAreaInImage(c.box), c.kept);
        // A default collector, given one candidate, must keep it when its box has area in the
        // image.
        CandidateCollector collector;
        Annotation a;
        a.rect = c.box;
        // A confidence of 0.9 keeps the score from being the reason a box is dropped.
        a.classes.insert(ClassEntry { "c", 0.9f, {} });
        collector.add(a);
        // take() hands back the kept candidates; here there are either one or none.
        EXPECT_EQ(collector.take().size(), c.kept ? 1u : 0u);
    }
}

TEST(CandidateCollector, KeepsTheBestInArrivalOrder)
{
    // The confidence doubles as x_c, so each candidate lies inside the image and differs from the
    // others by position as well as score.
    const auto candidate = [](float conf) {
        Annotation a;
        a.classes.insert(ClassEntry { "c", conf, {} });
        a.rect = { conf, 0.5f, 0.1f, 0.1f };
        return a;
    };
    // Reads each candidate's first class confidence in the order take() returns them.
    const auto confidences = [](const std::vector<Annotation>& list) {
        std::vector<float> values;
        for (const Annotation& a : list)
            values.push_back(a.classes.front().conf);
        return values;
    };
    // With a limit of 3, the best scores are 0.9, 0.8 and 0.7. They come back in arrival order,
    // 0.9, 0.7, 0.8, not sorted by score.
    CandidateCollector three(3);
    for (float c : { 0.1f, 0.9f, 0.5f, 0.7f, 0.5f, 0.2f, 0.8f })
        three.add(candidate(c));
    EXPECT_EQ(confidences(three.take()), (std::vector<float> { 0.9f, 0.7f, 0.8f }));

    // Ties at the limit go to the earlier candidates.
    CandidateCollector ties(2);
    // Limit 2: 0.6 is kept, and of the three 0.5s only the first arrival is kept. The result in
    // arrival order is 0.5, 0.6.
    for (float c : { 0.5f, 0.6f, 0.5f, 0.5f })
        ties.add(candidate(c));
    EXPECT_EQ(confidences(ties.take()), (std::vector<float> { 0.5f, 0.6f }));

    // Many candidates: never more than twice the limit held, the best kept.
    CandidateCollector many(100);
    // 7919 shares no factor with 100000, so for i in 0..99999 the products modulo 100000 take each
    // value exactly once. The best 100 are therefore 99900/100000 and above. The largest product,
    // about 7.9e8, stays within int.
    for (int i = 0; i < 100000; ++i)
        many.add(candidate(static_cast<float>((i * 7919) % 100000) / 100000.0f));
    const auto kept = many.take();
    // The limit caps the result at exactly 100 out of 100000 candidates.
    ASSERT_EQ(kept.size(), 100u);
    for (const Annotation& a : kept)
        EXPECT_GE(a.classes.front().conf, 0.999f);
}
