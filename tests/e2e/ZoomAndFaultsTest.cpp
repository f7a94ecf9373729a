// The real lumitag executable in a private X server with real key and mouse
// events: the wheel zooms at the cursor, an edit at about 4x zoom moves an
// edge by screen pixels, a left drag draws a box, and edits are never lost
// without a word (a drag key released over the class list, E held with a
// drop, a box pushed onto an equal one, the exit question's Cancel, Revert
// and "Ask" after a save, a click in the margin, Ctrl+S over the class list).
#include "annotation/AnnotationFile.h"
#include "e2e/ProgramDriver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSettings>

#include <cmath>

using namespace e2e;

namespace {

const QRgb background = qRgb(30, 160, 90);
const QRgb marker = qRgb(220, 40, 40);
const QRgb secondColour = qRgb(200, 60, 170);

Annotation person(BoundingBox box)
{
    Annotation annotation;
    annotation.rect = box;
    annotation.classes.insert(ClassEntry { "person", 1.0f, {} });
    return annotation;
}

// The annotation the user made (confidence 0), or null.
const Annotation* userMade(const AnnotationList& annotations)
{
    const Annotation* made = nullptr;
    for (const Annotation& a : annotations)
        made = a.classes.size() == 1 && a.classes.front().conf == 0.0f ? &a : made;
    return made;
}

class LumitagZoomAndFaults : public LumitagXTest {
protected:
    void SetUp() override
    {
        LumitagXTest::SetUp();
        if (HasFatalFailure())
            return;
        env.insert("LUMITAG_TRACE_STATUS", "1");
        work = temp.path() + "/work";
        QDir().mkpath(work);
        // 400 x 300 with a 10 x 10 marker whose centre is at (305, 205).
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(background);
        QPainter(&image).fillRect(300, 200, 10, 10, QColor(marker));
        ASSERT_TRUE(image.save(work + "/one.png"));
        QImage second(400, 300, QImage::Format_RGB32);
        second.fill(secondColour);
        ASSERT_TRUE(second.save(work + "/two.png"));
    }

