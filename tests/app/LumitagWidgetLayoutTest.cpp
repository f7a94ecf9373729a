// The panel's widget tree as built by its form and constructor: object names,
// kinds, parents, texts, ranges and defaults, and what the constructor hides.
#include "PanelFixture.h"

#include <QAbstractButton>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// One row of the expected widget tree. Each text field is compared as a string with what the
// panel's widget reports, so an empty string means the helpers below return an empty QString for
// that widget.
struct Expected {
    const char* name;
    const char* kind;
    // For a widget inside the scroll area or the tab widget, the parent is the framework's own
    // inner widget ("qt_scrollarea_viewport", "qt_tabwidget_stackedwidget"), not the scroll area
    // or tab widget itself.
    const char* parent; // object name of the parent widget
    const char* text; // button text, group title or label text
    // Spelled exactly as valueOf builds it. Doubles go through QString::arg in its shortest form,
    // so 1.0 reads "1" and 0.55 reads "0.55", which gives "1..999 step 1 = 20". For a group box,
    // "checked" also says that the group is checkable.
    const char* value; // check state or "minimum..maximum = value"
    // Compared with isHidden(), which is true only for a widget hidden on its own. The children of
    // a hidden group therefore read false unless they were hidden too, as the tooltip labels were,
    // while the children of the circle group were not.
    bool hidden; // hidden by the constructor
};

