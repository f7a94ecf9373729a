// The panel never loses an edit without a word: edits of images left under
// "Never" stay in memory and are offered at exit, the exit question's Cancel
// keeps the program running, a drag edit ends when the view loses the
// keyboard, release/press pairs of a held key are auto-repeat, and the
// window-wide keys act with the pointer over the lists.
#include "PanelInputFixture.h"

#include "annotation/AnnotationFile.h"
#include "app/MainWindow.h"
#include "app/MainWindowUi.h"
#include "editor/AnnotationEditor.h"
#include "editor/SavePolicy.h"
#include "inference/DetectorFixtures.h"
#include "widget_support/ScriptedDialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStatusBar>

#include <opencv2/imgcodecs.hpp>

namespace {

class PanelEditSafetyTest : public PanelInputTest {
protected:
    void SetUp() override
    {
        PanelInputTest::SetUp();
        for (const char* name : { "a.png", "b.png", "c.png" })
            writeImage(rootPath(QString("set/") + name));
    }

    // Creates a plain box at (x, y) with a click.
    void createAt(float x, float y)
    {
        mouseMove(x, y);
        mouseClick(x, y);
    }

    void keyOn(QObject* receiver, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(receiver, &event);
        // An image asked for opens once it is decoded; a save is written.
        if (LumitagWidget* shown = panel ? panel.get() : windowPanel) {
            EXPECT_TRUE(shown->waitForImage(30000));
            shown->finishSaving();
        }
    }
    // The main window's panel, when the test shows a main window.
    LumitagWidget* windowPanel = nullptr;

    // A release the platform did not flag, then at once a press of the same key.
    void repeatPair(int key)
    {
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(&view(), &up);
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&view(), &down);
    }
};

// A main window over the panel test's data root, with the first image open.
class MainWindowEditSafetyTest : public PanelEditSafetyTest {
protected:
    void openWindow()
    {
        SettingsStore::setValue("DefaultImageFilePath", rootPath("set/a.png"));
        window = std::make_unique<MainWindow>();
        window->show();
        QApplication::processEvents();
        panelOf = window->ui().lumitagWidget;
        windowPanel = panelOf;
        ASSERT_TRUE(panelOf->waitForImage(30000));
        QApplication::processEvents();
        child<QGroupBox>(*panelOf, "groupBox_Proc_QuickSegmentation")->setChecked(false);
    }
    ImageAnnotationWidget& windowView() const { return *panelOf->imageWidget(); }
    void clickInWindow(float x, float y)
    {
        const QPoint at = windowView().imageOffset()
            + QPoint(
                static_cast<int>(x * windowView().displayedCols()), static_cast<int>(y * windowView().displayedRows()));
        QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&windowView(), &move);
        QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&windowView(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&windowView(), &release);
    }
    void TearDown() override
    {
        ScriptedDialogs unexpected;
        window.reset();
        PanelEditSafetyTest::TearDown();
    }

    std::unique_ptr<MainWindow> window;
    LumitagWidget* panelOf = nullptr;
};

} // namespace

TEST_F(MainWindowEditSafetyTest, ExitQuestionCancelKeepsTheWindowAndTheEdits)
{
    openWindow();
    QApplication::processEvents();
    clickInWindow(0.5f, 0.5f);
    ASSERT_EQ(windowView().annotations.size(), 1u);
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_EQ(window->windowTitle(), "Vantor Lumitag[*]");

    ScriptedDialogs dialogs;
    dialogs.answerMessage(QMessageBox::Cancel);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].buttons, QMessageBox::SaveAll | QMessageBox::Discard | QMessageBox::Cancel);
    EXPECT_TRUE(dialogs.shown()[0].text.contains("a.png")) << dialogs.shown()[0].text.toStdString();
    EXPECT_EQ(windowView().annotations.size(), 1u);
    EXPECT_FALSE(QFile::exists(rootPath("set/a.anns.json")));
    // Nothing was kept aside by the cancelled question: the edits are live only.
    EXPECT_TRUE(panelOf->unsavedEdits().empty());

    // "Ask" with Cancel keeps the window too.
    child<QRadioButton>(*panelOf, "radioButton_AskOverwrite")->setChecked(true);
    dialogs.answerMessage(QMessageBox::Cancel);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(dialogs.shown().back().text, "Save/Overwrite current annotations?");

    // Save all writes and closes.
    child<QRadioButton>(*panelOf, "radioButton_NeverOverwriteAnnotations")->setChecked(true);
    dialogs.answerMessage(QMessageBox::SaveAll);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(readAnnotationFile(rootPath("set/a.anns.json")).annotations.size(), 1u);
    EXPECT_TRUE(dialogs.allAnswersUsed());
}