    void TearDown() override
    {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    QString annotationFile() const { return work + "/one.anns.json"; }

    // Starts the program on one.png with these annotations in its file (a
    // "person" class puts the class on key 1), no auto-annotation, plain
    // clicks and the save policy given.
    void start(const std::vector<Annotation>& annotations, const QString& savePolicy = "Never")
    {
        if (!annotations.empty()) {
            AnnotationList list;
            for (const Annotation& a : annotations)
                list.insert(a);
            ASSERT_EQ(list.size(), annotations.size());
            ASSERT_TRUE(writeAnnotationFile(annotationFile(), list, true).ok);
        }
        QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
        {
            QSettings settings(settingsFile(), QSettings::IniFormat);
            settings.setValue("DefaultImageFilePath", work + "/one.png");
            settings.setValue("LumitagWidget/radioButton_AutoAnnotateOnEmpty", false);
            settings.setValue("LumitagWidget/radioButton_AutoAnnotateAlways", false);
            settings.setValue("LumitagWidget/radioButton_AutoAnnotateNever", true);
            settings.setValue("LumitagWidget/groupBox_Proc_QuickSegmentation", false);
            settings.setValue("LumitagWidget/radioButton_AskOverwrite", savePolicy == "Ask");
            settings.setValue("LumitagWidget/radioButton_AlwaysOverwriteAnnotations", savePolicy == "Always");
            settings.setValue("LumitagWidget/radioButton_NeverOverwriteAnnotations", savePolicy == "Never");
        }
        process = startLumitag(env, { "--data-root", dataRoot });
        errors = std::make_unique<ErrorLines>(process.get());
        window = x.waitForWindow("^Vantor Lumitag$");
        ASSERT_FALSE(window.isEmpty()) << errors->all().toStdString();
        xdotool({ "windowfocus", "--sync", window });
        image = waitForSteadyArea(background);
        ASSERT_FALSE(image.isEmpty()) << "the image is not on the screen";
        EXPECT_NEAR(double(image.width()) / image.height(), 400.0 / 300.0, 0.02);
    }

    QRect waitForSteadyArea(QRgb colour) const { return e2e::waitForSteadyArea(x, colour); }

    // The screen point over a relative image point of the fitted view.
    QPoint at(double rx, double ry) const
    {
        return image.topLeft() + QPoint(int(rx * image.width()), int(ry * image.height()));
    }
    // A point over the class list, left of the view at the image's height.
    QPoint overClassList() const { return image.topLeft() + QPoint(-60, image.height() / 2); }

    void moveTo(QPoint p) const
    {
        xdotool({ "mousemove", QString::number(p.x()), QString::number(p.y()), "sleep", "0.3" });
    }

    // Ctrl+S, then the annotation file once it has been written again.
    AnnotationList saveAndRead()
    {
        const FileStamp before = FileStamp::of(annotationFile());
        xdotool({ "key", "ctrl+s" });
        EXPECT_TRUE(waitUntil([&] { return FileStamp::of(annotationFile()) != before; })) << "Ctrl+S wrote nothing";
        const AnnotationFileRead read = readAnnotationFile(annotationFile());
        EXPECT_TRUE(read.ok) << read.error;
        return read.annotations;
    }

    // Leaves through File > Exit; no question may be left open.
    void exitCleanly() { EXPECT_EQ(exitThroughMenu(x, *process, window), 0) << "the program did not end cleanly"; }

    QString work;
    std::unique_ptr<QProcess> process;
    std::unique_ptr<ErrorLines> errors;
    QString window;
    QRect image;
};

} // namespace

TEST_F(LumitagZoomAndFaults, WheelZoomKeepsThePointUnderTheCursorAndAnEditAtFourTimes)
{
    ASSERT_NO_FATAL_FAILURE(start({ person({ 0.1f, 0.1f, 0.05f, 0.05f }) }));
    const int fitCols = image.width();
    // The cursor on the marker's centre, away from the view's centre.
    const QPoint cursor = at(305.0 / 400, 205.0 / 300);
    moveTo(cursor);
    const QRect before = areaOf(x.screen(), marker);
    ASSERT_FALSE(before.isEmpty());
    // The marker once six notches up (1.25^6, about 3.8 times) have landed
    // and the exact picture has replaced the quick preview of the turn: the
    // same on three looks in a row.
    const auto grownMarker = [&] {
        QRect grown, last;
        int same = 0;
        EXPECT_TRUE(waitUntil([&] {
            grown = areaOf(x.screen(), marker);
            same = grown.width() > before.width() * 3.5 && grown == last ? same + 1 : 0;
            last = grown;
            return same >= 2;
        })) << "the marker did not grow: "
            << before.width() << " -> " << grown.width();
        return grown;
    };
    xdotool({ "click", "--repeat", "6", "--delay", "150", "4" });
    const QRect after = grownMarker();
    ASSERT_GT(after.width(), before.width() * 3.5);
    // The image point under the cursor stays under it: the marker's centre
    // moves away from the cursor by the zoom factor (a zoom about any other
    // point moves it by far more).
    const double factor = std::pow(1.25, 6);
    const QPointF centreBefore = QRectF(before).center(), centreAfter = QRectF(after).center();
    EXPECT_NEAR(centreAfter.x() - cursor.x(), factor * (centreBefore.x() - cursor.x()), 2.5)
        << centreBefore.x() << " -> " << centreAfter.x() << " cursor " << cursor.x();
    EXPECT_NEAR(centreAfter.y() - cursor.y(), factor * (centreBefore.y() - cursor.y()), 2.5)
        << centreBefore.y() << " -> " << centreAfter.y() << " cursor " << cursor.y();
    // The displayed image is the fitted one times 1.25^6, truncated.
    const int zoomedCols = static_cast<int>(std::floor(fitCols * factor));

    // An edit at that zoom: a click creates the 0.1 x 0.1 box there, D with
    // 50 pixels of travel widens it by 50 * 0.2 screen pixels, which is
    // 10 / zoomedCols of the image's width.
    xdotool({ "click", "1", "sleep", "0.3" });
    xdotool({ "keydown", "d", "sleep", "0.3", "mousemove_relative", "--", "50", "0", "sleep", "0.3", "keyup", "d",
        "sleep", "0.3" });
    const AnnotationList saved = saveAndRead();
    ASSERT_EQ(saved.size(), 2u) << annotationFileText(saved, true);
    const Annotation* created = userMade(saved);
    ASSERT_NE(created, nullptr);
    // Where the cursor was at fit, within half a pixel of the fitted image.
    const QPointF underCursor(
        (cursor.x() - image.left() + 0.5) / fitCols, (cursor.y() - image.top() + 0.5) / image.height());
    EXPECT_NEAR(created->rect.x_c - created->rect.width / 2, underCursor.x() - 0.05, 0.5 / fitCols);
    EXPECT_NEAR(created->rect.y_c, underCursor.y(), 0.5 / image.height());
    const double grown = created->rect.width - 0.1;
    EXPECT_NEAR(grown, 50 * 0.2 / zoomedCols, 2e-5);
    EXPECT_LT(grown, 0.5 * 50 * 0.2 / fitCols); // much finer than at fit

    // F fits again.
    xdotool({ "key", "f" });
    EXPECT_EQ(waitForSteadyArea(background).width(), fitCols);

    // A fast turn (six notches without a pause, which arrive together and
    // are drawn as one picture) ends where the slow one did.
    moveTo(cursor);
    xdotool({ "click", "--repeat", "6", "--delay", "0", "4" });
    const QRect fast = grownMarker();
    ASSERT_GT(fast.width(), before.width() * 3.5);
    EXPECT_NEAR(QRectF(fast).center().x(), centreAfter.x(), 1.0);
    EXPECT_NEAR(QRectF(fast).center().y(), centreAfter.y(), 1.0);
    xdotool({ "key", "f" });
    EXPECT_EQ(waitForSteadyArea(background).width(), fitCols);
    exitCleanly();
}

TEST_F(LumitagZoomAndFaults, LeftDragDrawsABoxAndAMarginClickCreatesNothing)
{
    ASSERT_NO_FATAL_FAILURE(start({ person({ 0.9f, 0.9f, 0.05f, 0.05f }) }));
    const QPoint from = at(0.2, 0.3);
    const QPoint to = at(0.6, 0.7);
    moveTo(from);
    xdotool({ "mousedown", "1", "sleep", "0.2", "mousemove", QString::number(from.x() + 20),
        QString::number(from.y() + 10), "sleep", "0.2", "mousemove", QString::number(to.x()), QString::number(to.y()),
        "sleep", "0.2", "mouseup", "1", "sleep", "0.3" });
    // Left and right clicks in the grey margin above the image (the view is
    // wider than high for this image, so the margin is above and below it).
    const QPoint margin = image.topLeft() + QPoint(image.width() / 2, -15);
    ASSERT_NE(x.screen().pixel(margin) & 0xffffff, background & 0xffffff);
    moveTo(margin);
    xdotool({ "click", "1", "sleep", "0.3", "click", "3", "sleep", "0.3" });
    const AnnotationList saved = saveAndRead();
    ASSERT_EQ(saved.size(), 2u) << annotationFileText(saved, true);
    const Annotation* drawn = userMade(saved);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->classes.front().name, "person");
    // Corner to corner, within a screen pixel and a half.
    const double px = 1.5 / image.width(), py = 1.5 / image.height();
    EXPECT_NEAR(drawn->rect.x_c - drawn->rect.width / 2, 0.2, px);
    EXPECT_NEAR(drawn->rect.x_c + drawn->rect.width / 2, 0.6, px);
    EXPECT_NEAR(drawn->rect.y_c - drawn->rect.height / 2, 0.3, py);
    EXPECT_NEAR(drawn->rect.y_c + drawn->rect.height / 2, 0.7, py);
    exitCleanly();
}

