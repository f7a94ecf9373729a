/*
 * Checks StatusSummary, which holds the state of the shown image (name, position in the list,
 * annotation count, unsaved edits, shared annotation file, zoom) and a note of the last save or
 * failure. Each part can be read as text on its own, and text() joins the shown parts with " | ".
 * The tests set state through the setters and compare the text parts; without an image only the
 * note and "No image" are shown.
 */
#include "editor/StatusSummary.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(StatusSummary, PartsOfAnImageWithAnnotations)
{
    // The index is zero-based; the position text is one-based.
    struct Case {
        const char* what;
        int index;
        int count;
        int annotations;
        bool unsaved;
        QString position;
        QString annotationText;
        QString unsavedText;
    };
    // Index 2 of 3 reads "3 of 3"; an index of -1 or an empty list gives no position; one
    // annotation is singular.
    const Case cases[] = {
        { "first of three, none", 0, 3, 0, false, "1 of 3", "No annotations", "" },
        { "one, unsaved", 2, 3, 1, true, "3 of 3", "1 annotation", "Unsaved" },
        { "many", 9, 12, 25, false, "10 of 12", "25 annotations", "" },
        { "not in the list", -1, 4, 2, true, "", "2 annotations", "Unsaved" },
        { "empty list", 0, 0, 0, false, "", "No annotations", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StatusSummary status;
        // The path has dots in the file name, yet only the folders are dropped from the image
        // text.
        status.setImage("/data/set/shot.001.jpg", c.index, c.count);
        status.setAnnotations(c.annotations, c.unsaved);
        EXPECT_EQ(status.imageText(), "shot.001.jpg");
        EXPECT_EQ(status.positionText(), c.position);
        EXPECT_EQ(status.annotationText(), c.annotationText);
        EXPECT_EQ(status.unsavedText(), c.unsavedText);
        EXPECT_EQ(status.noteText(), "");
    }
}

TEST(StatusSummary, NoImageShowsOnlyThatAndNotes)
{
    StatusSummary status;
    status.setAnnotations(3, true); // left over: not shown without an image
    EXPECT_EQ(status.text(), "No image");
    status.noteFailure("Could not load the detector:\n\n  model.onnx is missing");
    EXPECT_TRUE(status.noteIsFailure());
    // The line breaks and the indent inside the failure collapse to single spaces, and the note
    // comes before "No image".
    EXPECT_EQ(status.text(), "Could not load the detector: model.onnx is missing | No image");

    status.setImage("a.png", 0, 1);
    // After clearImage there is no image and no position any more.
    status.clearImage();
    EXPECT_FALSE(status.hasImage());
    EXPECT_EQ(status.positionText(), "");
}

TEST(StatusSummary, SavedNoteAndFailureLastUntilClearedAndReplaceEachOther)
{
    StatusSummary status;
    status.setImage("/d/a.png", 0, 2);
    status.setAnnotations(2, false);
    status.noteSaved("/d/a.anns.json");
    // The saved note shows only the file name and comes first; the unsaved part is absent because
    // nothing is unsaved.
    EXPECT_EQ(status.text(), "Saved a.anns.json | a.png | 1 of 2 | 2 annotations");
    EXPECT_FALSE(status.noteIsFailure());
    // A new image keeps the note: the save happened on leaving the last one.
    status.setImage("/d/b.png", 1, 2);
    EXPECT_EQ(status.noteText(), "Saved a.anns.json");
    // A failure replaces the saved note, and its line break becomes a space.
    status.noteFailure("Could not save annotations file:\n/d/b.anns.json");
    EXPECT_EQ(status.noteText(), "Could not save annotations file: /d/b.anns.json");
    EXPECT_TRUE(status.noteIsFailure());
    // A later save replaces the failure in turn.
    status.noteSaved("/d/b.anns.json");
    EXPECT_FALSE(status.noteIsFailure());
    status.clearNote();
    EXPECT_EQ(status.noteText(), "");
    // Once the note is cleared it drops out of the joined text.
    EXPECT_EQ(status.text(), "b.png | 2 of 2 | 2 annotations");
}

TEST(StatusSummary, UnreadableImageAndSharedFile)
{
    StatusSummary status;
    status.setImage("/d/shot.001.jpg", 0, 3);
    status.setAnnotations(4, true);
    status.setSharedWith({ "shot.002.jpg", "shot.003.jpg" });
    // The other images' names are joined with ", ".
    EXPECT_EQ(status.sharedText(), "Annotation file shared with shot.002.jpg, shot.003.jpg");

    status.setUnreadableImage("/d/shot.002.jpg", 1, 3);
    EXPECT_TRUE(status.imageUnreadable());
    // For an unreadable image only that message and the position are shown; the annotation count
    // and unsaved edits of the earlier image are not.
    EXPECT_EQ(status.text(), "Could not read shot.002.jpg | 2 of 3");

    status.setImage("/d/shot.003.jpg", 2, 3);
    // Setting a readable image clears the unreadable state.
    EXPECT_FALSE(status.imageUnreadable());
    EXPECT_EQ(status.imageText(), "shot.003.jpg");
}

TEST(StatusSummary, UnsavedEditsOfOtherImagesAreCounted)
{
    struct Case {
        bool currentUnsaved;
        int others;
        QString text;
    };
    // The current image's "Unsaved" and the count of other images combine into one phrase, with
    // "image" plural from two on.
    const Case cases[] = {
        { false, 0, "" },
        { true, 0, "Unsaved" },
        { true, 1, "Unsaved, and 1 other image" },
        { true, 3, "Unsaved, and 3 other images" },
        { false, 1, "1 other image unsaved" },
        { false, 2, "2 other images unsaved" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        StatusSummary status;
        status.setImage("/data/a.png", 0, 2);
        status.setAnnotations(1, c.currentUnsaved);
        status.setOtherUnsavedImages(c.others);
        EXPECT_EQ(status.unsavedText(), c.text);
    }
}

TEST(StatusSummary, ZoomIsItsOwnPartWhileAnImageIsShown)
{
    StatusSummary status;
    status.setZoomPercent(150);
    // A zoom set with no image shown is kept and appears once an image is set.
    EXPECT_EQ(status.zoomText(), ""); // no image
    status.setImage("/d/a.png", 0, 2);
    status.setAnnotations(1, false);
    EXPECT_EQ(status.zoomText(), "Zoom 150%");
    // The summary of the image's annotations stays as it was.
    EXPECT_EQ(status.text(), "a.png | 1 of 2 | 1 annotation");
    status.setZoomPercent(0);
    // A zoom of 0 shows no zoom part.
    EXPECT_EQ(status.zoomText(), "");
}
