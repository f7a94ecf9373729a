// Carrying in the window without a window: the range the dialog's text
// means, the landing on a frame that is not open, and the job that carries
// frame after frame, stops at a loss and at Esc.
#include "editor/CarryWork.h"

#include "annotation/AnnotationFile.h"
#include "annotation/ImageFiles.h"
#include "support/ScratchFolder.h"
#include "support/SyntheticClip.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>

namespace {

// The class name is the marker that `names()` reads back, so each annotation built here carries
// exactly one class.
Annotation tagged(int id, float x, const char* name)
{
    Annotation annotation;
    annotation.rect = { x, 0.5f, 0.1f, 0.1f };
    annotation.id = id;
    annotation.classes.insert(ClassEntry { name, 1.0f, {} });
    return annotation;
}

// Reads the first class of each annotation, so every annotation given must have at least one
// class.
std::vector<std::string> names(const AnnotationList& list)
{
    std::vector<std::string> result;
    for (const Annotation& annotation : list)
        result.push_back(annotation.classes.begin()->name);
    return result;
}

TEST(CarryWork, TheRangeTextMeansAFrameNumberOrUntilLost)
{
    struct Case {
        const char* text;
        int index;
        std::optional<CarryRange> range; // step, last index, stop at loss
        const char* error;
    };
    // The index is the 0-based frame shown, the text a 1-based frame number, and there are 10
    // frames. For example, "8" from index 2 means step +1 up to index 7, "1" means step -1 down to
    // 0, and empty text means forward to index 9. Empty text on the last index, or the shown
    // frame's own number, is refused.
    const Case cases[] = {
        { "", 2, CarryRange { +1, 9, true }, "" },
        { "  ", 0, CarryRange { +1, 9, true }, "" },
        { "8", 2, CarryRange { +1, 7, true }, "" },
        { "1", 2, CarryRange { -1, 0, true }, "" },
        { "10", 0, CarryRange { +1, 9, true }, "" },
        { "3", 2, std::nullopt, "Frame 3 is the frame shown" },
        { "11", 2, std::nullopt, "Give a frame number from 1 to 10" },
        { "0", 2, std::nullopt, "Give a frame number from 1 to 10" },
        { "next", 2, std::nullopt, "Give a frame number from 1 to 10" },
        { "", 9, std::nullopt, "This is the last frame" },
    };
    for (const Case& c : cases) {
        QString error;
        const std::optional<CarryRange> range = parseCarryRange(c.text, c.index, 10, &error);
        ASSERT_EQ(range.has_value(), c.range.has_value()) << c.text;
        if (range) {
            EXPECT_EQ(range->step, c.range->step) << c.text;
            EXPECT_EQ(range->lastIndex, c.range->lastIndex) << c.text;
            EXPECT_TRUE(range->stopAtLoss) << c.text;
        } else {
            // Only the start of the error is compared, so text after the quoted prefix may differ.
            EXPECT_TRUE(error.startsWith(c.error)) << c.text << ": " << error.toStdString();
        }
    }
}

TEST(CarryWork, LandsOnAClosedFrameAsOneUndoStepKeptAsItsUnsavedEdit)
{
    QTemporaryDir dir(scratchFolderTemplate());
    const QString onDisk = dir.path() + "/f_000001.jpg";
    const QString keptFrame = dir.path() + "/f_000002.jpg";
    ASSERT_TRUE(
        writeAnnotationFile(annotationFilePath(onDisk), { tagged(1, 0.2f, "old one"), tagged(5, 0.6f, "five") }, true));
    UnsavedWork work;
    UndoHistories histories;
    UnsavedEdits::Edit earlier;
    earlier.annotations = { tagged(1, 0.3f, "kept one"), tagged(-1, 0.8f, "kept without id") };
    earlier.annotationFilePath = annotationFilePath(keptFrame);
    work.kept().keep(keptFrame, earlier);

    const std::vector<Annotation> carried { tagged(1, 0.25f, "carried one") };
    // The carried id 1 replaces the annotation with the same id and the others stay. On the second
    // frame the kept edit, not a file, is what gets merged.
    EXPECT_EQ(names(landOnClosedFrame(onDisk, carried, work, histories)),
        (std::vector<std::string> { "carried one", "five" }));
    EXPECT_EQ(names(landOnClosedFrame(keptFrame, carried, work, histories)),
        (std::vector<std::string> { "carried one", "kept without id" }));

    // Both are now unsaved edits of their frames; the file's version is the one read.
    const UnsavedEdits::Edit* edit = work.kept().find(onDisk);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->annotationFilePath, annotationFilePath(onDisk));
    // The file existed when it was read for landing, so the recorded version says it exists; the
    // edit is not marked as made by the model.
    EXPECT_TRUE(edit->fileVersion.exists);
    EXPECT_FALSE(edit->byModel);
    ASSERT_NE(work.kept().find(keptFrame), nullptr);