TEST_F(LumitagZoomAndFaults, DragKeyReleasedOverTheClassListEndsTheEdit)
{
    ASSERT_NO_FATAL_FAILURE(start({ person({ 0.5f, 0.5f, 0.2f, 0.2f }) }));
    moveTo(at(0.5, 0.5));
    // E held, the box moves with 40 pixels of travel; the pointer then goes
    // over the class list and E is released there.
    const QPoint list = overClassList();
    xdotool({ "keydown", "e", "sleep", "0.3", "mousemove_relative", "--", "40", "0", "sleep", "0.3", "mousemove",
        QString::number(list.x()), QString::number(list.y()), "sleep", "0.3", "keyup", "e", "sleep", "0.3" });
    // Back over the image, plain moves must not move the box any more.
    moveTo(at(0.3, 0.3));
    xdotool({ "mousemove_relative", "--", "60", "40", "sleep", "0.3", "mousemove_relative", "--", "30", "30", "sleep",
        "0.3" });
    const AnnotationList saved = saveAndRead();
    ASSERT_EQ(saved.size(), 1u);
    const float moved = saved.front().rect.x_c - 0.5f;
    EXPECT_GT(moved, 0.0f);
    EXPECT_LT(moved, 2 * 40 * 0.2f / image.width()); // what the first travel gave, not more
    EXPECT_FLOAT_EQ(saved.front().rect.y_c, 0.5f);
    exitCleanly();
}

