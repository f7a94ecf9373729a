// Instance ids in the editor: I gives the selected annotation the folder's
// next free id and Shift+I clears it (each one undo step), "Track ids" gives
// new annotations the next free id, the folder's largest id is read from its
// annotation files; and "Keep previous annotations" decides when a frame
// starts from the frame before it.
#include "EditorFixture.h"

#include "annotation/AnnotationFile.h"
#include "editor/KeepPrevious.h"
#include "editor/TrackIds.h"
#include "support/ScratchFolder.h"

#include <QTemporaryDir>

namespace {

Annotation withId(Annotation annotation, int id)
{
    annotation.id = id;
    return annotation;
}

// A folder of frames whose annotation files use ids up to 41 (one file
// broken, which is passed over).
struct TrackFolder {
    // f1 holds id 41 and an annotation with no id, f2 holds id 7, and f3 is cut off in the middle
    // of its JSON.
    TrackFolder()
    {
        AnnotationList first;
        first.insert(withId(annotationWith({ 0.2f, 0.2f, 0.1f, 0.1f }), 41));
        first.insert(annotationWith({ 0.6f, 0.2f, 0.1f, 0.1f }));
        EXPECT_TRUE(writeAnnotationFile(dir.filePath("f1.anns.json"), first, true).ok);
        AnnotationList second;
        second.insert(withId(annotationWith({ 0.4f, 0.4f, 0.1f, 0.1f }), 7));
        EXPECT_TRUE(writeAnnotationFile(dir.filePath("f2.anns.json"), second, true).ok);
        QFile broken(dir.filePath("f3.anns.json"));
        EXPECT_TRUE(broken.open(QIODevice::WriteOnly));
        // The broken file names id 99, but the folder's largest id stays 41, so a file that does
        // not parse adds nothing.
        broken.write("[{\"id\": 99,");
    }

    // QTemporaryDir removes the folder and its files when the fixture is destroyed.
    QTemporaryDir dir { scratchFolderTemplate() };
};

struct TrackIdFixture : EditorFixture {
    void SetUp() override
    {
        names.cleanClassList({ "car" });
        state.histories.setCurrentImage("/frames/f1.jpg");
        ids.setFolder(folder.dir.path());
        // The editor is given a pointer to ids, a member of this fixture, so the ids live as long
        // as the editor's test.
        editor.setTrackIds(&ids);
    }

    TrackFolder folder;
    TrackIds ids;
};

const BoundingBox carBox { 0.5f, 0.5f, 0.2f, 0.2f };
const BoundingBox otherBox { 0.2f, 0.7f, 0.1f, 0.1f };

} // namespace

TEST(TrackIdsOfAFolder, TheLargestIdOfTheReadableFilesCounts)
{
    TrackFolder folder;
    EXPECT_EQ(largestTrackIdInFolder(folder.dir.path()), 41);
    QTemporaryDir empty(scratchFolderTemplate());
    // A folder without annotation files gives -1.
    EXPECT_EQ(largestTrackIdInFolder(empty.path()), -1);

    TrackIds ids;
    ids.setFolder(folder.dir.path());
    AnnotationList live;
    // No id in the open image, so the next free id is 41 + 1.
    EXPECT_EQ(ids.nextFree(live), 42);
    live.insert(withId(annotationWith(carBox), 50));
    // The live list's 50 beats the folder's 41.
    EXPECT_EQ(ids.nextFree(live), 51) << "an id of the open image not yet saved counts";
    ids.noteUsed(60);
    // 60 was only noted, and the live list is empty, yet the next free id is 61.
    EXPECT_EQ(ids.nextFree(AnnotationList()), 61) << "an id given on another frame counts";
    // Another folder starts afresh.
    ids.setFolder(empty.path());
    // Noted ids go with the old folder: -1 + 1 gives 0.
    EXPECT_EQ(ids.nextFree(AnnotationList()), 0);
}

