/*
 * Builds the image list's side panel: a sortable, single-selection table over the ImageList's
 * model, plus filter controls whose every change is turned into one ImageListFilter and handed to
 * ImageList::setFilter. The list drives the panel back through its signals: new class names refill
 * the class combo box, progress updates the summary label, and, when tracing is on, model resets,
 * layout changes and data changes schedule one trace line. Activating a row maps it to a path and
 * emits openRequested, while showCurrent goes the other way, from a path to a selected and
 * scrolled-to row.
 */
#include "app/ImageListPanel.h"

#include "editor/ImageList.h"
#include "editor/ImageListModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

namespace {

// With LUMITAG_TRACE_STATUS set (see StatusBarView), the list writes what it
// shows as "lumitag-trace image-list <shown>/<total>: <name> <state>, ..."
// (the first rows only), for tests that drive the real program from outside.
constexpr int kTracedRows = 10;

bool tracing()
{
    // Read once, on the first call, and kept for the life of the process; setting the variable
    // later changes nothing.
    static const bool on = qEnvironmentVariableIsSet("LUMITAG_TRACE_STATUS");
    return on;
}

// The state filter's entries: all, then one entry a state (with "not
// reviewed, model-made entries" as its own).
struct StateChoice {
    const char* text;
    std::optional<ImageListState> state;
    bool modelEntriesOnly;
};

// The order here is the state combo box's item order: applyFilter reads the entry at the combo's
// current index, so index 0 must stay the unfiltered entry and new entries must keep both in step.
const StateChoice kStateChoices[] = {
    { "All states", std::nullopt, false },
    { "Not reviewed", ImageListState::NotReviewed, false },
    { "Not reviewed, model-made entries", ImageListState::NotReviewed, true },
    { "Reviewed", ImageListState::Reviewed, false },
    { "No annotation file", ImageListState::NoAnnotationFile, false },
    { "Unsaved edits", ImageListState::Unsaved, false },
};

} // namespace

ImageListPanel::ImageListPanel(ImageList& list, QWidget* parent)
    : QWidget(parent)
    , list_(list)
    , state_(new QComboBox(this))
    , class_(new QComboBox(this))
    , lowestOn_(new QCheckBox(tr("Lowest confidence below"), this))
    , lowest_(new QDoubleSpinBox(this))
    , subfolders_(new QCheckBox(tr("Sub-folders"), this))
    , table_(new QTableView(this))
    , summary_(new QLabel(this))
{
    setObjectName("ImageListPanel");
    // The tree beside it decides the width of the column: the list takes
    // the room there is.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    state_->setObjectName("comboBox_ImageListState");
    class_->setObjectName("comboBox_ImageListClass");
    // The check boxes and the spin box have no object name: the panel's
    // saved configurations store the form's controls by name, and these are
    // not among them.
    table_->setObjectName("tableView_ImageList");
    // Added in table order, so combo index i always matches kStateChoices[i].
    for (const StateChoice& choice : kStateChoices)
        state_->addItem(tr(choice.text));
    lowest_->setRange(0.0, 1.0);
    lowest_->setSingleStep(0.05);
    lowest_->setDecimals(2);
    // The threshold filters only while lowestOn_ is checked; until then this value is just the
    // starting point.
    lowest_->setValue(0.5);
    subfolders_->setToolTip(tr("List the images of the working directory's sub-folders too"));
    auto* refresh = new QPushButton(tr("Refresh"), this);
    refresh->setObjectName("pushButton_ImageListRefresh");
    refresh->setToolTip(tr("List the working directory again (files changed by other programs)"));

    // The view shows the list's own model, so every setFilter on the list changes what the table
    // shows without the panel touching rows.
    table_->setModel(list.model());
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSortingEnabled(true);
    // The first listing is sorted by name, ascending; a header click sorts by another column from
    // then on.
    table_->sortByColumn(ImageListModel::NameColumn, Qt::AscendingOrder);
    table_->verticalHeader()->hide();
    // Fixed row heights: the view never measures 100,000 rows.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setWordWrap(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* filters = new QGridLayout;
    filters->addWidget(state_, 0, 0);
    filters->addWidget(class_, 0, 1);
    filters->addWidget(lowestOn_, 1, 0);
    filters->addWidget(lowest_, 1, 1);
    filters->addWidget(subfolders_, 2, 0);
    filters->addWidget(refresh, 2, 1);
    layout->addLayout(filters);
    layout->addWidget(table_, 1);
    layout->addWidget(summary_);

    fillClasses();
    connect(state_, qOverload<int>(&QComboBox::currentIndexChanged), this, &ImageListPanel::applyFilter);
    connect(class_, qOverload<int>(&QComboBox::currentIndexChanged), this, &ImageListPanel::applyFilter);
    connect(lowestOn_, &QCheckBox::toggled, this, &ImageListPanel::applyFilter);
    // A new threshold refilters only while the check box is on; otherwise it would produce the
    // same filter, so the refilter is skipped.
    connect(lowest_, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this] {
        if (lowestOn_->isChecked())
            applyFilter();
    });
    connect(subfolders_, &QCheckBox::toggled, this, &ImageListPanel::subfoldersToggled);
    connect(refresh, &QPushButton::clicked, this, [this] { list_.refresh(); });
    connect(&list, &ImageList::classesChanged, this, &ImageListPanel::fillClasses);
    connect(&list, &ImageList::progressChanged, this, [this] { summary_->setText(list_.progressText()); });
    // Several model signals in one pass of the event loop collapse into a single trace through
    // traceLater.
    if (tracing()) {
        connect(list.model(), &QAbstractItemModel::modelReset, this, &ImageListPanel::traceLater);
        connect(list.model(), &QAbstractItemModel::layoutChanged, this, &ImageListPanel::traceLater);
        connect(list.model(), &QAbstractItemModel::dataChanged, this, &ImageListPanel::traceLater);
    }
    // Enter and a double click (the platform's activation) open the image.
    connect(table_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        // The row is the view's row, which pathAt maps to an image; an empty path means no image
        // there, and nothing is emitted.
        const QString path = list_.model()->pathAt(index.row());
        if (!path.isEmpty())
            emit openRequested(path);
    });
}

