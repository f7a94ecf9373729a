/*
 * Tests the carry command from its command line to the annotation files it writes.
 * parseCarryCommandLine turns arguments into a folder, FolderCarrySettings and model paths.
 * planFolderCarry turns a list of which frames already have annotation files into tracks, each a
 * key frame and the frames it is carried to. FolderCarry plans from the files on disk, runs the
 * tracks, and passes each frame's report and a running summary to a callback. The CarryFolder
 * fixture writes frames of a synthetic clip to a temporary folder and annotates chosen objects, so
 * carried boxes can be scored against the clip's true boxes. A later FolderCarry over the same
 * folder plans from what an earlier run wrote, which is how re-running and resuming are tested.
 */
#include "batch/BatchFixtures.h"
#include "support/SyntheticClip.h"

#include "annotation/ImageFiles.h"
#include "annotation/Outlines.h"
#include "batch/CarryCommand.h"
#include "batch/FolderCarry.h"
#include "inference/ModelLoading.h"
#include "tracking/CarrySegmentation.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <QFileInfo>
#include <QProcess>

#include <iostream>

namespace {

// Each case is either refused, with its expected message fragment, or accepted, with the settings
// it must produce; the folder is always "frames".
TEST(CarryCommandLine, ParsesItsOptionsAndRefusesWrongOnes)
{
    // to, untilLost and backward are the expected settings for an accepted line; they are ignored
    // when error is set.
    struct Case {
        QStringList arguments;
        QString error; // a part of the message; empty: accepted
        std::optional<int> to;
        bool untilLost;
        bool backward;
    };
    // "0" and "many" both get the same --to message, so zero counts as out of range and not only
    // non-numbers are refused; --to with --until-lost is refused as a pair, and so is one
    // segment-anything model without the other.
    const Case cases[] = {
        { { "frames" }, "", std::nullopt, false, false },
        { { "--to", "120", "frames" }, "", 120, false, false },
        { { "--until-lost", "--backward", "frames" }, "", std::nullopt, true, true },
        { { "--backward", "--to", "3", "frames" }, "", 3, false, true },
        { { "--to", "0", "frames" }, "--to needs a whole number from 1", std::nullopt, false, false },
        { { "--to", "many", "frames" }, "--to needs a whole number from 1", std::nullopt, false, false },
        { { "--to", "5", "--until-lost", "frames" }, "cannot be used together", std::nullopt, false, false },
        { {}, "no FRAMES_FOLDER given", std::nullopt, false, false },
        { { "a", "b" }, "give one FRAMES_FOLDER", std::nullopt, false, false },
        { { "--sam-encoder", "e.onnx", "frames" }, "go together", std::nullopt, false, false },
        { { "--fast", "frames" }, "Unknown option 'fast'", std::nullopt, false, false },
    };
    for (const Case& c : cases) {
        // The parser is given the whole argument list, so "lumitag carry" fills the place of the
        // program name in front of the case's own arguments.
        const CarryCommandLine line = parseCarryCommandLine(QStringList { "lumitag carry" } + c.arguments);
        // The joined arguments label each failure, so a broken case can be found in the output.
        const QString name = c.arguments.join(' ');
        if (!c.error.isEmpty()) {
            EXPECT_TRUE(line.error.contains(c.error)) << name.toStdString() << ": " << line.error.toStdString();
            // A refused line is checked only for its message; its other fields are not compared.
            continue;
        }
        EXPECT_EQ(line.error, QString()) << name.toStdString();
        EXPECT_EQ(line.folder, "frames");
        EXPECT_EQ(line.settings.toFrame, c.to) << name.toStdString();
        EXPECT_EQ(line.settings.untilLost, c.untilLost) << name.toStdString();
        EXPECT_EQ(line.settings.backward, c.backward) << name.toStdString();
    }
    // Model paths and --no-contours have no column in Case, so they are checked on one line of
    // their own.
    const CarryCommandLine models = parseCarryCommandLine(
        { "lumitag carry", "--sam-encoder", "e.onnx", "--sam-decoder", "d.onnx", "--no-contours", "frames" });
    EXPECT_EQ(models.error, QString());
    EXPECT_EQ(models.encoderPath, "e.onnx");
    EXPECT_EQ(models.decoderPath, "d.onnx");
    EXPECT_FALSE(models.settings.withContours);
    // --help is recognised even though the line names no folder.
    EXPECT_TRUE(parseCarryCommandLine({ "lumitag carry", "--help" }).help);
}

// Frames with annotation files (x) bound the tracks: each key frame goes up
// to the next one, or to frame N, forward or backward.
TEST(FolderCarryPlan, TracksRunFromEachKeyFrameToTheNext)
{
    // Builds the per-frame flags from a pattern: 'x' marks a frame that has an annotation file and
    // any other character one that does not, so "x.." gives true, false, false.
    const auto marks = [](const char* pattern) {
        QList<bool> list;
        for (const char* c = pattern; *c != '\0'; ++c)
            list.append(*c == 'x');
        return list;
    };
    // Renders tracks as "key:targets" joined by spaces, targets in order; a track with no targets
    // prints as "3:", and no tracks print as "".
    const auto describe = [](const QList<CarryTrack>& tracks) {
        QStringList parts;
        for (const CarryTrack& track : tracks) {
            QStringList targets;
            for (int target : track.targets)
                targets << QString::number(target);
            parts << QString("%1:%2").arg(track.keyFrame).arg(targets.join(','));
        }
        return parts.join(' ').toStdString();
    };
    struct Case {
        const char* frames;
        FolderCarrySettings settings;
        const char* tracks;
    };
    FolderCarrySettings backward;
    backward.backward = true;
    FolderCarrySettings toFour;
    toFour.toFrame = 4;
    FolderCarrySettings backToTwo;
    backToTwo.backward = true;
    backToTwo.toFrame = 2;
    // The results show toFrame counting from 1: toFour on "x....." stops at index 3 and gives
    // "0:1,2,3", and a key frame at index 3 gives an empty track. Going backward lists targets in
    // falling order. In "xx..." frame 0 gets an empty track because frame 1 is a key frame of its
    // own.
    const Case cases[] = {
        { "x....", {}, "0:1,2,3,4" },
        { "x..x..", {}, "0:1,2 3:4,5" },
        { "..x..x", backward, "2:1,0 5:4,3" },
        { "xx...", {}, "0: 1:2,3,4" },
        { "x.....", toFour, "0:1,2,3" },
        { "...x..", toFour, "3:" },
        { ".....x", backToTwo, "5:4,3,2,1" },
        { ".....", {}, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(planFolderCarry(marks(c.frames), c.settings)), c.tracks) << c.frames;
}

// The first frames of the test clip written as a frames folder.
class CarryFolder : public ::testing::Test {
protected:
    // Every test writes into dir_, so a folder that could not be made stops the test here.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // Writes frames 0 to count - 1 of the clip as JPEG at quality 95, under the names
    // clipFrameName gives, and returns their paths in frame order.
    QStringList writeFrames(int count)
    {
        QStringList frames;
        for (int index = 0; index < count; ++index) {
            const QString path = dir_.path() + "/" + clipFrameName("clip", index);
            EXPECT_TRUE(cv::imwrite(path.toStdString(), clip_.frame(index), { cv::IMWRITE_JPEG_QUALITY, 95 }));
            frames << path;
        }
        return frames;
    }

    // Writes the annotation file of one frame with the clip's true annotations, at that frame
    // index, for the listed object indices.
    void annotate(const QString& frame, int index, const std::vector<std::size_t>& objects)
    {
        AnnotationList list;
        for (std::size_t k : objects)
            list.insert(clip_.annotation(k, index));
        ASSERT_TRUE(writeAnnotationFile(annotationFilePath(frame), list, true));
    }

    // A read that fails is reported, and whatever the read returned is still handed back.
    AnnotationList annotationsOf(const QString& frame)
    {
        const AnnotationFileRead read = readAnnotationFile(annotationFilePath(frame));
        EXPECT_TRUE(read.ok) << frame.toStdString();
        return read.annotations;
    }

    // Members are set up in declaration order, so the clip exists before the temporary folder;
    // QTemporaryDir deletes its folder when the fixture is destroyed.
    SyntheticClip clip_ = carryTestClip();
    QTemporaryDir dir_ { scratchFolderTemplate() };
};

// Only frame 0 is a key frame, so there is one forward track of 45 targets (frames 1 to 45)
// carrying four objects.
TEST_F(CarryFolder, CarriesTheKeyFrameThroughTheFolderReportingTheObjectThatLeaves)
{
    const QStringList frames = writeFrames(46);
    annotate(frames[0], 0, { 0, 1, 2, 3 });

    std::vector<CarryFrameReport> reports;
    FolderCarry carry(frames, {});
    const FolderCarrySummary summary
        = carry.run({}, [&](const CarryFrameReport& report, const FolderCarrySummary&) { reports.push_back(report); });

    EXPECT_EQ(summary.keyFrames, 1);
    EXPECT_EQ(summary.carried, 45);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(summary.objectsLost, 1);
    // seen equal to total means every planned frame was visited.
    EXPECT_EQ(summary.seen, summary.total);
    // #4 is lost once, where it leaves the picture; the others go on with their ids.
    int lostAt = -1;
    // With one forward track from frame 0, report i belongs to frame i + 1; that index gives both
    // the expected frame name in the loss line and lostAt.
    for (std::size_t i = 0; i < reports.size(); ++i)
        for (const CarryLoss& loss : reports[i].lost) {
            EXPECT_EQ(loss.id, 4);
            EXPECT_EQ(carryLossLine(reports[i].image.imagePath, loss, reports[i].keyFrame),
                clipFrameName("clip", static_cast<int>(i) + 1)
                    + ": #4 (thing) lost: it left the picture (carried from clip_f000000.jpg)");
            lostAt = static_cast<int>(i) + 1;
        }
    // Object #4 is expected to leave somewhere from frame 34 to frame 40.
    EXPECT_GE(lostAt, 34);
    EXPECT_LE(lostAt, 40);

    double sum = 0.0;
    int scored = 0;
    // Frames before the loss hold all four objects and frames from it on hold three. An id is the
    // clip's object index plus one, so id 1 is scored against object 0.
    for (int index = 1; index < 46; ++index) {
        const AnnotationList list = annotationsOf(frames[index]);
        ASSERT_EQ(list.size(), index < lostAt ? 4u : 3u) << index;
        for (const Annotation& annotation : list) {
            ASSERT_GE(annotation.id, 1);
            EXPECT_EQ(annotation.classes.begin()->name, "thing");
            sum += boxIou(annotation.rect, clip_.relativeTruth(static_cast<std::size_t>(annotation.id - 1), index));
            ++scored;
        }
    }
    EXPECT_GE(sum / scored, 0.85);

    // A second run finds every frame annotated: nothing to write, nothing written over.
    QFile written(annotationFilePath(frames[10]));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray before = written.readAll();
    written.close();
    // Every frame now has an annotation file, so all 46 are key frames with empty tracks and
    // nothing is carried.
    FolderCarry again(frames, {});
    const FolderCarrySummary second = again.run({}, {});
    EXPECT_EQ(second.keyFrames, 46);
    EXPECT_EQ(second.carried, 0);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), before);
}