// clang-format off
const Expected kTree[] = {
    {"splitter", "QSplitter", "LumitagWidget", "", "", false},
    {"Frame_Left", "QFrame", "splitter", "", "", false},
    {"scrollArea", "QScrollArea", "Frame_Left", "", "", false},
    {"scrollAreaWidgetContents", "QWidget", "qt_scrollarea_viewport", "", "", false},
    {"groupBox_Help", "QGroupBox", "scrollAreaWidgetContents", "Help (Tooltips, hover for help)", "", true},
    {"label_Tooltip_BasicControls", "QLabel", "groupBox_Help", "Basic Controls", "", true},
    {"label_Tooltip_KeypointAnnotation", "QLabel", "groupBox_Help", "Keypoint Annotation", "", true},
    {"label_Tooltip_QuickSegmentation", "QLabel", "groupBox_Help", "Quick Segmentation", "", true},
    {"label_Tooltip_Hotkeys", "QLabel", "groupBox_Help", "Hotkeys", "", true},
    {"label_Tooltip_2", "QLabel", "groupBox_Help", "Data Export And Augmentation", "", true},
    {"label_Tooltip_3", "QLabel", "groupBox_Help", "Dataset Conversion", "", true},
    {"label_Tooltip_4", "QLabel", "groupBox_Help", "Dataset Conversion (Backup)", "", true},
    {"groupBox_CurrentImage", "QGroupBox", "scrollAreaWidgetContents", "Current Image", "", false},
    {"pushButton_AutoAnnotateCurrent", "QPushButton", "groupBox_CurrentImage", "Auto Annotate", "", false},
    {"pushButton_ClearCurrentAnnotations", "QPushButton", "groupBox_CurrentImage", "Clear Annotations", "", false},
    {"pushButton_RevertCurrentAnnotations", "QPushButton", "groupBox_CurrentImage", "Revert Annotations", "", false},
    {"pushButton_SaveCurrentAnnotations", "QPushButton", "groupBox_CurrentImage", "Save Annotations", "", false},
    {"groupBox_2", "QGroupBox", "scrollAreaWidgetContents", "Image Change Actions", "", false},
    {"groupBox_AutoSaveOverwrite", "QGroupBox", "groupBox_2", "Auto Save/Overwrite Annotations", "", false},
    {"radioButton_AskOverwrite", "QRadioButton", "groupBox_AutoSaveOverwrite", "Ask", "unchecked", false},
    {"radioButton_AlwaysOverwriteAnnotations", "QRadioButton", "groupBox_AutoSaveOverwrite", "Always", "unchecked", false},
    {"radioButton_NeverOverwriteAnnotations", "QRadioButton", "groupBox_AutoSaveOverwrite", "Never", "checked", false},
    {"groupBox_AutoAnnotation", "QGroupBox", "groupBox_2", "Auto Annotation", "", false},
    {"radioButton_AutoAnnotateOnEmpty", "QRadioButton", "groupBox_AutoAnnotation", "New", "checked", false},
    {"radioButton_AutoAnnotateAlways", "QRadioButton", "groupBox_AutoAnnotation", "Always", "unchecked", false},
    {"radioButton_AutoAnnotateNever", "QRadioButton", "groupBox_AutoAnnotation", "Never", "unchecked", false},
    {"groupBox_Proc_ObjectDetection", "QGroupBox", "scrollAreaWidgetContents", "Bounding Box Detection", "checked", false},
    {"label_ConfThresh", "QLabel", "groupBox_Proc_ObjectDetection", "Confidence Thresh", "", false},
    {"spinBox_Proc_ObjectDetectionThresh", "QSpinBox", "groupBox_Proc_ObjectDetection", "", "1..100 = 50", false},
    {"label_IoUThresh", "QLabel", "groupBox_Proc_ObjectDetection", "NMS IoU Thresh", "", false},
    {"spinBox_Proc_IoUThresh", "QSpinBox", "groupBox_Proc_ObjectDetection", "", "0..100 = 50", false},
    {"label_KeypointPairDetectionThresh", "QLabel", "groupBox_Proc_ObjectDetection", "Keypoint Thresh", "", false},
    {"spinBox_Proc_KeypointPairDetectionThresh", "QSpinBox", "groupBox_Proc_ObjectDetection", "", "1..100 = 25", false},
    {"pushButton_LoadDetectionModel", "QPushButton", "groupBox_Proc_ObjectDetection", "Load Detection Model", "", false},
    {"groupBox_Proc_CircleDetection", "QGroupBox", "scrollAreaWidgetContents", "Circle Detection", "checked", true},
    {"label_BrightCircles", "QLabel", "groupBox_Proc_CircleDetection", "Bright Circles", "", false},
    {"checkBox_Proc_BrightCircles", "QCheckBox", "groupBox_Proc_CircleDetection", "", "checked", false},
    {"label_DarkCircles", "QLabel", "groupBox_Proc_CircleDetection", "Dark Circles", "", false},
    {"checkBox_Proc_DarkCircles", "QCheckBox", "groupBox_Proc_CircleDetection", "", "checked", false},
    {"label_CirclesMinRadius", "QLabel", "groupBox_Proc_CircleDetection", "Min Radius [px]", "", false},
    {"doubleSpinBox_Proc_MinRadiusScan", "QDoubleSpinBox", "groupBox_Proc_CircleDetection", "", "1..999 step 1 = 20", false},
    {"label_CirclesMaxRadius", "QLabel", "groupBox_Proc_CircleDetection", "Max Radius [px]", "", false},
    {"doubleSpinBox_Proc_MaxRadiusScan", "QDoubleSpinBox", "groupBox_Proc_CircleDetection", "", "2..1000 step 1 = 60", false},
    {"label_CirclesConfThresh", "QLabel", "groupBox_Proc_CircleDetection", "Confidence Thresh", "", false},
    {"doubleSpinBox_Proc_ConfThresh", "QDoubleSpinBox", "groupBox_Proc_CircleDetection", "", "0..1 step 0.01 = 0.55", false},
    {"groupBox_Proc_QuickSegmentation", "QGroupBox", "scrollAreaWidgetContents", "Quick Segmentation", "checked", false},
    {"checkBox_Proc_ApplySegmentationOnAutoAnnotation", "QCheckBox", "groupBox_Proc_QuickSegmentation", "Apply On Auto Annotation", "checked", false},
    {"checkBox_Proc_SaveWithContours", "QCheckBox", "groupBox_Proc_QuickSegmentation", "Save Annotations With Contours", "checked", false},
    {"checkBox_Proc_AutoSaveImageEmbedding", "QCheckBox", "groupBox_Proc_QuickSegmentation", "Auto Save Image Embedding", "unchecked", false},
    {"pushButton_LoadSegmentationModels", "QPushButton", "groupBox_Proc_QuickSegmentation", "Load Segmentation Models", "", false},
    {"groupBox_Augmentation", "QGroupBox", "scrollAreaWidgetContents", "Data Export Augmentation Settings", "", true},
    {"groupBox_Annotation", "QGroupBox", "groupBox_Augmentation", "Annotation by Detection", "", false},
    {"groupBox", "QGroupBox", "groupBox_Augmentation", "Data Category", "", false},
    {"radioButton_CategoryTraining", "QRadioButton", "groupBox", "Training", "checked", false},
    {"radioButton_CategoryValidation", "QRadioButton", "groupBox", "Validation", "unchecked", false},
    {"radioButton_CategoryTest", "QRadioButton", "groupBox", "Test", "unchecked", false},
    {"groupBox_Augmentation_2", "QGroupBox", "groupBox_Augmentation", "Augmentation", "", false},
    {"label_Grayscale", "QLabel", "groupBox_Augmentation_2", "Convert To Grayscale", "", false},
    {"checkBox_Grayscale", "QCheckBox", "groupBox_Augmentation_2", "", "unchecked", false},
    {"label_FlipHorizontal", "QLabel", "groupBox_Augmentation_2", "Add Horizontally Flipped", "", false},
    {"checkBox_FlipHorizontal", "QCheckBox", "groupBox_Augmentation_2", "", "unchecked", false},
    {"label_FlipVertical", "QLabel", "groupBox_Augmentation_2", "Add Vertically Flipped", "", false},
    {"checkBox_FlipVertical", "QCheckBox", "groupBox_Augmentation_2", "", "unchecked", false},
    {"pushButton_WriteAumgentFile", "QPushButton", "groupBox_Augmentation", "Write Augmentation Settings File", "", false},
    {"groupBox_DatasetPreparationAndTraining", "QGroupBox", "scrollAreaWidgetContents", "Dataset Preparation and Training", "", true},
    {"pushButton_NamesToMetaFile", "QPushButton", "groupBox_DatasetPreparationAndTraining", "Names to Meta File", "", false},
    {"pushButton_ConvertCocoAnnotations", "QPushButton", "groupBox_DatasetPreparationAndTraining", "COCO Dataset to Vantor Annotations", "", false},
    {"pushButton_YoloToVantorAnnotations", "QPushButton", "groupBox_DatasetPreparationAndTraining", "[Debug] Yolo to Vantor Annotations", "", true},
    {"groupBox_DatasetDarknetFramework", "QGroupBox", "groupBox_DatasetPreparationAndTraining", "Darknet Framework", "", true},
    {"pushButton_DarknetFrameworkWriteTrainingData", "QPushButton", "groupBox_DatasetDarknetFramework", "Write Training Data", "", false},
    {"pushButton_DarknetFrameworkTrainNetwork", "QPushButton", "groupBox_DatasetDarknetFramework", "Train Network", "", false},
    {"pushButton_DarknetFrameworkInstallNetwork", "QPushButton", "groupBox_DatasetDarknetFramework", "Install Network", "", false},
    {"groupBox_DatasetYoloV6PyTorch", "QGroupBox", "groupBox_DatasetPreparationAndTraining", "YoloV6 (PyTorch)", "", false},
    {"pushButton_YoloV6PyTorchWriteTrainingData", "QPushButton", "groupBox_DatasetYoloV6PyTorch", "Write Training Data", "", false},
    {"Frame_Middle", "QFrame", "splitter", "", "", false},
    {"groupBox_ClassKeypointNames", "QGroupBox", "Frame_Middle", "Classes", "", false},
    {"listView_Names", "QListView", "groupBox_ClassKeypointNames", "", "", false},
    {"frame_Classes", "QFrame", "groupBox_ClassKeypointNames", "", "", false},
    {"pushButton_Classes_NewEntry", "QPushButton", "frame_Classes", "New Entry", "", false},
    {"pushButton_Classes_CleanUpList", "QPushButton", "frame_Classes", "Clean List", "", false},
    {"imageWidget", "ImageAnnotationWidget", "Frame_Middle", "", "", false},
    {"Frame_Right", "QFrame", "splitter", "", "", false},
    {"groupBox_DataDir", "QGroupBox", "Frame_Right", "Data Directory", "", false},
    {"treeView_DataDir", "QTreeView", "groupBox_DataDir", "", "", false},
    {"pushButton_SaveConfig", "QPushButton", "groupBox_DataDir", "Save Config", "", false},
    {"pushButton_OpenDataDir", "QPushButton", "groupBox_DataDir", "Open Data Directory", "", false},
    {"groupBox_WorkingDir", "QGroupBox", "Frame_Right", "Working Directory", "", false},
    // The working-directory tree shares its place with the image list, as
    // two tabs (made in code beside the form).
    {"tabWidget_WorkingDir", "QTabWidget", "groupBox_WorkingDir", "", "", false},
    {"treeView_WorkingDir", "QTreeView", "qt_tabwidget_stackedwidget", "", "", false},
    {"ImageListPanel", "ImageListPanel", "qt_tabwidget_stackedwidget", "", "", true},
    {"comboBox_ImageListState", "QComboBox", "ImageListPanel", "", "", false},
    {"comboBox_ImageListClass", "QComboBox", "ImageListPanel", "", "", false},
    {"pushButton_ImageListRefresh", "QPushButton", "ImageListPanel", "Refresh", "", false},
    {"tableView_ImageList", "QTableView", "ImageListPanel", "", "", false},
    {"pushButton_SetWorkingDir", "QPushButton", "groupBox_WorkingDir", "Set Working Directory", "", false},
    {"pushButton_OpenWorkingDir", "QPushButton", "groupBox_WorkingDir", "Open Working Directory", "", false},
    {"label_ImageNumber", "QLabel", "groupBox_WorkingDir", "Image Number", "", true},
    {"spinBox_ImageNumber", "QSpinBox", "groupBox_WorkingDir", "", "0..0 = 0", true},
};
// clang-format on