    // One undo step on each frame gives back what it held before.
    for (const auto& [frame, before] : { std::pair { onDisk, std::vector<std::string> { "old one", "five" } },
             std::pair { keptFrame, std::vector<std::string> { "kept one", "kept without id" } } }) {
        UndoHistory& history = histories.of(frame);
        EXPECT_EQ(history.undoSteps(), 1u);
        // Undo is handed the current state and returns the state before the landing.
        const std::optional<EditSnapshot> undone = history.undo({ work.kept().find(frame)->annotations, {} });
        ASSERT_TRUE(undone);
        EXPECT_EQ(names(undone->annotations), before);
    }
}

TEST(CarryWork, OutcomeMessageSaysWhereAndWhichIds)
{
    CarryOutcome outcome;
    // An outcome with no losses and no failure yields an empty message.
    EXPECT_EQ(carryOutcomeMessage(outcome), QString());
    outcome.lostAtPath = "/clips/clip_f000038.jpg";
    outcome.lostAtNumber = 39;
    CarryLoss leaving;
    leaving.id = 4;
    leaving.className = "car";
    leaving.reason = CarryLossReason::LeftPicture;
    CarryLoss collapsed;
    // A loss whose id is left unset is reported as an annotation without id.
    collapsed.reason = CarryLossReason::Collapsed;
    outcome.lost = { leaving, collapsed };
    // The frame number is 1-based while the file name keeps the clip's own index, here 39 against
    // f000038.
    EXPECT_EQ(carryOutcomeMessage(outcome),
        "Carrying stopped at frame 39 (clip_f000038.jpg):\n#4 (car) was lost: it left the picture.\n"
        "an annotation without id was lost: its box collapsed.");
    outcome.failure = "Carrying stopped at frame 39 (clip_f000038.jpg): the frame cannot be read: broken";
    // A failure text, when set, is returned in place of the loss list.
    EXPECT_EQ(carryOutcomeMessage(outcome), outcome.failure);
}

// The job on a short clip whose #7 leaves the picture from frame 5 on.
class CarryJob : public ::testing::Test {
protected:
    // Frame paths are appended in index order, so `frames_[i]` is the image of clip frame i.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        for (int index = 0; index < 8; ++index) {
            const QString path = dir_.path() + "/" + clipFrameName("clip", index);
            ASSERT_TRUE(cv::imwrite(path.toStdString(), clip_.frame(index)));
            frames_ << path;
        }
    }

    // Runs the job on this thread: work() then apply(), which must call the callback. Objects are
    // indices into the clip's objects, taken as annotated on frame 0; stopFirst stops before any
    // work, as Esc would.
    CarryOutcome run(const CarryRange& range, const std::vector<std::size_t>& objects, bool stopFirst = false)
    {
        CarryWork::Request request;
        request.frames = frames_;
        request.range = range;
        request.fromImage = clip_.frame(0);
        for (std::size_t k : objects)
            request.annotations.push_back(clip_.annotation(k, 0));
        CarryOutcome outcome;
        bool applied = false;
        ModelJobs::Job job = work_.job(request, encoder_, decoder_, [&](CarryOutcome done) {
            outcome = std::move(done);
            applied = true;
        });
        EXPECT_TRUE(work_.active());
        // The job is marked to keep its result when cancelled.
        EXPECT_TRUE(job.keepOnCancel);
        if (stopFirst)
            work_.stop();
        job.work();
        job.apply();
        EXPECT_TRUE(applied);
        EXPECT_FALSE(work_.active());
        return outcome;
    }

    SyntheticClip clip_ { { 640, 360 },
        { { 1, { 60, 90, 80, 60 }, { 3.0, 0.4 }, 0.004, 11 }, { 7, { 560, 200, 60, 40 }, { 12.0, 0.0 }, 0.0, 14 } } };
    QTemporaryDir dir_ { scratchFolderTemplate() };
    QStringList frames_;
    CarryWork work_;
    SamEncoder encoder_;
    SamDecoder decoder_;
};