// Key frames 0 (objects 0 and 3) and 41 (object 0) give a track from frame 0 over targets 1 to 40.
TEST_F(CarryFolder, UntilLostEndsAtTheLossAndARunThatWasStoppedGoesOn)
{
    const QStringList frames = writeFrames(42);
    annotate(frames[0], 0, { 0, 3 });
    annotate(frames[41], 41, { 0 });

    FolderCarrySettings untilLost;
    untilLost.untilLost = true;
    int lostAt = -1;
    FolderCarry carry(frames, untilLost);
    // The StoppedByLoss report names the frame where the loss ended the track; its index in frames
    // is lostAt.
    const FolderCarrySummary summary = carry.run({}, [&](const CarryFrameReport& report, const FolderCarrySummary&) {
        if (report.outcome == CarryFrameOutcome::StoppedByLoss)
            lostAt = static_cast<int>(frames.indexOf(report.image.imagePath));
    });
    ASSERT_GE(lostAt, 34);
    // Frames 1 to lostAt - 1 are carried and the rest of the 40 targets are not reached: lostAt 36
    // gives carried 35 and notReached 5.
    EXPECT_EQ(summary.carried, lostAt - 1);
    EXPECT_EQ(summary.notReached, 40 - (lostAt - 1));
    EXPECT_EQ(summary.seen, summary.total);
    // Files exist only before the loss frame; the loss frame itself gets none.
    for (int index = 1; index < 41; ++index)
        EXPECT_EQ(QFileInfo::exists(annotationFilePath(frames[index])), index < lostAt) << index;

    // Stopped after two frames, then started again: it goes on from the last frame written.
    for (int index = 1; index < 41; ++index)
        QFile::remove(annotationFilePath(frames[index]));
    int asked = 0;
    FolderCarry stopped(frames, {});
    // The stop check answers false twice and true on its third call, so two frames, 1 and 2, are
    // carried before the run stops.
    const FolderCarrySummary first = stopped.run([&] { return ++asked > 2; }, {});
    EXPECT_TRUE(first.interrupted);
    EXPECT_EQ(first.carried, 2);
    FolderCarry resumed(frames, {});
    // Frames 1 and 2 now have files and become key frames: tracks 0 and 1 have no targets and
    // track 2 runs from frame 3 to frame 40, 38 frames.
    ASSERT_EQ(resumed.tracks().size(), 4); // frames 0, 1, 2 and 41
    EXPECT_EQ(resumed.tracks()[2].targets.size(), 38u);
    const FolderCarrySummary second = resumed.run({}, {});
    EXPECT_EQ(second.carried, 38);
    // Frame 40 keeps only object 0, id 1; object 3 was not carried to it.
    const AnnotationList last = annotationsOf(frames[40]);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last.begin()->id, 1);
    EXPECT_GE(boxIou(last.begin()->rect, clip_.relativeTruth(0, 40)), 0.85);
}

