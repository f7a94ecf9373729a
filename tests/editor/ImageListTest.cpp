// The image list's owner on a real folder: the rows arrive from the
// background reader, follow marks, saves and unsaved edits of the session,
// keep the view's current row through a new order, and the review keys.
#include "support/ScratchFolder.h"

#include "annotation/FileWrite.h"
#include "annotation/ReviewLog.h"
#include "editor/ImageList.h"
#include "editor/ImageListModel.h"
#include "editor/ReviewKeys.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

class ImageListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        for (const char* name : { "a.png", "b.png", "c.png", "d.png" }) {
            QFile image(path(name));
            ASSERT_TRUE(image.open(QIODevice::WriteOnly));
        }
        // b: model-made car 0.3; c: by hand; d: model-made dog 0.7, reviewed.
        write("b.anns.json",
            R"([{"rect":{"x_c":0.2,"y_c":0.2,"width":0.1,"height":0.1},"classes":[{"name":"car","conf":0.3}]}])");
        write("c.anns.json",
            R"([{"rect":{"x_c":0.2,"y_c":0.2,"width":0.1,"height":0.1},"classes":[{"name":"car","conf":1.0}]}])");
        write("d.anns.json",
            R"([{"rect":{"x_c":0.2,"y_c":0.2,"width":0.1,"height":0.1},"classes":[{"name":"dog","conf":0.7}]}])");
        ReviewLog log(folder_.path());
        ASSERT_TRUE(log.load().ok());
        ASSERT_TRUE(log.markReviewed("d.anns.json").ok());
    }

    QString path(const QString& name) const { return QDir(folder_.path()).absoluteFilePath(name); }

    void write(const QString& name, const QByteArray& text)
    {
        ASSERT_TRUE(writeFileAtomically(path(name), text, FileMode::Binary).ok);
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Settled a minute ago, as a finished batch run leaves its files.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60), QFileDevice::FileModificationTime));
    }

    QStringList shownNames(const ImageList& list) const
    {
        QStringList names;
        for (const int index : list.order())
            names << list.rows().row(index).name;
        return names;
    }

    QString stateShown(const ImageList& list, const QString& name) const
    {
        const int row = list.model()->tableRowOf(list.rows().indexOf(path(name)));
        return list.model()->index(row, ImageListModel::StateColumn).data().toString();
    }

    QTemporaryDir folder_ { scratchFolderTemplate() };
};

TEST_F(ImageListTest, RowsComeFromTheBackgroundWithTheirFigures)
{
    ImageList list;
    QSignalSpy progress(&list, &ImageList::progressChanged);
    list.setFolder(folder_.path(), false);
    ASSERT_TRUE(list.waitForReading(30000));
    EXPECT_TRUE(list.listingError().isEmpty());
    EXPECT_TRUE(list.problems().isEmpty());
    EXPECT_GE(progress.count(), 2);
    EXPECT_EQ(shownNames(list), (QStringList { "a.png", "b.png", "c.png", "d.png" }));
    EXPECT_EQ(list.progressText(), "Reviewed 1 of 4");

    ImageListModel& model = *list.model();
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.index(0, ImageListModel::StateColumn).data().toString(), "no annotation file");
    EXPECT_EQ(model.index(1, ImageListModel::StateColumn).data().toString(), "not reviewed (model)");
    EXPECT_EQ(model.index(2, ImageListModel::StateColumn).data().toString(), "not reviewed");
    EXPECT_EQ(model.index(3, ImageListModel::StateColumn).data().toString(), "reviewed");
    EXPECT_EQ(model.index(1, ImageListModel::AnnotationsColumn).data().toInt(), 1);
    EXPECT_EQ(model.index(1, ImageListModel::LowestColumn).data().toString(), "0.30");
    EXPECT_FALSE(model.index(2, ImageListModel::LowestColumn).data().isValid());

    // A header click sorts: the doubtful first.
    model.sort(ImageListModel::LowestColumn, Qt::AscendingOrder);
    EXPECT_EQ(shownNames(list), (QStringList { "b.png", "d.png", "a.png", "c.png" }));

    // Sub-folders when asked.
    ASSERT_TRUE(QDir().mkpath(path("more")));
    QFile extra(path("more/e.png"));
    ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
    list.setFolder(folder_.path(), true);
    ASSERT_TRUE(list.waitForReading(30000));
    EXPECT_EQ(list.imageCount(), 5);
    EXPECT_GE(list.rows().indexOf(path("more/e.png")), 0);
}

