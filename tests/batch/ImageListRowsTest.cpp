// The image list's rows without a window: what each row says, the filters and
// sorts over them, the search for the next image that is not reviewed, and
// the listing of a folder.
#include "support/ScratchFolder.h"

#include "batch/ImageListRows.h"
#include "batch/ReviewStatus.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace {

// A row's figures as the reader gives them.
ImageReviewRow figures(ReviewState state, int annotations, std::optional<float> lowest,
    std::vector<std::string> classes = {}, QString error = QString())
{
    ImageReviewRow read;
    read.state = state;
    read.summary.annotations = annotations;
    read.summary.lowestModelConfidence = lowest;
    for (const std::string& name : classes)
        read.summary.classes[name] = 1;
    read.error = std::move(error);
    return read;
}

// Six images: a no file; b not reviewed, model car 0.35 and person; c not
// reviewed, by hand (car); d reviewed (person 0.6); e not read yet; f not
// reviewed, model dog 0.8.
class ImageListRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QStringList paths, names;
        for (const char* name : { "a", "b", "c", "d", "e", "f" }) {
            paths << QString("/set/%1.jpg").arg(name);
            names << QString("%1.jpg").arg(name);
        }
        rows.setImages(paths, names);
        rows.setFigures(0, figures(ReviewState::NoAnnotationFile, 0, std::nullopt), false);
        rows.setFigures(1, figures(ReviewState::Annotated, 2, 0.35f, { "car", "person" }), false);
        rows.setFigures(2, figures(ReviewState::Annotated, 1, std::nullopt, { "car" }), false);
        rows.setFigures(3, figures(ReviewState::Reviewed, 1, 0.6f, { "person" }), false);
        rows.setFigures(5, figures(ReviewState::Annotated, 1, 0.8f, { "dog" }), false);
    }

    std::vector<int> ordered(const ImageListFilter& filter, ImageListSort sort = {}) const
    {
        return rows.ordered(filter, sort);
    }

    ImageListRows rows;
};