TEST_F(LumitagZoomAndFaults, EHeldOneAndAHalfSecondsWithADropKeepsTheCopy)
{
    ASSERT_NO_FATAL_FAILURE(start({ person({ 0.5f, 0.5f, 0.2f, 0.2f }) }));
    moveTo(at(0.5, 0.5));
    // E held for well over the repeat delay; the copy is dropped after 1.5 s
    // and the held box moves on before E is released.
    xdotool({ "keydown", "e", "sleep", "0.3", "mousemove_relative", "--", "60", "0", "sleep", "1.5", "click", "3",
        "sleep", "0.3", "mousemove_relative", "--", "0", "80", "sleep", "0.5", "keyup", "e", "sleep", "0.3" });
    const AnnotationList saved = saveAndRead();
    ASSERT_EQ(saved.size(), 2u) << annotationFileText(saved, true);
    // The copy where the box was at the drop, the box itself further down.
    const double dx = 60 * 0.2 / image.width(), dy = 80 * 0.2 / image.height();
    const double tolerance = 2e-5;
    std::vector<BoundingBox> boxes;
    for (const Annotation& a : saved)
        boxes.push_back(a.rect);
    std::sort(boxes.begin(), boxes.end(), [](const BoundingBox& a, const BoundingBox& b) { return a.y_c < b.y_c; });
    EXPECT_NEAR(boxes[0].x_c, 0.5 + dx, tolerance);
    EXPECT_NEAR(boxes[0].y_c, 0.5, tolerance);
    EXPECT_NEAR(boxes[1].x_c, 0.5 + dx, tolerance);
    EXPECT_NEAR(boxes[1].y_c, 0.5 + dy, tolerance);
    exitCleanly();
}

TEST_F(LumitagZoomAndFaults, ABoxPushedOntoAnEqualOneGoesBack)
{
    // Two "person" boxes equal but for their place; E pushes the second
    // against the left border, where it equals the first exactly.
    const BoundingBox atBorder { 0.05f, 0.5f, 0.1f, 0.1f };
    const BoundingBox pushed { 0.3f, 0.5f, 0.1f, 0.1f };
    ASSERT_NO_FATAL_FAILURE(start({ person(atBorder), person(pushed) }));
    moveTo(at(0.3, 0.5));
    // The program parks the cursor in the view's centre while E is held and
    // reads each move's travel: steps small enough to stay over the view
    // even when a few come before the program parks the cursor again, 900
    // pixels in all, five times what reaches the border.
    QStringList push { "keydown", "e", "sleep", "0.3" };
    for (int step = 0; step < 15; ++step)
        push << QStringList { "mousemove_relative", "--", "-60", "0", "sleep", "0.2" };
    push << QStringList { "keyup", "e", "sleep", "0.3" };
    xdotool(push);
    // The status bar says why.
    EXPECT_FALSE(errors->waitFor("status-message The box went back").isEmpty()) << errors->all().toStdString();
    const AnnotationList saved = saveAndRead();
    ASSERT_EQ(saved.size(), 2u) << annotationFileText(saved, true);
    EXPECT_NE(findByBox(saved, atBorder), saved.end());
    EXPECT_NE(findByBox(saved, pushed), saved.end());
    exitCleanly();
}

