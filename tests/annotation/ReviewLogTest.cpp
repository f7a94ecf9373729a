// The review record of a folder: what it keeps, what makes a review stale,
// damaged logs, and two writers in one folder.
#include "support/ScratchFolder.h"

#include "annotation/FileWrite.h"
#include "annotation/ReviewLog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test gets its own scratch folder; the helpers read and write the folder's review record
// directly, next to ReviewLog.
class ReviewLogTest : public ::testing::Test {
public:
    // Public: the cases of a table act on the fixture.
    QString path(const QString& name) const { return dir_.filePath(name); }

    // ASSERT_TRUE in a void helper ends only the helper; the failure is still recorded on the
    // test.
    void writeAnnotations(const QString& name, const QByteArray& text)
    {
        ASSERT_TRUE(writeFileAtomically(path(name), text, FileMode::Binary).ok);
    }

    // Gives empty bytes when the record does not exist, so a missing log reads as having no lines.
    QByteArray logText() const
    {
        QFile file(ReviewLog::logPath(dir_.path()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Appends bytes without going through ReviewLog, to plant foreign, damaged or unfinished lines
    // at the end of the record.
    void appendRaw(const QByteArray& bytes) const
    {
        QFile file(ReviewLog::logPath(dir_.path()));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    }

    // A new log loaded from disk, so the state reflects what the record file holds and not any log
    // kept in memory.
    ReviewState freshState(const QString& name) const
    {
        ReviewLog log(dir_.path());
        EXPECT_TRUE(log.load().ok());
        return log.stateOf(name);
    }

    QTemporaryDir dir_ { scratchFolderTemplate() };
};

// The review is tied to the annotation bytes. An atomic rewrite with the same bytes (new inode and
// time) stays Reviewed, while an in-place change of the same size does not. So neither size nor
// file identity alone decides the state.
TEST_F(ReviewLogTest, AReviewHoldsForTheBytesItSaw)
{
    const QByteArray model = R"([{"bbox":[0.5,0.5,0.2,0.2],"classes":[{"name":"cat","conf":0.4}]}])";
    struct Case {
        const char* name;
        std::function<void(ReviewLogTest&)> afterReview;
        ReviewState expected;
    };
    const std::vector<Case> cases {
        { "left alone", [](ReviewLogTest&) {}, ReviewState::Reviewed },
        { "rewritten with other annotations", [](ReviewLogTest& t) { t.writeAnnotations("a.anns.json", "[]"); },
            ReviewState::Annotated },
        { "rewritten with the same bytes (new inode and time)",
            [&model](ReviewLogTest& t) { t.writeAnnotations("a.anns.json", model); }, ReviewState::Reviewed },
        { "changed in place, same size",
            [&model](ReviewLogTest& t) {
                // Replacing 0.4 with 0.7 keeps the length, and ReadWrite writes from offset 0
                // without truncating, so the file keeps its size and only its content differs.
                QByteArray changed = model;
                changed.replace("0.4", "0.7");
                QFile file(t.path("a.anns.json"));
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                file.write(changed);
            },
            ReviewState::Annotated },
        { "removed", [](ReviewLogTest& t) { QFile::remove(t.path("a.anns.json")); }, ReviewState::NoAnnotationFile },
        { "review withdrawn",
            [](ReviewLogTest& t) {
                // The withdrawal comes through a second ReviewLog on the folder; the fresh load
                // must see its newer line.
                ReviewLog log(t.dir_.path());
                ASSERT_TRUE(log.load().ok());
                ASSERT_TRUE(log.markNotReviewed("a.anns.json", "re-annotated").ok());
            },
            ReviewState::Annotated },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no record, so marks from earlier cases cannot carry over.
        QFile::remove(ReviewLog::logPath(dir_.path()));
        writeAnnotations("a.anns.json", model);
        // Before any mark, an existing annotation file reads as Annotated.
        EXPECT_EQ(freshState("a.anns.json"), ReviewState::Annotated);
        ReviewLog log(dir_.path());
        ASSERT_TRUE(log.load().ok());
        ASSERT_TRUE(log.markReviewed("a.anns.json", "tester").ok());
        EXPECT_EQ(log.stateOf("a.anns.json"), ReviewState::Reviewed);
        c.afterReview(*this);
        EXPECT_EQ(freshState("a.anns.json"), c.expected);
        // The annotation file itself is never touched by a review.
        if (c.expected == ReviewState::Reviewed) {
            QFile file(path("a.anns.json"));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), model);
        }
    }
}

// markReviewed fails on a file that does not exist and names it. After a review and then a
// withdrawal, the entry read back holds the later line's state, author and reason, plus a valid
// time.
TEST_F(ReviewLogTest, MarkingNeedsAnAnnotationFileAndKeepsWhoAndWhy)
{
    ReviewLog log(dir_.path());
    ASSERT_TRUE(log.load().ok());
    const Result<bool> missing = log.markReviewed("none.anns.json");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().contains("none.anns.json")) << missing.error().toStdString();

