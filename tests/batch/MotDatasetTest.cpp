// The MOT readers of lumitag import: gt.txt lines and seqinfo.ini.
#include "batch/MotDataset.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(MotDataset, GroundTruthLinesAreReadOrRefusedWithTheirLine)
{
    // The first line has spaces, ten values and a CRLF ending, the blank line gives no row, and
    // the second line has nine values, so exactly two rows come back.
    const Result<std::vector<MotRow>> rows = parseMotGroundTruth("1, 3, 10.5, 15, 20, 30, 1, -1, -1, -1\r\n"
                                                                 "\n"
                                                                 "2,4,-5,0,7,8,0,1,0.25\n");
    ASSERT_TRUE(rows) << rows.error().toStdString();
    ASSERT_EQ(rows.value().size(), 2u);
    EXPECT_EQ(rows.value()[0].frame, 1);
    EXPECT_EQ(rows.value()[0].id, 3);
    EXPECT_EQ(rows.value()[0].left, 10.5);
    EXPECT_EQ(rows.value()[0].height, 30.0);
    EXPECT_EQ(rows.value()[1].left, -5.0) << "a box may reach past the frame's edge";
    // The seventh value of the second line is 0, read as conf 0.0.
    EXPECT_EQ(rows.value()[1].conf, 0.0);

    const struct {
        const char* text;
        const char* error;
    } wrong[] = {
        { "1,2,3,4,5,6\n", "line 1: 6 values" },
        { "1,2,3,4,5,6,1\n0,2,3,4,5,6,1\n", "line 2: the frame number" },
        { "1.5,2,3,4,5,6,1\n", "the frame number" },
        { "1,-1,3,4,5,6,1\n", "the id" },
        { "1,4294967296,3,4,5,6,1\n", "the id" },
        { "1,2,3,4,0,6,1\n", "no width or no height" },
        { "1,2,3,4,5,nan,1\n", "value 6" },
        { "1,2,x,4,5,6,1\n", "value 3 (\"x\") is not a number" },
    };
    for (const auto& w : wrong) {
        SCOPED_TRACE(w.text);
        const Result<std::vector<MotRow>> refused = parseMotGroundTruth(w.text);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().contains(w.error)) << refused.error().toStdString();
    }
}

TEST(MotDataset, SeqinfoKeepsTheFramesInsideTheSequence)
{
    // The [Other] section also sets imDir=/etc; only the [Sequence] value may be kept, as the
    // check of imageFolder below shows.
    const Result<MotSequenceInfo> info = parseMotSeqinfo("[Sequence]\nname=MOT-02\nimDir=frames/left\nframeRate=29.97\n"
                                                         "seqLength=600\nimWidth=1920\nimHeight=1080\nimExt=.png\n"
                                                         "[Other]\nimDir=/etc\n");
    ASSERT_TRUE(info) << info.error().toStdString();
    EXPECT_EQ(info.value().name, "MOT-02");
    EXPECT_EQ(info.value().imageFolder, "frames/left");
    EXPECT_EQ(info.value().imageSuffix, ".png");
    EXPECT_EQ(info.value().length, 600);
    EXPECT_EQ(info.value().width, 1920);
    EXPECT_DOUBLE_EQ(info.value().frameRate, 29.97);
    // Written and read back: the same description.
    const Result<MotSequenceInfo> again = parseMotSeqinfo(motSeqinfoText(info.value()));
    // motSeqinfoText writes the description as text, and parsing that text again must give the
    // same folder and height.
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value().imageFolder, "frames/left");
    EXPECT_EQ(again.value().height, 1080);

    // A folder that climbs out with "..", an absolute folder, a suffix holding a path or lacking
    // its dot, and a length that is not a number are each refused.
    for (const char* text :
        { "[Sequence]\nimDir=../elsewhere\n", "[Sequence]\nimDir=/etc\n", "[Sequence]\nimDir=a/../../b\n",
            "[Sequence]\nimExt=/../x\n", "[Sequence]\nimExt=jpg\n", "[Sequence]\nseqLength=many\n" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseMotSeqinfo(text));
    }
}