// Frame 0's annotation file holds cut-off JSON, so its track over frames 1 and 2 fails; the track
// from frame 3 still carries frames 4 and 5.
TEST_F(CarryFolder, AKeyFrameThatCannotBeReadFailsItsTrackAndTheRunGoesOn)
{
    const QStringList frames = writeFrames(6);
    QFile broken(annotationFilePath(frames[0]));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("[{");
    broken.close();
    annotate(frames[3], 3, { 0 });

    std::vector<CarryFrameReport> failures;
    FolderCarry carry(frames, {});
    const FolderCarrySummary summary = carry.run({}, [&](const CarryFrameReport& report, const FolderCarrySummary&) {
        if (report.outcome == CarryFrameOutcome::Failed)
            failures.push_back(report);
    });
    // The failure is reported once, on the key frame, not once per target, and no file is written
    // for its targets.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].image.imagePath, frames[0]);
    EXPECT_TRUE(failures[0].image.message.startsWith("cannot read its annotation file"))
        << failures[0].image.message.toStdString();
    EXPECT_EQ(summary.failed, 1);
    EXPECT_EQ(summary.carried, 2);
    EXPECT_EQ(summary.seen, summary.total);
    EXPECT_FALSE(QFileInfo::exists(annotationFilePath(frames[1])));
    EXPECT_TRUE(QFileInfo::exists(annotationFilePath(frames[5])));
}