    writeAnnotations("b.anns.json", "[]");
    ASSERT_TRUE(log.markReviewed("b.anns.json", "alice").ok());
    ASSERT_TRUE(log.markNotReviewed("b.anns.json", "re-annotated", "batch").ok());
    ReviewLog reread(dir_.path());
    ASSERT_TRUE(reread.load().ok());
    const ReviewEntry* entry = reread.entry("b.anns.json");
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->reviewed);
    EXPECT_EQ(entry->by, "batch");
    EXPECT_EQ(entry->reason, "re-annotated");
    EXPECT_TRUE(entry->at.isValid());
}

// Three bad lines are planted: plain text, a path leading out of the folder, and a line cut off
// without its newline. Loading skips all three and keeps the earlier good line.
TEST_F(ReviewLogTest, DamagedLinesAreSkippedAndAnUnfinishedLineIsClosed)
{
    writeAnnotations("a.anns.json", "[]");
    writeAnnotations("b.anns.json", "[]");
    ReviewLog first(dir_.path());
    ASSERT_TRUE(first.load().ok());
    ASSERT_TRUE(first.markReviewed("a.anns.json").ok());
    // Text from elsewhere, a line naming a file in another folder, and a
    // writer killed in the middle of its line.
    appendRaw("not json\n{\"file\":\"../x.anns.json\",\"reviewed\":true}\n{\"file\":\"b.anns.json\",\"revie");
    ReviewLog second(dir_.path());
    ASSERT_TRUE(second.load().ok());
    EXPECT_EQ(second.skippedLines(), 3);
    EXPECT_EQ(second.stateOf("a.anns.json"), ReviewState::Reviewed);
    // This mark follows the cut-off line. The third load still counts three skipped lines and
    // reads b as Reviewed, so the new line must begin on a line of its own.
    ASSERT_TRUE(second.markReviewed("b.anns.json").ok());

    ReviewLog third(dir_.path());
    ASSERT_TRUE(third.load().ok());
    EXPECT_EQ(third.skippedLines(), 3);
    EXPECT_EQ(third.stateOf("a.anns.json"), ReviewState::Reviewed);
    EXPECT_EQ(third.stateOf("b.anns.json"), ReviewState::Reviewed);
    EXPECT_TRUE(logText().endsWith("\n"));
}