TEST_F(MainWindowEditSafetyTest, NeverKeepsEditsPerImageMarksThemAndOffersThemAtExit)
{
    openWindow();
    clickInWindow(0.3f, 0.3f);
    ScriptedDialogs dialogs;
    keyOn(&windowView(), Qt::Key_PageDown);
    ASSERT_EQ(panelOf->currentImagePath(), rootPath("set/b.png"));
    EXPECT_TRUE(windowView().annotations.empty());
    EXPECT_FALSE(QFile::exists(rootPath("set/a.anns.json")));
    // The mark stays while a left image keeps edits.
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_EQ(panelOf->status().unsavedText(), "1 other image unsaved");
    auto* mark = window->statusBar()->findChild<QLabel*>("statusLabel_Unsaved");
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isVisibleTo(window.get()));
    EXPECT_EQ(mark->text(), "1 other image unsaved");

    clickInWindow(0.6f, 0.6f);
    EXPECT_EQ(mark->text(), "Unsaved, and 1 other image");
    keyOn(&windowView(), Qt::Key_PageUp);
    ASSERT_EQ(panelOf->currentImagePath(), rootPath("set/a.png"));
    ASSERT_EQ(windowView().annotations.size(), 1u); // the edit came back
    EXPECT_NEAR(windowView().annotations.front().rect.x_c, 0.3f, 0.01f);

    EXPECT_EQ(mark->text(), "Unsaved, and 1 other image");
    // Undone back to the file's content, the image has nothing unsaved.
    keyOn(&windowView(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(windowView().annotations.empty());
    EXPECT_EQ(mark->text(), "1 other image unsaved");

    dialogs.answerMessage(QMessageBox::Discard);
    EXPECT_TRUE(window->close());
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.shown()[0].text.contains("b.png"));
    EXPECT_FALSE(dialogs.shown()[0].text.contains("a.png"));
    EXPECT_FALSE(QFile::exists(rootPath("set/a.anns.json")));
    EXPECT_FALSE(QFile::exists(rootPath("set/b.anns.json")));
}

TEST_F(PanelEditSafetyTest, UndoHistoryOfAnImageOutlivesLeavingIt)
{
    open();
    child<QGroupBox>(*panel, "groupBox_Proc_QuickSegmentation")->setChecked(false);
    choose("radioButton_AlwaysOverwriteAnnotations");
    createAt(0.3f, 0.3f);
    createAt(0.7f, 0.7f);
    key(Qt::Key_PageDown);
    key(Qt::Key_PageUp);
    ASSERT_EQ(view().annotations.size(), 2u);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view().annotations.size(), 1u);
    // The buttons are steps too.
    child<QPushButton>(*panel, "pushButton_ClearCurrentAnnotations")->click();
    EXPECT_TRUE(view().annotations.empty());
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view().annotations.size(), 1u);
    child<QPushButton>(*panel, "pushButton_RevertCurrentAnnotations")->click();
    EXPECT_EQ(view().annotations.size(), 2u);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view().annotations.size(), 1u);
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(view().annotations.size(), 2u);
}