TEST_F(ImageListRowsTest, RowsSayTheirStateAndCountTheProgress)
{
    const std::vector<ImageListState> expected = { ImageListState::NoAnnotationFile, ImageListState::NotReviewed,
        ImageListState::NotReviewed, ImageListState::Reviewed, ImageListState::Reading, ImageListState::NotReviewed };
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows.row(i).state(), expected[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(rows.knownRows(), 5);
    EXPECT_EQ(rows.reviewedRows(), 1);
    EXPECT_EQ(rows.indexOf("/set/d.jpg"), 3);
    EXPECT_EQ(rows.indexOf("/set/x.jpg"), -1);

    // Unsaved edits stand over every other state, and go when written.
    EXPECT_EQ(rows.setUnsaved({ "/set/d.jpg", "/set/e.jpg", "/elsewhere/x.jpg" }), (std::vector<int> { 3, 4 }));
    EXPECT_EQ(rows.row(3).state(), ImageListState::Unsaved);
    EXPECT_EQ(rows.row(4).state(), ImageListState::Unsaved);
    EXPECT_EQ(rows.setUnsaved({ "/set/e.jpg" }), (std::vector<int> { 3 }));
    EXPECT_EQ(rows.row(3).state(), ImageListState::Reviewed);
    // Unsaved edits do not undo a review of the file as it is.
    EXPECT_EQ(rows.reviewedRows(), 1);

    // A mark counts once, also when given twice or for a row not yet read.
    rows.setReview(1, ReviewState::Reviewed);
    rows.setReview(1, ReviewState::Reviewed);
    rows.setReview(4, ReviewState::Reviewed);
    EXPECT_EQ(rows.reviewedRows(), 3);
    EXPECT_EQ(rows.knownRows(), 6);
}

TEST_F(ImageListRowsTest, AResultReadBeforeARefreshIsDropped)
{
    // The window read d again after a save made it not reviewed; the
    // background's older reading of d arrives afterwards.
    EXPECT_TRUE(rows.setFigures(3, figures(ReviewState::Annotated, 4, 0.2f), true));
    EXPECT_FALSE(rows.setFigures(3, figures(ReviewState::Reviewed, 1, 0.6f), false));
    EXPECT_EQ(rows.row(3).review, ReviewState::Annotated);
    EXPECT_EQ(rows.row(3).annotations, 4);
    EXPECT_EQ(rows.reviewedRows(), 0);
    EXPECT_EQ(rows.knownRows(), 5);
    EXPECT_FALSE(rows.setFigures(17, figures(ReviewState::Reviewed, 1, 0.6f), false));
}

TEST_F(ImageListRowsTest, FiltersLetThroughWhatTheySay)
{
    const int car = rows.classId("car");
    const int dog = rows.classId("dog");
    ASSERT_GE(car, 0);
    ASSERT_GE(dog, 0);
    EXPECT_EQ(rows.classId("horse"), -1);
    EXPECT_EQ(rows.classNames().size(), 3u);

    struct Case {
        const char* what;
        ImageListFilter filter;
        std::vector<int> expected;
    };
    const auto state = [](ImageListState s, bool modelOnly = false) {
        ImageListFilter filter;
        filter.state = s;
        filter.modelEntriesOnly = modelOnly;
        return filter;
    };
    ImageListFilter byCar;
    byCar.classId = car;
    ImageListFilter byDog;
    byDog.classId = dog;
    ImageListFilter below06;
    below06.lowestBelow = 0.6f; // d's 0.6 is not below
    ImageListFilter carBelow05 = byCar;
    carBelow05.lowestBelow = 0.5f;
    const Case cases[] = {
        { "no filter", ImageListFilter(), { 0, 1, 2, 3, 4, 5 } },
        { "not reviewed", state(ImageListState::NotReviewed), { 1, 2, 5 } },
        { "not reviewed, model-made", state(ImageListState::NotReviewed, true), { 1, 5 } },
        { "reviewed", state(ImageListState::Reviewed), { 3 } },
        { "no annotation file", state(ImageListState::NoAnnotationFile), { 0 } },
        { "still reading", state(ImageListState::Reading), { 4 } },
        { "unsaved", state(ImageListState::Unsaved), {} },
        { "class car", byCar, { 1, 2 } },
        { "class dog", byDog, { 5 } },
        { "lowest below 0.6", below06, { 1 } },
        { "car and below 0.5", carBelow05, { 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ordered(c.filter), c.expected);
    }
}

TEST_F(ImageListRowsTest, SortsPutTheDoubtfulFirstAndKeepNameOrderOnTies)
{
    struct Case {
        const char* what;
        ImageListSort sort;
        std::vector<int> expected;
    };
    const Case cases[] = {
        { "name", { ImageListSortKey::Name, false }, { 0, 1, 2, 3, 4, 5 } },
        { "name, descending", { ImageListSortKey::Name, true }, { 5, 4, 3, 2, 1, 0 } },
        // Reading, no file, not reviewed (b, c, f), reviewed.
        { "state", { ImageListSortKey::State, false }, { 4, 0, 1, 2, 5, 3 } },
        { "state, descending", { ImageListSortKey::State, true }, { 3, 1, 2, 5, 0, 4 } },
        // 0.35, 0.6, 0.8, then no model entries (a, c), then unread (e).
        { "lowest confidence", { ImageListSortKey::LowestConfidence, false }, { 1, 3, 5, 0, 2, 4 } },
        { "annotations", { ImageListSortKey::Annotations, false }, { 4, 0, 2, 3, 5, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ordered(ImageListFilter(), c.sort), c.expected);
    }
    // A filter and a sort together.
    ImageListFilter notReviewed;
    notReviewed.state = ImageListState::NotReviewed;
    EXPECT_EQ(ordered(notReviewed, { ImageListSortKey::LowestConfidence, false }), (std::vector<int> { 1, 5, 2 }));
}

TEST_F(ImageListRowsTest, TheNextImageNotReviewedFollowsTheShownOrderAndWraps)
{
    const auto never = [](int) { return false; };
    const std::vector<int> all = ordered(ImageListFilter());
    struct Case {
        const char* what;
        int from;
        int direction;
        int expected;
    };
    const Case cases[] = {
        // a has no annotation file: it is not reviewed either.
        { "from nothing open", -1, +1, 0 },
        { "next after a", 0, +1, 1 },
        { "over the reviewed d", 2, +1, 4 },
        { "past the end, around", 5, +1, 0 },
        { "previous from c", 2, -1, 1 },
        { "previous from a wraps", 0, -1, 5 },
        { "previous over d", 4, -1, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nextNotReviewed(rows, all, c.from, c.direction, never), c.expected);
    }

    // A row still being read is asked about; here e turns out reviewed.
    EXPECT_EQ(nextNotReviewed(rows, all, 3, +1, [](int index) { return index == 4; }), 5);
    // In the doubtful-first order: b (0.35) then d is skipped, f (0.8).
    const std::vector<int> doubtful = ordered(ImageListFilter(), { ImageListSortKey::LowestConfidence, false });
    EXPECT_EQ(nextNotReviewed(rows, doubtful, 1, +1, never), 5);
    // The open image is filtered out (d with "not reviewed"): in name order
    // the search starts where it would stand.
    ImageListFilter notReviewed;
    notReviewed.state = ImageListState::NotReviewed;
    const std::vector<int> shown = ordered(notReviewed);
    EXPECT_EQ(nextNotReviewed(rows, shown, 3, +1, never), 5);
    EXPECT_EQ(nextNotReviewed(rows, shown, 3, -1, never), 2);
    // Nothing else left: none, and never the open image itself.
    ImageListRows one;
    one.setImages({ "/set/a.jpg" }, { "a.jpg" });
    one.setFigures(0, figures(ReviewState::Annotated, 1, 0.5f), false);
    EXPECT_EQ(nextNotReviewed(one, one.ordered({}, {}), 0, +1, never), -1);
    EXPECT_EQ(nextNotReviewed(one, std::vector<int>(), -1, +1, never), -1);
}

TEST(ImageListListing, FolderInNaturalOrderThenSubFolders)
{
    QTemporaryDir folder(scratchFolderTemplate());
    ASSERT_TRUE(folder.isValid());
    const auto touch = [&folder](const QString& relative) {
        QDir().mkpath(QFileInfo(folder.filePath(relative)).absolutePath());
        QFile file(folder.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    for (const char* name :
        { "img10.png", "img2.png", "notes.txt", "sub10/x.jpg", "sub2/y.jpg", "sub2/deeper/z.png", "img1.JPG" })
        touch(name);

    const ImageListListing flat = listImageListFolder(folder.path(), false);
    EXPECT_TRUE(flat.error.isEmpty());
    EXPECT_EQ(flat.names, (QStringList { "img1.JPG", "img2.png", "img10.png" }));
    EXPECT_EQ(flat.paths.value(0), QDir(folder.path()).absoluteFilePath("img1.JPG"));

    const ImageListListing deep = listImageListFolder(folder.path(), true);
    EXPECT_EQ(deep.names,
        (QStringList { "img1.JPG", "img2.png", "img10.png", "sub2/y.jpg", "sub2/deeper/z.png", "sub10/x.jpg" }));
    EXPECT_EQ(deep.paths.size(), deep.names.size());

    // A link back up the tree is not followed.
    ASSERT_TRUE(QFile::link(folder.path(), folder.filePath("sub2/loop")));
    EXPECT_EQ(listImageListFolder(folder.path(), true).names.size(), 6);

    const ImageListListing missing = listImageListFolder(folder.filePath("nothing"), false);
    EXPECT_TRUE(missing.paths.isEmpty());
    EXPECT_FALSE(missing.error.isEmpty());
}

} // namespace