// With the fixture segment-anything pair, each frame carried to gets its
// outline from the decoder, prompted with the carried box.
TEST_F(CarryFolder, RemakesOutlinesWithTheSegmentAnythingModels)
{
    // The third constructor argument is called for each frame carried to: it encodes the frame and
    // returns a segmenter built from the decoder and that embedding.
    const QStringList frames = writeFrames(4);
    annotate(frames[0], 0, { 0 });
    SamEncoder encoder;
    SamDecoder decoder;
    const Result<bool> loaded
        = loadSegmentationModelPair(encoder, decoder, BatchFolder::encoder(), BatchFolder::decoder());
    ASSERT_TRUE(loaded.ok()) << loaded.error().toStdString();
    // The embedding is kept outside the lambda so it outlives each call.
    ImageEmbedding embedding;
    int encoded = 0;
    FolderCarry carry(frames, {}, [&](const cv::Mat& frame) {
        embedding = encoder.encode(frame);
        ++encoded;
        return samCarrySegmenter(decoder, embedding, frame.size());
    });
    const FolderCarrySummary summary = carry.run({}, {});
    EXPECT_EQ(summary.carried, 3);
    // The encoder ran once per carried frame and never for the key frame.
    EXPECT_EQ(encoded, 3);
    for (int index = 1; index < 4; ++index) {
        const AnnotationList list = annotationsOf(frames[index]);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_FALSE(list.begin()->contours.empty()) << index;
        // The stored box is the bounding box of the stored outline, to an IoU of at least 0.99.
        EXPECT_GE(boxIou(list.begin()->rect, contoursBoundingBox(list.begin()->contours)), 0.99) << index;
    }
}

} // namespace