QString textOf(const QWidget* widget)
{
    // The casts are tried from the most to the least specific kind. A QGroupBox or QLabel is no
    // QAbstractButton, so the order only matters to buttons.
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->title();
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    // Frames, spin boxes, views and plain widgets have no text here, which the table writes as "".
    return QString();
}

// Builds the value column of the table. Example: spinBox_Proc_IoUThresh with range 0..100 and
// value 50 gives "0..100 = 50", and doubleSpinBox_Proc_ConfThresh gives "0..1 step 0.01 = 0.55".
QString valueOf(const QWidget* widget)
{
    // Push buttons are handled first because they are abstract buttons too and would otherwise
    // read "unchecked" instead of "".
    if (qobject_cast<const QPushButton*>(widget))
        return QString();
    // Radio buttons and check boxes report their check state as the words the table uses.
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->isChecked() ? "checked" : "unchecked";
    if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
        // A group that cannot be checked has no value. Only checkable groups report a state, so ""
        // in the table marks a plain group.
        if (!group->isCheckable())
            return QString();
        return group->isChecked() ? "checked" : "unchecked";
    }
    // The integer form has no step, so a QSpinBox row never names one.
    if (const auto* spin = qobject_cast<const QSpinBox*>(widget))
        return QString("%1..%2 = %3").arg(spin->minimum()).arg(spin->maximum()).arg(spin->value());
    // QDoubleSpinBox is not a QSpinBox, so it reaches this branch and adds its single step to the
    // text.
    if (const auto* spin = qobject_cast<const QDoubleSpinBox*>(widget))
        return QString("%1..%2 step %3 = %4")
            .arg(spin->minimum())
            .arg(spin->maximum())
            .arg(spin->singleStep())
            .arg(spin->value());
    // Any other kind, such as labels or views, has no value.
    return QString();
}