TEST_F(LumitagZoomAndFaults, ExitQuestionCancelKeepsTheProgramRunning)
{
    ASSERT_NO_FATAL_FAILURE(start({}));
    moveTo(at(0.5, 0.5));
    xdotool({ "click", "1", "sleep", "0.3" });
    x.key(window, "alt+f");
    xdotool({ "key", "x" });
    // The question lists the image; Escape is its Cancel.
    const QString question = x.waitForWindow("^Lumitag$", 20000);
    ASSERT_FALSE(question.isEmpty()) << "no exit question";
    xdotool({ "windowfocus", "--sync", question });
    xdotool({ "key", "Escape" });
    ASSERT_TRUE(waitUntil([&] {
        return x.xdotool({ "search", "--onlyvisible", "--name", "^Lumitag$" }).isEmpty();
    })) << "the question stayed open";
    EXPECT_FALSE(process->waitForFinished(2000)) << "Cancel ended the program";
    EXPECT_FALSE(x.xdotool({ "search", "--onlyvisible", "--name", "^Vantor Lumitag" }).isEmpty())
        << "the window is gone";
    // Still editing the same image with the box: Ctrl+S writes it, then the
    // exit asks nothing.
    xdotool({ "windowfocus", "--sync", window });
    moveTo(at(0.5, 0.5));
    EXPECT_EQ(saveAndRead().size(), 1u);
    exitCleanly();
}

TEST_F(LumitagZoomAndFaults, CtrlSOverTheClassListSavesAndAskHasNothingToAskAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(start({}, "Ask"));
    moveTo(at(0.4, 0.4));
    xdotool({ "click", "1", "sleep", "0.3" });
    moveTo(overClassList());
    const AnnotationList saved = saveAndRead();
    EXPECT_EQ(saved.size(), 1u);
    // Saved: leaving under "Ask" has nothing to ask.
    moveTo(at(0.5, 0.5));
    xdotool({ "key", "Next" });
    EXPECT_FALSE(waitForSteadyArea(secondColour).isEmpty()) << "a question kept the image";
    EXPECT_TRUE(x.xdotool({ "search", "--onlyvisible", "--name", "^Lumitag$" }).isEmpty()) << "a question is open";
    exitCleanly();
}

TEST_F(LumitagZoomAndFaults, RevertAfterASaveKeepsWhatWasSaved)
{
    // Where the Revert button is: laid out by the geometry probe on the same
    // screen with the same settings.
    QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
    const ColumnLayout layout = probeColumnWidget(env, dataRoot, "pushButton_RevertCurrentAnnotations");
    ASSERT_FALSE(layout.widget.isEmpty()) << "the geometry probe found no Revert button";
    const Annotation first = person({ 0.2f, 0.2f, 0.1f, 0.1f });
    ASSERT_NO_FATAL_FAILURE(start({ first }));
    const QRect frame = windowGeometry(x, window);
    ASSERT_EQ(frame.size(), layout.window) << "the program's window is not the probe's";
    const QPoint revert = frame.topLeft() + layout.widget.center();

    // A second box, saved; then it is moved without saving.
    moveTo(at(0.6, 0.6));
    xdotool({ "click", "1", "sleep", "0.3" });
    const AnnotationList saved = saveAndRead();
    ASSERT_EQ(saved.size(), 2u);
    xdotool({ "keydown", "e", "sleep", "0.3", "mousemove_relative", "--", "50", "0", "sleep", "0.3", "keyup", "e",
        "sleep", "0.3" });

    // Revert goes back to what was saved, not to what the file held when the
    // image was opened; the status bar counts two annotations, none unsaved.
    errors->forget();
    moveTo(revert);
    xdotool({ "click", "1" });
    const QString status = errors->waitFor("^lumitag-trace status .*2 annotations \\| $");
    EXPECT_FALSE(status.isEmpty()) << errors->all().toStdString();
    // Saved again: the file still holds both boxes where they were saved.
    moveTo(at(0.5, 0.5));
    const AnnotationList again = saveAndRead();
    ASSERT_EQ(again.size(), 2u) << annotationFileText(again, true);
    for (const Annotation& a : saved)
        EXPECT_NE(findByBox(again, a.rect), again.end()) << annotationFileText(again, true);
    exitCleanly();
}