TEST_F(TrackIdFixture, IGivesTheNextFreeIdAndShiftIClearsItEachOneUndoStep)
{
    view.annotations.insert(annotation(carBox, { { "car", 1.0f } }));
    view.annotations.insert(annotation(otherBox, { { "car", 1.0f } }));
    move(0.5f, 0.5f);
    press(Qt::Key_I);
    ASSERT_NE(find(carBox), nullptr);
    // 42 is the folder's largest id, 41, plus 1.
    EXPECT_EQ(find(carBox)->id, 42);
    move(0.2f, 0.7f);
    press(Qt::Key_I);
    EXPECT_EQ(find(otherBox)->id, 43);
    press(Qt::Key_I, Qt::ShiftModifier);
    EXPECT_EQ(find(otherBox)->id, -1);

    // Each of the three edits undoes on its own, latest first.
    editor.undo();
    EXPECT_EQ(find(otherBox)->id, 43) << "Shift+I undone";
    editor.undo();
    EXPECT_EQ(find(otherBox)->id, -1) << "the second I undone";
    EXPECT_EQ(find(carBox)->id, 42);
    editor.redo();
    EXPECT_EQ(find(otherBox)->id, 43);

    // Nothing selected: nothing changes, nothing recorded.
    view.selectedRect = BoundingBox();
    const quint64 revision = state.histories.current().revision();
    press(Qt::Key_I);
    EXPECT_EQ(state.histories.current().revision(), revision);
}

TEST_F(TrackIdFixture, NewAnnotationsGetTheNextFreeIdOnlyWithTrackIds)
{
    click(0.3f, 0.3f);
    ASSERT_EQ(view.annotations.size(), 1u);
    EXPECT_EQ(view.annotations.begin()->id, -1) << "Track ids is off";

    ids.setEnabled(true);
    click(0.7f, 0.3f);
    click(0.7f, 0.8f);
    std::vector<int> given;
    for (const Annotation& a : view.annotations)
        given.push_back(a.id);
    std::sort(given.begin(), given.end());
    // The ids are sorted because the list's order is not the order the clicks created them in.
    EXPECT_EQ(given, (std::vector<int> { -1, 42, 43 }));
}

TEST(KeepPreviousAnnotations, OnlyTheNextFrameWithoutFileStartsFromThePrevious)
{
    PreviousFrame previous;
    // The previous frame is index 4 and holds a car with id 3 and a full mask.
    previous.index = 4;
    Annotation car = withId(annotationWith(carBox), 3);
    car.mask = cv::Mat(4, 4, CV_8UC1, cv::Scalar(255));
    previous.annotations.insert(car);

    const struct {
        const char* name;
        bool enabled;
        int current;
        bool fileExists;
        bool kept;
        // By the table, only frame 5, the one right after 4, starts from the previous frame, and
        // only with the option on, no file and no kept edits.
        bool starts;
    } cases[] = {
        { "next frame", true, 5, false, false, true },
        { "option off", false, 5, false, false, false },
        { "frame before", true, 3, false, false, false },
        { "a frame further on", true, 6, false, false, false },
        { "frame has a file", true, 5, true, false, false },
        { "frame has kept edits", true, 5, false, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<AnnotationList> started
            = annotationsFromPrevious(c.enabled, previous, c.current, c.fileExists, c.kept);
        ASSERT_EQ(started.has_value(), c.starts);
        if (!started)
            continue;
        ASSERT_EQ(started->size(), 1u);
        EXPECT_EQ(started->begin()->rect.x_c, carBox.x_c);
        // The started annotation keeps the previous box and its id 3.
        EXPECT_EQ(started->begin()->id, 3);
        EXPECT_TRUE(started->begin()->mask.empty()) << "the decoder's mask stays with its image";
    }
    // Even when everything else allows it, an empty previous frame gives no value.
    EXPECT_FALSE(annotationsFromPrevious(true, PreviousFrame { 4, AnnotationList() }, 5, false, false))
        << "an empty previous frame gives nothing to keep";
}