// Named layouts and the widget whose layout tree holds each.
struct ExpectedLayout {
    const char* name;
    const char* kind;
    // A checked margin must be the same on all four sides.
    int margin; // -1: not checked
};

// Each layout is looked up by object name anywhere under the panel. Those with 0 or 4 must have
// that margin on every side, and the rest are only checked for kind.
const ExpectedLayout kLayouts[] = {
    { "verticalLayout_4", "QVBoxLayout", -1 },
    { "verticalLayout_3", "QVBoxLayout", 0 },
    { "Layout_VantorLogo", "QVBoxLayout", -1 },
    { "verticalLayout_7", "QVBoxLayout", -1 },
    { "verticalLayout_12", "QVBoxLayout", -1 },
    { "gridLayout_7", "QGridLayout", -1 },
    { "verticalLayout_11", "QVBoxLayout", -1 },
    { "horizontalLayout", "QHBoxLayout", -1 },
    { "horizontalLayout_2", "QHBoxLayout", -1 },
    { "gridLayout_5", "QGridLayout", -1 },
    { "gridLayout", "QGridLayout", -1 },
    { "gridLayout_2", "QGridLayout", -1 },
    { "verticalLayout_6", "QVBoxLayout", -1 },
    { "gridLayout_3", "QGridLayout", -1 },
    { "verticalLayout_5", "QVBoxLayout", -1 },
    { "gridLayout_6", "QGridLayout", -1 },
    { "verticalLayout_9", "QVBoxLayout", -1 },
    { "verticalLayout_13", "QVBoxLayout", -1 },
    { "verticalLayout_14", "QVBoxLayout", -1 },
    { "horizontalLayout_4", "QHBoxLayout", 0 },
    { "verticalLayout_10", "QVBoxLayout", 4 },
    { "gridLayout_9", "QGridLayout", 0 },
    { "verticalLayout", "QVBoxLayout", 0 },
    { "verticalLayout_2", "QVBoxLayout", 4 },
    { "horizontalLayout_Config", "QHBoxLayout", -1 },
    { "verticalLayout_8", "QVBoxLayout", 4 },
    { "horizontalLayout_5", "QHBoxLayout", -1 },
};