bool ImageListPanel::subfoldersWanted() const
{
    return subfolders_->isChecked();
}

void ImageListPanel::fillClasses()
{
    // The choice is remembered by its text, not its index, since the refill re-sorts and may drop
    // names; index 0, "All classes", is remembered as empty.
    const QString chosen = class_->currentIndex() > 0 ? class_->currentText() : QString();
    // Keeps clear() and setCurrentIndex from firing applyFilter for each intermediate index; the
    // filter is set again at most once, afterwards.
    const QSignalBlocker blocker(class_);
    class_->clear();
    class_->addItem(tr("All classes"));
    QStringList names;
    for (const std::string& name : list_.rows().classNames())
        names << QString::fromStdString(name);
    names.sort(Qt::CaseInsensitive);
    class_->addItems(names);
    // Example: "cat" was chosen and the new listing has no "cat"; findText gives -1 and the combo
    // falls back to "All classes".
    const int again = chosen.isEmpty() ? 0 : class_->findText(chosen);
    class_->setCurrentIndex(again < 0 ? 0 : again);
    // Class ids change with a new listing: a class filter is set again.
    if (!chosen.isEmpty())
        QMetaObject::invokeMethod(this, &ImageListPanel::applyFilter, Qt::QueuedConnection);
}

void ImageListPanel::applyFilter()
{
    // Starts unrestricted; each control below adds only its own restriction.
    ImageListFilter filter;
    const int choice = state_->currentIndex();
    // Index 0 and any index outside the table leave state and modelEntriesOnly at their defaults.
    if (choice > 0 && choice < int(std::size(kStateChoices))) {
        filter.state = kStateChoices[choice].state;
        filter.modelEntriesOnly = kStateChoices[choice].modelEntriesOnly;
    }
    // A class chosen that no row holds yet (the list was read again) lets no row through.
    if (class_->currentIndex() > 0) {
        const int id = list_.rows().classId(class_->currentText().toStdString());
        filter.classId = id >= 0 ? id : std::numeric_limits<int>::max();
    }
    // The spin box's double is narrowed to the float the filter holds.
    if (lowestOn_->isChecked())
        filter.lowestBelow = static_cast<float>(lowest_->value());
    list_.setFilter(filter);
}

void ImageListPanel::showCurrent(const QString& image)
{
    // indexOf finds the image among the list's rows, and tableRowOf maps that to the sorted,
    // filtered table row; a negative row means the image is unknown or filtered out.
    const int row = list_.model()->tableRowOf(list_.rows().indexOf(image));
    if (row < 0) {
        // Clearing keeps the previously opened image from staying highlighted as if it were
        // current.
        table_->clearSelection();
        return;
    }
    const QModelIndex index = list_.model()->index(row, 0);
    table_->setCurrentIndex(index);
    table_->scrollTo(index);
}

void ImageListPanel::traceLater()
{
    // Only one trace is queued at a time; trace clears the flag first, so changes that arrive
    // while it runs queue a new one.
    if (traceAsked_)
        return;
    traceAsked_ = true;
    QMetaObject::invokeMethod(this, &ImageListPanel::trace, Qt::QueuedConnection);
}

void ImageListPanel::trace()
{
    traceAsked_ = false;
    const ImageListModel& model = *list_.model();
    QStringList rows;
    // At most kTracedRows rows, in the order the view shows them.
    for (int row = 0; row < std::min(model.rowCount(), kTracedRows); ++row)
        rows << model.index(row, ImageListModel::NameColumn).data().toString() + " "
                + model.index(row, ImageListModel::StateColumn).data().toString();
    // Example: 250 images with 40 passing the filter gives "40/250: " followed by the first ten
    // names, each with its state, separated by commas.
    const QString text = QString("%1/%2: %3").arg(model.rowCount()).arg(list_.imageCount()).arg(rows.join(", "));
    // Nothing is written when the text matches the last trace, so repeated signals with no visible
    // change stay silent.
    if (text == traced_)
        return;
    traced_ = text;
    // Flushed at once so a program reading standard error sees each line as soon as it is written.
    std::fprintf(stderr, "lumitag-trace image-list %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}