TEST_F(PanelEditSafetyTest, DragEndsWhenTheViewLosesTheKeyboardADialogOpensOrTheWindowIsDeactivated)
{
    open();
    child<QGroupBox>(*panel, "groupBox_Proc_QuickSegmentation")->setChecked(false);
    createAt(0.5f, 0.5f);
    const std::vector<std::pair<const char*, std::function<void()>>> losses = {
        { "focus out",
            [&] {
                QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
                QApplication::sendEvent(&view(), &out);
            } },
        { "dialog shown",
            [&] {
                QDialog dialog(panel.get());
                dialog.setModal(true);
                dialog.show();
                dialog.hide();
            } },
        { "window deactivated",
            [&] {
                QEvent deactivate(QEvent::WindowDeactivate);
                QApplication::sendEvent(panel->window(), &deactivate);
            } },
    };
    for (const auto& [name, lose] : losses) {
        SCOPED_TRACE(name);
        mouseMove(0.5f, 0.5f);
        key(Qt::Key_E);
        ASSERT_TRUE(view().editing);
        cursor.travel(50, 0);
        mouseMove(0.5f, 0.5f);
        const BoundingBox moved = view().heldAnnotation.rect;
        lose();
        EXPECT_FALSE(view().editing);
        EXPECT_FALSE(view().drag.anyDragKeyHeld());
        ASSERT_EQ(view().annotations.size(), 1u);
        EXPECT_EQ(view().annotations.front().rect, moved);
        // Plain mouse moves select again; they move nothing.
        cursor.travel(80, 0);
        mouseMove(0.2f, 0.2f);
        EXPECT_EQ(view().annotations.front().rect, moved);
        keyUp(Qt::Key_E);
    }
}

TEST_F(PanelEditSafetyTest, ReleasePressPairsOfAHeldKeyAreAutoRepeat)
{
    open();
    child<QGroupBox>(*panel, "groupBox_Proc_QuickSegmentation")->setChecked(false);
    createAt(0.5f, 0.5f);
    mouseMove(0.5f, 0.5f);
    key(Qt::Key_E);
    cursor.travel(100, 0);
    mouseMove(0.5f, 0.5f);
    for (int i = 0; i < 5; ++i) {
        repeatPair(Qt::Key_E);
        QTest::qWait(static_cast<int>(KeyRepeatFilter::holdMs) + 10);
        EXPECT_TRUE(view().editing) << i;
    }
    mouseClick(0.5f, 0.5f); // a copy dropped while E is held
    ASSERT_EQ(view().annotations.size(), 1u);
    repeatPair(Qt::Key_E);
    cursor.travel(0, 100);
    mouseMove(0.5f, 0.5f);
    EXPECT_TRUE(view().editing);
    EXPECT_EQ(view().annotations.size(), 1u); // the copy is still there
    keyUp(Qt::Key_E);
    EXPECT_FALSE(view().editing);
    EXPECT_EQ(view().annotations.size(), 2u);
}