// Grid cells: (widget, grid, row, column, column span).
struct ExpectedCell {
    const char* widget;
    const char* grid;
    int row;
    int column;
    // The row span is read but never compared.
    int columnSpan;
};

// A sample of cells, not every cell of each grid. pushButton_LoadDetectionModel, for example, sits
// in row 3 and spans columns 0 and 1 of gridLayout_5.
const ExpectedCell kCells[] = {
    { "pushButton_AutoAnnotateCurrent", "gridLayout_7", 0, 0, 1 },
    { "pushButton_ClearCurrentAnnotations", "gridLayout_7", 0, 1, 1 },
    { "pushButton_RevertCurrentAnnotations", "gridLayout_7", 1, 0, 1 },
    { "pushButton_SaveCurrentAnnotations", "gridLayout_7", 1, 1, 1 },
    { "spinBox_Proc_KeypointPairDetectionThresh", "gridLayout_5", 2, 1, 1 },
    { "pushButton_LoadDetectionModel", "gridLayout_5", 3, 0, 2 },
    { "checkBox_Proc_BrightCircles", "gridLayout", 1, 1, 1 },
    { "doubleSpinBox_Proc_MaxRadiusScan", "gridLayout", 4, 1, 1 },
    { "label_CirclesConfThresh", "gridLayout", 11, 0, 1 },
    { "doubleSpinBox_Proc_ConfThresh", "gridLayout", 11, 1, 1 },
    { "checkBox_Proc_ApplySegmentationOnAutoAnnotation", "gridLayout_2", 0, 0, 1 },
    { "checkBox_Proc_SaveWithContours", "gridLayout_2", 3, 0, 1 },
    { "checkBox_Proc_AutoSaveImageEmbedding", "gridLayout_2", 4, 0, 1 },
    { "pushButton_LoadSegmentationModels", "gridLayout_2", 5, 0, 1 },
    { "checkBox_FlipVertical", "gridLayout_6", 2, 1, 1 },
    { "pushButton_Classes_NewEntry", "gridLayout_9", 0, 2, 1 },
    { "pushButton_Classes_CleanUpList", "gridLayout_9", 0, 3, 1 },
};

} // namespace

