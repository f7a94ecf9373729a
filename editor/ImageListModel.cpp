/*
 * Presents the shared rows as a four-column table through order_ (table row to row index) and its
 * inverse position_ (row index to table row, or -1 when the row is not shown), which mapPositions
 * rebuilds after every change of order_. reset starts the views over, reorder keeps their
 * persistent indices by following each one's row index into the new order, and rowsChanged or
 * allChanged report figures changed in place. A header click only builds an ImageListSort and
 * hands it to onSort; the model never sorts itself.
 */
#include "editor/ImageListModel.h"

#include <algorithm>

ImageListModel::ImageListModel(const ImageListRows& rows, QObject* parent)
    : QAbstractTableModel(parent)
    , rows_(rows)
{
}

int ImageListModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows and columns.
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int ImageListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ImageListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    // order_ turns the table row into an index of the shared rows.
    const ImageListRow& row = rows_.row(order_[static_cast<std::size_t>(index.row())]);
    if (role == Qt::ToolTipRole) {
        if (!row.error.isEmpty())
            return QString("The annotation file cannot be read: %1").arg(row.error);
        return row.path;
    }
    // Name and state are left aligned, the two figure columns right aligned.
    if (role == Qt::TextAlignmentRole && index.column() != NameColumn && index.column() != StateColumn)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case NameColumn:
        return row.name;
    case StateColumn: {
        QString text = imageListStateText(row.state());
        if (row.state() == ImageListState::NotReviewed && row.hasModelEntries())
            text += " (model)";
        if (!row.error.isEmpty())
            text += " (unreadable)";
        return text;
    }
    case AnnotationsColumn:
        // An image without an annotation file, or whose figures are not read yet, shows an empty
        // cell rather than 0.
        return row.known && row.review != ReviewState::NoAnnotationFile ? QVariant(row.annotations) : QVariant();
    case LowestColumn:
        // Two decimals, so 0.4567 shows as "0.46"; empty when the row has no confidence.
        return row.lowest ? QVariant(QString::number(double(*row.lowest), 'f', 2)) : QVariant();
    default:
        return QVariant();
    }
}

QVariant ImageListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return tr("Image");
    case StateColumn:
        return tr("State");
    case AnnotationsColumn:
        return tr("Annotations");
    case LowestColumn:
        return tr("Lowest");
    default:
        return QVariant();
    }
}

void ImageListModel::sort(int column, Qt::SortOrder order)
{
    ImageListSort sort;
    switch (column) {
    case StateColumn:
        sort.key = ImageListSortKey::State;
        break;
    case AnnotationsColumn:
        sort.key = ImageListSortKey::Annotations;
        break;
    case LowestColumn:
        sort.key = ImageListSortKey::LowestConfidence;
        break;
    // The name column, and any other section, sorts by name.
    default:
        sort.key = ImageListSortKey::Name;
        break;
    }
    sort.descending = order == Qt::DescendingOrder;
    // Without onSort a header click changes nothing.
    if (onSort)
        onSort(sort);
}

QString ImageListModel::pathAt(int tableRow) const
{
    if (tableRow < 0 || tableRow >= rowCount())
        return QString();
    return rows_.row(order_[static_cast<std::size_t>(tableRow)]).path;
}

int ImageListModel::tableRowOf(int rowIndex) const
{
    if (rowIndex < 0 || rowIndex >= static_cast<int>(position_.size()))
        return -1;
    return position_[static_cast<std::size_t>(rowIndex)];
}

void ImageListModel::mapPositions()
{
    // Sized by all the rows, not the shown ones, so a filtered-out row stays -1; tableRowOf reads
    // this, so it must follow every change of order_.
    position_.assign(static_cast<std::size_t>(rows_.size()), -1);
    for (std::size_t i = 0; i < order_.size(); ++i)
        position_[static_cast<std::size_t>(order_[i])] = static_cast<int>(i);
}

void ImageListModel::reset(std::vector<int> order)
{
    beginResetModel();
    order_ = std::move(order);
    mapPositions();
    endResetModel();
}

void ImageListModel::reorder(std::vector<int> order)
{
    // The same order: only figures can have changed, so a dataChanged replaces the layout change.
    if (order == order_) {
        allChanged();
        return;
    }
    emit layoutAboutToBeChanged();
    // Each persistent index's row index is taken while order_ still holds the old order; an index
    // past the table maps to -1.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> rowIndices;
    rowIndices.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before)
        rowIndices.push_back(index.row() < rowCount() ? order_[static_cast<std::size_t>(index.row())] : -1);
    order_ = std::move(order);
    mapPositions();
    QModelIndexList after;
    after.reserve(before.size());
    for (int i = 0; i < before.size(); ++i) {
        const int tableRow = tableRowOf(rowIndices[static_cast<std::size_t>(i)]);
        // A row filtered out becomes an invalid index; a row that moved keeps its column, e.g. row
        // index 7 at table row 2 that is now at table row 5 stays selected at row 5.
        after.append(tableRow < 0 ? QModelIndex() : index(tableRow, before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void ImageListModel::rowsChanged(const std::vector<int>& rowIndices)
{
    // One dataChanged spans the lowest to the highest shown table row, e.g. rows at table rows 3
    // and 9 signal 3 to 9, the rows between included; when none is shown nothing is emitted.
    int first = rowCount();
    int last = -1;
    for (const int rowIndex : rowIndices) {
        const int tableRow = tableRowOf(rowIndex);
        if (tableRow < 0)
            continue;
        first = std::min(first, tableRow);
        last = std::max(last, tableRow);
    }
    if (last >= first)
        emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
}

void ImageListModel::allChanged()
{
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}