// Opening a FIFO for reading blocks until a writer appears, so load must refuse it rather than
// wait. The error must mention the review record.
TEST_F(ReviewLogTest, ALogThatIsNotARegularFileIsRefusedNotWaitedFor)
{
    const QString log = ReviewLog::logPath(dir_.path());
    ASSERT_EQ(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
    ReviewLog fifo(dir_.path());
    const Result<bool> loaded = fifo.load();
    ASSERT_FALSE(loaded.ok());
    EXPECT_TRUE(loaded.error().contains("review record")) << loaded.error().toStdString();
    QFile::remove(log);

    // A symbolic link in the log's place is not written through.
    const QString elsewhere = path("elsewhere.jsonl");
    // QFile::link puts a symbolic link at the record's path, pointing at a file that does not
    // exist yet; marking must fail and leave the target uncreated.
    ASSERT_TRUE(QFile::link(elsewhere, log));
    writeAnnotations("a.anns.json", "[]");
    ReviewLog linked(dir_.path());
    EXPECT_FALSE(linked.markReviewed("a.anns.json").ok());
    EXPECT_FALSE(QFile::exists(elsewhere));
}

// Two people (two programs) mark images of one folder. Each row says who loads
// when and who marks what in which order; every mark must survive in the file.
TEST_F(ReviewLogTest, TwoWritersInOneFolderKeepEachOthersMarks)
{
    // One step of a scripted run with two logs on the same folder; file is a bare name that gets
    // .anns.json added, and is unused on loads.
    struct Step {
        char who; // 'A' or 'B'
        char action; // 'l' load, 'r' mark reviewed, 'n' mark not reviewed
        const char* file;
    };
    // expected is read back from disk after all steps, and c, never marked, stays Annotated.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::pair<const char*, ReviewState>> expected;
    };
    const std::vector<Case> cases {
        { "both load, then mark in turn", { { 'A', 'l', "" }, { 'B', 'l', "" }, { 'A', 'r', "a" }, { 'B', 'r', "b" } },
            { { "a", ReviewState::Reviewed }, { "b", ReviewState::Reviewed }, { "c", ReviewState::Annotated } } },
        { "one marks before the other has loaded",
            { { 'A', 'l', "" }, { 'A', 'r', "a" }, { 'B', 'l', "" }, { 'B', 'r', "b" }, { 'A', 'r', "c" } },
            { { "a", ReviewState::Reviewed }, { "b", ReviewState::Reviewed }, { "c", ReviewState::Reviewed } } },
        { "stale memory does not undo the other's mark",
            { { 'A', 'l', "" }, { 'B', 'l', "" }, { 'B', 'r', "a" }, { 'A', 'r', "b" }, { 'A', 'n', "c" } },
            { { "a", ReviewState::Reviewed }, { "b", ReviewState::Reviewed }, { "c", ReviewState::Annotated } } },
        { "the newer line about one file wins",
            { { 'A', 'l', "" }, { 'B', 'l', "" }, { 'A', 'r', "a" }, { 'B', 'n', "a" }, { 'B', 'r', "b" } },
            { { "a", ReviewState::Annotated }, { "b", ReviewState::Reviewed }, { "c", ReviewState::Annotated } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(ReviewLog::logPath(dir_.path()));
        for (const char* name : { "a", "b", "c" })
            writeAnnotations(QString("%1.anns.json").arg(name), "[]");
        ReviewLog a(dir_.path());
        ReviewLog b(dir_.path());
        for (const Step& step : c.steps) {
            // Two logs open on one folder, each with its own memory of the record.
            ReviewLog& log = step.who == 'A' ? a : b;
            const QString file = QString("%1.anns.json").arg(step.file);
            if (step.action == 'l')
                ASSERT_TRUE(log.load().ok());
            else if (step.action == 'r')
                ASSERT_TRUE(log.markReviewed(file, QString(step.who)).ok());
            else
                ASSERT_TRUE(log.markNotReviewed(file, "changed", QString(step.who)).ok());
        }
        for (const auto& [name, state] : c.expected)
            EXPECT_EQ(freshState(QString("%1.anns.json").arg(name)), state) << name;
    }
}

// Two real processes mark at the same moment, many times: no line is lost or torn.
TEST_F(ReviewLogTest, TwoProcessesMarkingAtOnceLoseNoLine)
{
    // Two forked children each mark 150 files of their own prefix at once. Afterwards there must
    // be exactly 300 entries, with no skipped line, so no append was lost or interleaved.
    constexpr int kMarks = 150;
    for (int i = 0; i < kMarks; ++i) {
        writeAnnotations(QString("a%1.anns.json").arg(i), "[]");
        writeAnnotations(QString("b%1.anns.json").arg(i), "[]");
    }
    std::vector<pid_t> children;
    for (const char* prefix : { "a", "b" }) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ReviewLog log(dir_.path());
            bool ok = log.load().ok();
            // A child stops at its first failed mark and reports it through its exit code.
            for (int i = 0; i < kMarks && ok; ++i)
                ok = log.markReviewed(QString("%1%2.anns.json").arg(prefix).arg(i), prefix).ok();
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must have ended normally and with status 0, that is, with every load and mark
        // succeeded.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ReviewLog log(dir_.path());
    ASSERT_TRUE(log.load().ok());
    EXPECT_EQ(log.skippedLines(), 0);
    EXPECT_EQ(log.entries().size(), 2 * kMarks);
    for (int i = 0; i < kMarks; ++i) {
        EXPECT_EQ(log.stateOf(QString("a%1.anns.json").arg(i)), ReviewState::Reviewed) << i;
        EXPECT_EQ(log.stateOf(QString("b%1.anns.json").arg(i)), ReviewState::Reviewed) << i;
    }
}

} // namespace

// A record of many marks is rewritten with the newest line of each file: the
// states stay as they were, damaged lines go, and a marking compacts a
// record that grew past the size it is given.
TEST_F(ReviewLogTest, CompactionKeepsTheNewestLineOfEachFile)
{
    for (const char* name : { "a.anns.json", "b.anns.json", "c.anns.json" })
        writeAnnotations(name, "[]");
    ReviewLog log(dir_.path());
    ASSERT_TRUE(log.load().ok());
    // Five rounds of three marks give 15 lines; with c's mark and one raw line the record holds
    // 17.
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(log.markReviewed("a.anns.json").ok());
        ASSERT_TRUE(log.markNotReviewed("a.anns.json", "edited").ok());
        ASSERT_TRUE(log.markReviewed("b.anns.json").ok());
    }
    ASSERT_TRUE(log.markNotReviewed("c.anns.json", "re-annotated").ok());
    appendRaw("not a review line\n");
    ASSERT_EQ(logText().count('\n'), 17);

    // compact returns how many lines it removed.
    const Result<int> dropped = log.compact();
    ASSERT_TRUE(dropped.ok()) << dropped.error().toStdString();
    // 17 lines minus the 3 kept, one per file, is 14, and the damaged line is among those dropped.
    EXPECT_EQ(dropped.value(), 14);
    EXPECT_EQ(logText().count('\n'), 3);
    ReviewLog reread(dir_.path());
    ASSERT_TRUE(reread.load().ok());
    EXPECT_EQ(reread.skippedLines(), 0);
    EXPECT_EQ(reread.stateOf("a.anns.json"), ReviewState::Annotated);
    EXPECT_EQ(reread.stateOf("b.anns.json"), ReviewState::Reviewed);
    ASSERT_NE(reread.entry("c.anns.json"), nullptr);
    EXPECT_EQ(reread.entry("c.anns.json")->reason, "re-annotated");

    // Past its size, the record is compacted by the marking itself; below
    // twice as many lines as files it is left alone.
    ReviewLog small(dir_.path());
    ASSERT_TRUE(small.load().ok());
    // A threshold of one byte puts the record past its size at every marking, so only the line
    // count decides whether marking compacts.
    small.setCompactFromBytes(1);
    ASSERT_TRUE(small.markReviewed("a.anns.json").ok());
    // a's line is appended: three files with four lines is under the six needed.
    EXPECT_EQ(logText().count('\n'), 4);
    // Four lines of three files, then five: the sixth is twice as many.
    for (int round = 0; round < 2; ++round)
        ASSERT_TRUE(small.markReviewed("c.anns.json").ok());
    // Compacted back to one line per file.
    EXPECT_EQ(logText().count('\n'), 3);
    ReviewLog last(dir_.path());
    ASSERT_TRUE(last.load().ok());
    // Compaction during marking keeps each file's newest state.
    EXPECT_EQ(last.stateOf("a.anns.json"), ReviewState::Reviewed);
    EXPECT_EQ(last.stateOf("c.anns.json"), ReviewState::Reviewed);
}