// Walks kTree against the built panel, then checks the other way round that every named widget
// appears in kTree.
TEST_F(PanelTest, WidgetTreeMatchesTheForm)
{
    auto panel = makePanel();
    // The panel's name is the root of the parent column: "splitter" lists "LumitagWidget" as its
    // parent.
    EXPECT_EQ(panel->objectName(), "LumitagWidget");
    EXPECT_EQ(panel->windowTitle(), "LumitagWidget");
    EXPECT_TRUE(panel->isEnabled());

    // Names seen in the table, for the reverse check below.
    QSet<QString> listed;
    for (const Expected& e : kTree) {
        SCOPED_TRACE(e.name);
        listed.insert(e.name);
        // findChild searches every level below the panel. If two widgets share a name, the first
        // one found is checked.
        const QWidget* widget = panel->findChild<QWidget*>(e.name);
        // ASSERT inside the loop stops the test at the first missing widget, so later rows are not
        // reported until it exists.
        ASSERT_NE(widget, nullptr);
        // className is compared exactly, so a subclass of the listed kind fails too.
        EXPECT_STREQ(widget->metaObject()->className(), e.kind);
        ASSERT_NE(widget->parentWidget(), nullptr);
        // Only the parent's object name is compared, not its kind.
        EXPECT_EQ(widget->parentWidget()->objectName(), e.parent);
        EXPECT_EQ(textOf(widget), e.text);
        EXPECT_EQ(valueOf(widget), e.value);
        // Hidden state as set when the panel was built, before any show().
        EXPECT_EQ(widget->isHidden(), e.hidden);
    }
    // Nothing named is missing from the table (the framework's own children,
    // named "qt_...", and the view's insides aside).
    const QWidget* view = panel->findChild<QWidget*>("imageWidget");
    // The reverse check: any named descendant missing from kTree is reported by its name.
    for (const QWidget* widget : panel->findChildren<QWidget*>()) {
        const QString name = widget->objectName();
        // Unnamed widgets, the framework's "qt_" helpers and whatever lives inside the image view
        // are skipped. The view pointer is tested first, so a missing view skips nothing.
        if (name.isEmpty() || name.startsWith("qt_") || (view && view->isAncestorOf(widget)))
            continue;
        // Reporting the name tells which widget needs a row in kTree.
        EXPECT_TRUE(listed.contains(name)) << name.toStdString();
    }
}