TEST_F(PanelEditSafetyTest, WindowKeysActOverTheNameListAndItsOwnKeysKeepTheirMeaning)
{
    open();
    child<QGroupBox>(*panel, "groupBox_Proc_QuickSegmentation")->setChecked(false);
    ScriptedDialogs dialogs;
    dialogs.answerText("person");
    dialogs.answerText("car");
    child<QPushButton>(*panel, "pushButton_Classes_NewEntry")->click();
    child<QPushButton>(*panel, "pushButton_Classes_NewEntry")->click();
    createAt(0.5f, 0.5f);
    auto* list = child<QListView>(*panel, "listView_Names");
    keyOn(list, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(readAnnotationFile(rootPath("set/a.anns.json")).annotations.size(), 1u);
    createAt(0.2f, 0.2f);
    keyOn(list, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view().annotations.size(), 1u);
    keyOn(list, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(view().annotations.size(), 2u);
    keyOn(list, Qt::Key_Z, Qt::ControlModifier);
    keyOn(list, Qt::Key_PageDown);
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/b.png"));
    keyOn(list, Qt::Key_PageUp);
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/a.png"));
    // A file tree has the list's keys: PgDown there steps the image too.
    keyOn(child<QWidget>(*panel, "treeView_WorkingDir"), Qt::Key_PageDown);
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/b.png"));
    // Tab over the list still rolls the key bindings.
    const int before = panel->classList().classKeyStart;
    keyOn(list, Qt::Key_Tab);
    EXPECT_NE(panel->classList().classKeyStart, before);
    EXPECT_TRUE(dialogs.allAnswersUsed());
}

namespace {

// Unsaved work with a detector: the fixture detector standard_twins.onnx finds
// the same annotations on each of these equal images. Auto-annotation "New" and the save
// policy "Never" are the defaults.
class PanelUnsavedWorkTest : public PanelEditSafetyTest {
protected:
    void SetUp() override
    {
        PanelEditSafetyTest::SetUp();
        SettingsStore::setValue("DefaultDetectorMetaFilePath",
            QString::fromStdString(metas.write("standard_twins.onnx", { metaClass("cat"), metaClass("dog") })));
        for (const char* name : { "a.png", "b.png", "c.png" }) {
            const QString path = rootPath(QString("set/") + name);
            ASSERT_TRUE(cv::imwrite(path.toStdString(), cv::Mat(64, 64, CV_8UC3, cv::Scalar(40, 60, 90))));
        }
    }

    void openUnsegmented()
    {
        open();
        child<QGroupBox>(*panel, "groupBox_Proc_QuickSegmentation")->setChecked(false);
        child<QCheckBox>(*panel, "checkBox_Proc_ApplySegmentationOnAutoAnnotation")->setChecked(false);
        // The work ahead would annotate the next image before it opens.
        panel->setPrefetchEnabled(false);
    }

    // Sends a key without waiting for the model work it starts.
    void keyNow(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(&view(), &event);
    }

    // Writes an annotation file as another program would.
    void writeOutside(const QString& path, const AnnotationList& annotations)
    {
        const QByteArray text = QByteArray::fromStdString(annotationFileText(annotations, true));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(text), text.size());
    }

    static Annotation outsideBox(float x)
    {
        Annotation annotation;
        annotation.rect = { x, 0.1f, 0.05f, 0.05f };
        annotation.classes.insert(ClassEntry { "horse", 0.0f, {} });
        return annotation;
    }

    MetaFolder metas;
};

} // namespace

// Ctrl+S while the image's auto-annotation still runs waits for its result
// (the status bar says so) and writes it, whether the user then waits, steps
// to the next image or closes: never "[]" with the boxes shown afterwards.
TEST_F(PanelUnsavedWorkTest, ASaveWhileTheAutoAnnotationRunsWritesItsResult)
{
    enum class Then { Waits, StepsOn, Closes };
    const struct {
        const char* name;
        Then then;
    } cases[] = {
        { "waits", Then::Waits },
        { "steps on", Then::StepsOn },
        { "closes", Then::Closes },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(rootPath("set/a.anns.json"));
        QFile::remove(rootPath("set/b.anns.json"));
        settleModels = true;
        ASSERT_NO_FATAL_FAILURE(openUnsegmented());
        const size_t found = view().annotations.size(); // a.png, annotated at start
        ASSERT_GT(found, 0u);
        key(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(QFile::exists(rootPath("set/a.anns.json")));
        settleModels = false;
        keyNow(Qt::Key_PageDown);
        ASSERT_TRUE(panel->waitForImage(30000));
        ASSERT_EQ(QFileInfo(panel->currentImagePath()).fileName(), "b.png");
        // The detection of b.png runs; its result comes back through the event loop.
        ASSERT_TRUE(panel->modelsBusy());
        ASSERT_TRUE(view().annotations.empty());
        keyNow(Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(panel->saveWaitsForAutoAnnotation());
        EXPECT_FALSE(QFile::exists(rootPath("set/b.anns.json")));
        EXPECT_EQ(panel->status().noteText(), "Saving when the auto-annotation ends…");

        ScriptedDialogs dialogs; // a.png and b.png: no question on the way
        switch (c.then) {
        case Then::Waits:
            ASSERT_TRUE(panel->waitForModels(60000));
            break;
        case Then::StepsOn:
            keyNow(Qt::Key_PageDown);
            ASSERT_TRUE(panel->waitForImage(30000));
            break;
        case Then::Closes:
            EXPECT_TRUE(panel->confirmClose());
            break;
        }
        // The save is written on a thread of its own.
        panel->finishSaving();
        const AnnotationFileRead saved = readAnnotationFile(rootPath("set/b.anns.json"));
        ASSERT_TRUE(saved.ok);
        EXPECT_EQ(saved.annotations.size(), found);
        EXPECT_FALSE(panel->saveWaitsForAutoAnnotation());
        if (QFileInfo(panel->currentImagePath()).fileName() == "b.png") {
            EXPECT_EQ(saved.annotations.size(), view().annotations.size());
            EXPECT_TRUE(panel->status().unsavedText().isEmpty());
        }
        EXPECT_TRUE(dialogs.shown().empty());
        panel.reset();
    }
}

// Auto-annotation results looked at and left under "Never" are unsaved work:
// the status bar says so, the exit question lists them with the edited
// images, and "Save all" writes them. Going back to an image the user did
// not touch annotates it afresh (the same boxes) and it stays unsaved.
TEST_F(PanelUnsavedWorkTest, AutoAnnotationResultsLeftUnderNeverAreOfferedAtExit)
{
    ASSERT_NO_FATAL_FAILURE(openUnsegmented());
    const size_t found = view().annotations.size();
    ASSERT_GT(found, 0u);
    EXPECT_EQ(panel->status().unsavedText(), "Unsaved");
    key(Qt::Key_PageDown);
    key(Qt::Key_PageDown);
    ASSERT_EQ(QFileInfo(panel->currentImagePath()).fileName(), "c.png");
    EXPECT_EQ(panel->status().unsavedText(), "Unsaved, and 2 other images");
    const int detections = panel->modelRuns().detector;
    key(Qt::Key_PageUp);
    ASSERT_EQ(QFileInfo(panel->currentImagePath()).fileName(), "b.png");
    EXPECT_EQ(view().annotations.size(), found);
    EXPECT_EQ(panel->modelRuns().detector, detections + 1);
    EXPECT_EQ(panel->status().unsavedText(), "Unsaved, and 2 other images");
    EXPECT_EQ(panel->imagesWithUnsavedEdits().size(), 3);

    ScriptedDialogs dialogs;
    dialogs.answerMessage(QMessageBox::Cancel);
    EXPECT_FALSE(panel->confirmClose());
    ASSERT_EQ(dialogs.shown().size(), 1u);
    for (const char* name : { "a.png", "b.png", "c.png" })
        EXPECT_TRUE(dialogs.shown()[0].text.contains(name)) << name;
    dialogs.answerMessage(QMessageBox::SaveAll);
    EXPECT_TRUE(panel->confirmClose());
    for (const char* name : { "set/a.anns.json", "set/b.anns.json", "set/c.anns.json" }) {
        const AnnotationFileRead saved = readAnnotationFile(rootPath(name));
        EXPECT_TRUE(saved.ok) << name;
        EXPECT_EQ(saved.annotations.size(), found) << name;
    }
    EXPECT_TRUE(dialogs.allAnswersUsed());
}

// An annotation file that another program changed since the image was opened
// is asked about before it is written: on Ctrl+S ("Save" overwrites, "Discard"
// reloads it with the edit one undo step away, "Cancel" writes nothing), on
// leaving the image under "Always", and for the edits kept for another image.
TEST_F(PanelUnsavedWorkTest, AnAnnotationFileChangedOnDiskIsAskedAboutBeforeItIsWritten)
{
    const QString file = rootPath("set/a.anns.json");
    const AnnotationList outside { outsideBox(0.1f), outsideBox(0.2f) };
    ASSERT_EQ(outside.size(), 2u);
    const struct {
        const char* name;
        QMessageBox::StandardButton answer;
        bool fileIsTheEditors; // otherwise the outside file's 2 boxes
        bool viewIsTheFiles;
    } cases[] = {
        { "Cancel", QMessageBox::Cancel, false, false },
        { "Discard reloads", QMessageBox::Discard, false, true },
        { "Save overwrites", QMessageBox::Save, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        ASSERT_NO_FATAL_FAILURE(openUnsegmented());
        createAt(0.5f, 0.5f);
        const AnnotationList edited = view().annotations; // the detector's and one made by hand
        ASSERT_GT(edited.size(), outside.size());
        writeOutside(file, outside);
        ScriptedDialogs dialogs;
        dialogs.answerMessage(c.answer);
        key(Qt::Key_S, Qt::ControlModifier);
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_EQ(dialogs.shown()[0].buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        EXPECT_TRUE(dialogs.shown()[0].text.contains("a.anns.json")) << dialogs.shown()[0].text.toStdString();
        EXPECT_EQ(readAnnotationFile(file).annotations.size(), c.fileIsTheEditors ? edited.size() : outside.size());
        EXPECT_TRUE(sameAnnotations(c.viewIsTheFiles ? outside : edited, view().annotations));
        if (c.answer == QMessageBox::Discard) {
            key(Qt::Key_Z, Qt::ControlModifier);
            EXPECT_TRUE(sameAnnotations(edited, view().annotations));
            key(Qt::Key_Y, Qt::ControlModifier);
        }
        // Asked once: a second save after Save or Discard has nothing to ask.
        if (c.answer != QMessageBox::Cancel) {
            key(Qt::Key_S, Qt::ControlModifier);
            EXPECT_EQ(dialogs.shown().size(), 1u);
        }
        EXPECT_TRUE(dialogs.allAnswersUsed());
        panel.reset();
    }

    // A file removed by another program since it was written holds nothing a
    // save could lose: Ctrl+S writes it again without a question.
    QFile::remove(file);
    ASSERT_NO_FATAL_FAILURE(openUnsegmented());
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QFileInfo::exists(file));
    QFile::remove(file);
    {
        ScriptedDialogs dialogs;
        key(Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(dialogs.shown().empty());
        EXPECT_EQ(readAnnotationFile(file).annotations.size(), view().annotations.size());
    }
    panel.reset();

    // Leaving the image under "Always": Cancel stays on it, Save writes.
    QFile::remove(file);
    ASSERT_NO_FATAL_FAILURE(openUnsegmented());
    const size_t found = view().annotations.size();
    choose("radioButton_AlwaysOverwriteAnnotations");
    writeOutside(file, outside);
    {
        ScriptedDialogs dialogs;
        dialogs.answerMessage(QMessageBox::Cancel);
        key(Qt::Key_PageDown);
        EXPECT_EQ(QFileInfo(panel->currentImagePath()).fileName(), "a.png");
        EXPECT_EQ(readAnnotationFile(file).annotations.size(), outside.size());
        dialogs.answerMessage(QMessageBox::Save);
        key(Qt::Key_PageDown);
        EXPECT_EQ(QFileInfo(panel->currentImagePath()).fileName(), "b.png");
        EXPECT_EQ(readAnnotationFile(file).annotations.size(), found);
        EXPECT_TRUE(dialogs.allAnswersUsed());
    }
    choose("radioButton_NeverOverwriteAnnotations");
    panel.reset();

    // Edits kept in memory for a.png under "Never", its file changed before
    // the exit question's "Save all": asked about, Discard leaves the file.
    QFile::remove(file);
    QFile::remove(rootPath("set/b.anns.json"));
    ASSERT_NO_FATAL_FAILURE(openUnsegmented());
    choose("radioButton_AutoAnnotateNever");
    key(Qt::Key_PageDown);
    ASSERT_EQ(panel->imagesWithUnsavedEdits(), QStringList { rootPath("set/a.png") });
    writeOutside(file, outside);
    ScriptedDialogs dialogs;
    dialogs.answerMessage(QMessageBox::SaveAll);
    dialogs.answerMessage(QMessageBox::Discard);
    EXPECT_TRUE(panel->confirmClose());
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_TRUE(dialogs.shown()[1].text.contains("a.anns.json"));
    EXPECT_TRUE(sameAnnotations(outside, readAnnotationFile(file).annotations));
    EXPECT_TRUE(panel->unsavedEdits().empty());
}