// The whole way a clip takes: the test clip written as a video, its frames
// extracted by `lumitag frames`, three objects annotated on the first frame
// and carried through a hundred frames. The carried boxes stay on their
// objects (scored against the clip's true boxes) and keep their ids through
// the crossing.
TEST_F(CarryFolder, AClipExtractedByTheFramesCommandIsCarriedAHundredFrames)
{
    // Writes frames 0 to 100 as an MJPG AVI at 25 frames per second; the writer's scope closes the
    // file before another process reads it.
    const QString video = dir_.path() + "/clip.avi";
    {
        cv::VideoWriter writer(
            video.toStdString(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0, clip_.size(), true);
        ASSERT_TRUE(writer.isOpened());
        writer.set(cv::VIDEOWRITER_PROP_QUALITY, 95);
        for (int index = 0; index <= 100; ++index)
            writer.write(clip_.frame(index));
    }
    const QString out = dir_.path() + "/frames";
    QProcess frames;
    // Runs the built program's frames command on the video and allows it up to 120 seconds.
    frames.start(QStringLiteral(LUMITAG_EXECUTABLE), { "frames", video, "--out", out });
    ASSERT_TRUE(frames.waitForFinished(120000));
    ASSERT_EQ(frames.exitCode(), 0) << frames.readAllStandardError().toStdString();

    QStringList paths;
    // The extracted frames must carry the names clipFrameName gives, or the paths below would not
    // match.
    for (int index = 0; index <= 100; ++index) {
        paths << out + "/" + clipFrameName("clip", index);
        ASSERT_TRUE(QFileInfo(paths.back()).isFile()) << paths.back().toStdString();
    }
    annotate(paths[0], 0, { 0, 1, 2 });

    FolderCarry carry(paths, {});
    const FolderCarrySummary summary = carry.run({}, {});
    EXPECT_EQ(summary.carried, 100);
    EXPECT_EQ(summary.objectsLost, 0);

    double sum = 0.0;
    int scored = 0;
    int swaps = 0;
    for (int index = 1; index <= 100; ++index) {
        const AnnotationList list = annotationsOf(paths[index]);
        ASSERT_EQ(list.size(), 3u) << index;
        for (const Annotation& annotation : list) {
            ASSERT_GE(annotation.id, 1);
            ASSERT_LE(annotation.id, 3);
            const double own
                = boxIou(annotation.rect, clip_.relativeTruth(static_cast<std::size_t>(annotation.id - 1), index));
            // A box that overlaps another object's true box more than its own counts as a swap,
            // meaning the ids changed hands through the crossing.
            for (std::size_t k = 0; k < 3; ++k) {
                if (static_cast<int>(k) + 1 != annotation.id
                    && boxIou(annotation.rect, clip_.relativeTruth(k, index)) > own)
                    ++swaps;
            }
            sum += own;
            ++scored;
        }
    }
    const double meanIou = sum / scored;
    std::cout << "frames extracted by lumitag frames, carried 100 frames: mean IoU " << meanIou << "\n";
    // The mean IoU is also saved as a property of the test in the test report.
    testing::Test::RecordProperty("mean_iou", std::to_string(meanIou));
    EXPECT_GE(meanIou, 0.85);
    EXPECT_EQ(swaps, 0);
}