// Checks layouts by name and kind, grid placement, the closing spacer, and size, frame and view
// settings that the tree walk does not cover.
TEST_F(PanelTest, LayoutsSizesAndViewSettings)
{
    auto panel = makePanel();
    for (const ExpectedLayout& l : kLayouts) {
        SCOPED_TRACE(l.name);
        // Layouts are QObject children of their widgets, so findChild finds them by name like
        // widgets.
        const QLayout* layout = panel->findChild<QLayout*>(l.name);
        ASSERT_NE(layout, nullptr);
        EXPECT_STREQ(layout->metaObject()->className(), l.kind);
        // -1 in the table skips the margin check.
        if (l.margin >= 0) {
            EXPECT_EQ(layout->contentsMargins(), QMargins(l.margin, l.margin, l.margin, l.margin));
        }
    }
    // The logo layout is present but holds no item at all.
    EXPECT_EQ(panel->findChild<QLayout*>("Layout_VantorLogo")->count(), 0);
    // Each listed widget must sit in the named grid at the listed row and column.
    for (const ExpectedCell& c : kCells) {
        SCOPED_TRACE(c.widget);
        auto* grid = panel->findChild<QGridLayout*>(c.grid);
        ASSERT_NE(grid, nullptr);
        // indexOf gives -1 for a widget that is not in this grid or was not found (null), and the
        // ASSERT below catches both cases.
        const int index = grid->indexOf(panel->findChild<QWidget*>(c.widget));
        ASSERT_GE(index, 0);
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        // All four outputs are filled for a valid index, and only three are compared.
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(columnSpan, c.columnSpan);
    }

    // The vertical spacer closes the left column.
    auto* leftColumn = panel->findChild<QVBoxLayout*>("verticalLayout_7");
    // The last item added to the column must be a spacer: spacerItem() gives null for a widget or
    // layout item.
    QSpacerItem* spacer = leftColumn->itemAt(leftColumn->count() - 1)->spacerItem();
    ASSERT_NE(spacer, nullptr);
    // An expanding vertical policy makes the spacer take up the spare height, which pushes the
    // groups to the top.
    EXPECT_EQ(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);

    // The three frames sit side by side.
    EXPECT_EQ(child<QSplitter>(*panel, "splitter")->orientation(), Qt::Horizontal);
    // Each frame, including the class buttons' frame, uses a raised styled panel.
    for (const char* name : { "Frame_Left", "Frame_Middle", "Frame_Right", "frame_Classes" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(child<QFrame>(*panel, name)->frameShape(), QFrame::StyledPanel);
        EXPECT_EQ(child<QFrame>(*panel, name)->frameShadow(), QFrame::Raised);
    }
    // widgetResizable lets the contents widget follow the scroll area's size.
    EXPECT_TRUE(child<QScrollArea>(*panel, "scrollArea")->widgetResizable());

    // The class list's group has a fixed width policy, capped at 200.
    auto* names = child<QGroupBox>(*panel, "groupBox_ClassKeypointNames");
    EXPECT_EQ(names->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(names->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(names->maximumWidth(), 200);
    // The minimum width is 180 at 96 logical dots per inch and scales with the screen's vertical
    // DPI, truncated by the cast. At 100 dpi, 100 / 96 * 180 = 187.5 gives 187.
    EXPECT_EQ(
        names->minimumWidth(), static_cast<int>(QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 96.0 * 180));

    // The class list is bold, not editable and not selectable, and shows the panel's class model.
    auto* list = child<QListView>(*panel, "listView_Names");
    EXPECT_EQ(list->minimumHeight(), 100);
    EXPECT_TRUE(list->font().bold());
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    // The pointers are compared as QAbstractItemModel*, so the view must show exactly the panel's
    // model object.
    EXPECT_EQ(list->model(), static_cast<QAbstractItemModel*>(panel->classModel()));

    // The image view grows both ways from a minimum of 128 x 72 and takes no keyboard focus.
    auto* view = child<QWidget>(*panel, "imageWidget");
    EXPECT_EQ(view->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(view->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(view->minimumSize(), QSize(128, 72));
    EXPECT_EQ(view->focusPolicy(), Qt::NoFocus);

    // Both directory trees expand in both directions.
    for (const char* name : { "treeView_DataDir", "treeView_WorkingDir" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(child<QTreeView>(*panel, name)->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        EXPECT_EQ(child<QTreeView>(*panel, name)->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    }
    // The two working-directory buttons stretch in width but keep a fixed height.
    for (const char* name : { "pushButton_SetWorkingDir", "pushButton_OpenWorkingDir" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(child<QWidget>(*panel, name)->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        EXPECT_EQ(child<QWidget>(*panel, name)->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }
    // The image number box keeps a minimum width of 50.
    EXPECT_EQ(child<QWidget>(*panel, "spinBox_ImageNumber")->minimumWidth(), 50);
}

// Each help label's tooltip is rich text and mentions the listed phrase, and every tooltip label
// stays up for a very long time.
TEST_F(PanelTest, HelpLabelsCarryRichTextTooltips)
{
    auto panel = makePanel();
    struct Help {
        const char* label;
        const char* mentions;
    };
    // A label may appear more than once, one row for each phrase its tooltip must contain.
    const Help helps[] = {
        { "label_Tooltip_BasicControls", "PgDown" },
        // What a newcomer looks for first: drawing by dragging, zoom, undo.
        { "label_Tooltip_BasicControls", "drag from one corner to the other" },
        { "label_Tooltip_BasicControls", "mouse wheel" },
        { "label_Tooltip_BasicControls", "Ctrl+Z" },
        { "label_Tooltip_KeypointAnnotation", "Configs/Meta/coco.keypoint.meta.json" },
        { "label_Tooltip_QuickSegmentation", "Save Annotations With Contours" },
        { "label_Tooltip_Hotkeys", "Shift+Tab" },
    };
    for (const Help& h : helps) {
        SCOPED_TRACE(h.label);
        const auto* label = child<QLabel>(*panel, h.label);
        // Qt::mightBeRichText is a guess from the text's start, which looks for something
        // tag-like, so it only shows that the tooltip looks like markup.
        EXPECT_TRUE(Qt::mightBeRichText(label->toolTip()));
        EXPECT_TRUE(label->toolTip().contains(h.mentions));
        // The label's own text format, separate from the tooltip's.
        EXPECT_EQ(label->textFormat(), Qt::RichText);
    }
    // The pattern is not anchored, so it matches every name that contains "label_Tooltip",
    // including label_Tooltip_2 to _4. 999999999 ms is about 277.8 hours.
    for (const QLabel* label : panel->findChildren<QLabel*>(QRegularExpression("label_Tooltip")))
        EXPECT_EQ(label->toolTipDuration(), 999999999) << label->objectName().toStdString();
}

// Every key icon must load from the resources: it is not null and has at least one size. An empty
// keyIcons() list passes without checking anything.
TEST_F(PanelTest, KeyIconsComeFromTheResources)
{
    auto panel = makePanel();
    // keyIcons() is indexed by position, and the trace shows which key failed.
    for (std::size_t key = 0; key < panel->keyIcons().size(); ++key) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(panel->keyIcons()[key].isNull());
        EXPECT_FALSE(panel->keyIcons()[key].availableSizes().isEmpty());
    }
}