TEST_F(ImageListTest, MarksSavesAndEditsOfTheSessionShowAtOnce)
{
    ImageList list;
    list.setFolder(folder_.path(), false);
    ASSERT_TRUE(list.waitForReading(30000));

    // Marking writes the folder's record and the row says so.
    ASSERT_TRUE(list.markReviewed(path("b.png")).ok());
    EXPECT_EQ(stateShown(list, "b.png"), "reviewed");
    EXPECT_EQ(list.progressText(), "Reviewed 2 of 4");
    ReviewLog log(folder_.path());
    ASSERT_TRUE(log.load().ok());
    EXPECT_EQ(log.stateOf("b.anns.json"), ReviewState::Reviewed);
    // An image without an annotation file cannot be marked.
    const Result<bool> refused = list.markReviewed(path("a.png"));
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().contains("a.anns.json")) << refused.error().toStdString();
    EXPECT_EQ(stateShown(list, "a.png"), "no annotation file");

    // Unsaved edits stand in the list until they are written.
    list.setUnsavedImages({ path("c.png") });
    EXPECT_EQ(stateShown(list, "c.png"), "unsaved edits");
    write("c.anns.json",
        R"([{"rect":{"x_c":0.2,"y_c":0.2,"width":0.1,"height":0.1},"classes":[{"name":"car","conf":0.2}]},)"
        R"({"rect":{"x_c":0.6,"y_c":0.6,"width":0.1,"height":0.1},"classes":[{"name":"car","conf":0.9}]}])");
    list.setUnsavedImages({});
    list.annotationFileWritten(path("c.png"));
    EXPECT_EQ(stateShown(list, "c.png"), "not reviewed (model)");
    const int c = list.rows().indexOf(path("c.png"));
    EXPECT_EQ(list.rows().row(c).annotations, 2);

    // The reviewed d written again with other content is not reviewed any more.
    write("d.anns.json", R"([])");
    list.annotationFileWritten(path("d.png"));
    EXPECT_EQ(stateShown(list, "d.png"), "not reviewed");
    EXPECT_EQ(list.progressText(), "Reviewed 1 of 4");
}

TEST_F(ImageListTest, TheCurrentRowStaysWithItsImageThroughANewOrder)
{
    ImageList list;
    list.setFolder(folder_.path(), false);
    ASSERT_TRUE(list.waitForReading(30000));
    ImageListModel& model = *list.model();
    const QPersistentModelIndex current(model.index(3, 0)); // d
    ASSERT_EQ(model.pathAt(current.row()), path("d.png"));

    model.sort(ImageListModel::LowestColumn, Qt::AscendingOrder);
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(model.pathAt(current.row()), path("d.png"));

    // Filtered out, the index is gone; the filter off, the rows are back.
    ImageListFilter notReviewed;
    notReviewed.state = ImageListState::NotReviewed;
    list.setFilter(notReviewed);
    EXPECT_FALSE(current.isValid());
    EXPECT_EQ(shownNames(list), (QStringList { "b.png", "c.png" }));
    list.setFilter({});
    EXPECT_EQ(model.rowCount(), 4);
}

TEST_F(ImageListTest, TheNextImageNotReviewedInTheShownOrder)
{
    ImageList list;
    list.setFolder(folder_.path(), false);
    // Asked before the figures are read: the rows not read yet are read on
    // the spot.
    while (list.imageCount() == 0 && list.reading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(list.nextNotReviewed(path("c.png"), +1), path("a.png")); // d is reviewed: around
    ASSERT_TRUE(list.waitForReading(30000));
    EXPECT_EQ(list.nextNotReviewed(path("a.png"), +1), path("b.png"));
    EXPECT_EQ(list.nextNotReviewed(path("a.png"), -1), path("c.png"));
    // An image elsewhere, or none open: from the start.
    EXPECT_EQ(list.nextNotReviewed("/elsewhere/x.png", +1), path("a.png"));
    for (const char* name : { "b.png", "c.png" })
        ASSERT_TRUE(list.markReviewed(path(name)).ok());
    EXPECT_EQ(list.nextNotReviewed(path("a.png"), +1), QString());
}

TEST(ReviewKeys, KeysAndTheirModifiers)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        ReviewKeyAction expected;
    };
    const Case cases[] = {
        { Qt::Key_R, Qt::NoModifier, ReviewKeyAction::MarkReviewedAndNext },
        { Qt::Key_R, Qt::ControlModifier, ReviewKeyAction::None },
        { Qt::Key_R, Qt::ShiftModifier, ReviewKeyAction::None },
        { Qt::Key_BracketRight, Qt::NoModifier, ReviewKeyAction::NextNotReviewed },
        // Brackets typed with Shift on some keyboards.
        { Qt::Key_BracketLeft, Qt::ShiftModifier, ReviewKeyAction::PreviousNotReviewed },
        { Qt::Key_BracketLeft, Qt::ControlModifier, ReviewKeyAction::None },
        { Qt::Key_L, Qt::NoModifier, ReviewKeyAction::ToggleConfidenceLabels },
        { Qt::Key_L, Qt::AltModifier, ReviewKeyAction::None },
        { Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier, ReviewKeyAction::RemoveBelowFloor },
        { Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier,
            ReviewKeyAction::RemoveBelowFloor },
        // Del alone and Ctrl+Del stay the editor's.
        { Qt::Key_Delete, Qt::NoModifier, ReviewKeyAction::None },
        { Qt::Key_Delete, Qt::ControlModifier, ReviewKeyAction::None },
        { Qt::Key_PageDown, Qt::NoModifier, ReviewKeyAction::None },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(reviewKeyAction(c.key, c.modifiers), c.expected);
    }
}

} // namespace