TEST_F(CarryJob, CarriesFrameAfterFrameToTheLastOne)
{
    // From index 0 to last index 3 gives frames 1, 2 and 3, each with id 1 overlapping the clip's
    // truth by an IoU of at least 0.85.
    const CarryOutcome outcome = run({ +1, 3, true }, { 0 });
    ASSERT_EQ(outcome.frames.size(), 3u);
    for (int index = 1; index <= 3; ++index) {
        const CarriedFrame& frame = outcome.frames[static_cast<std::size_t>(index - 1)];
        EXPECT_EQ(frame.imagePath, frames_[index]);
        ASSERT_EQ(frame.annotations.size(), 1u);
        EXPECT_EQ(frame.annotations[0].id, 1);
        EXPECT_GE(boxIou(frame.annotations[0].rect, clip_.relativeTruth(0, index)), 0.85) << index;
    }
    EXPECT_TRUE(outcome.lost.empty());
    EXPECT_FALSE(outcome.stopped);
}

TEST_F(CarryJob, ARangeStopsBeforeTheFrameWhereAnObjectIsLost)
{
    // #7 is lost at index 5, reported as frame 6; since the range stops at a loss, only frames 1
    // to 4 are carried.
    const CarryOutcome outcome = run({ +1, 7, true }, { 0, 1 });
    ASSERT_EQ(outcome.lost.size(), 1u);
    EXPECT_EQ(outcome.lost[0].id, 7);
    EXPECT_EQ(outcome.lostAtNumber, 6); // frame index 5: less than half of #7 is left
    EXPECT_EQ(outcome.lostAtPath, frames_[5]);
    EXPECT_EQ(outcome.frames.size(), 4u);
    EXPECT_TRUE(carryOutcomeMessage(outcome).contains("#7 (thing) was lost: it left the picture."));
}

TEST_F(CarryJob, ASingleStepCarriesTheOthersAndSaysWhichWasLost)
{
    // From frame 4 to frame 5 #7 leaves; #1 still lands there.
    CarryWork::Request request;
    request.frames = frames_;
    request.fromIndex = 4;
    // With stopAtLoss false, the single step to index 5 still yields that frame with the surviving
    // #1 and records #7 as lost.
    request.range = { +1, 5, false };
    request.fromImage = clip_.frame(4);
    request.annotations = { clip_.annotation(0, 4), clip_.annotation(1, 4) };
    CarryOutcome outcome;
    ModelJobs::Job job = work_.job(request, encoder_, decoder_, [&](CarryOutcome done) { outcome = std::move(done); });
    job.work();
    job.apply();
    ASSERT_EQ(outcome.frames.size(), 1u);
    ASSERT_EQ(outcome.frames[0].annotations.size(), 1u);
    EXPECT_EQ(outcome.frames[0].annotations[0].id, 1);
    ASSERT_EQ(outcome.lost.size(), 1u);
    EXPECT_EQ(outcome.lost[0].id, 7);
}

TEST_F(CarryJob, EscStopsAfterTheFrameItWorksOn)
{
    // Stopped before the first frame, nothing is carried and a stop produces no message.
    const CarryOutcome outcome = run({ +1, 7, true }, { 0 }, true);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_TRUE(outcome.frames.empty());
    EXPECT_EQ(carryOutcomeMessage(outcome), QString());
}

TEST_F(CarryJob, AFrameThatCannotBeReadEndsTheCarryingWithItsName)
{
    // Index 2 is missing, so index 1 is carried, and then the failure names frame 3 and its file.
    QFile::remove(frames_[2]);
    const CarryOutcome outcome = run({ +1, 7, true }, { 0 });
    EXPECT_EQ(outcome.frames.size(), 1u);
    EXPECT_TRUE(outcome.failure.startsWith("Carrying stopped at frame 3 (clip_f000002.jpg): the frame cannot be read"))
        << outcome.failure.toStdString();
}

} // namespace
