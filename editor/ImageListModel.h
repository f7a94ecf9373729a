#pragma once

#include "batch/ImageListRows.h"

#include <QAbstractTableModel>

#include <functional>
#include <vector>

// The image list's rows as a table for a view: image name, state, number of
// annotations and lowest model confidence, in the order ImageList chose
// (this model holds that order). Sorting by a column header asks onSort.
class ImageListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { NameColumn, StateColumn, AnnotationsColumn, LowestColumn, ColumnCount };

    ImageListModel(const ImageListRows& rows, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    // A header click: the sort asked for.
    std::function<void(const ImageListSort&)> onSort;

    [[nodiscard]] const std::vector<int>& order() const { return order_; }
    // The image path shown in a table row (empty outside).
    [[nodiscard]] QString pathAt(int tableRow) const;
    // The table row showing the row index of the rows, or -1.
    [[nodiscard]] int tableRowOf(int rowIndex) const;

    // The rows changed entirely (a new listing): the views start over.
    void reset(std::vector<int> order);
    // The same rows in another order or filtered otherwise: the views keep
    // their selection and current row where those rows are still shown.
    void reorder(std::vector<int> order);
    // The figures of these rows (indices of the rows) changed in place.
    void rowsChanged(const std::vector<int>& rowIndices);
    // Every shown row may have changed in place.
    void allChanged();

private:
    void mapPositions();

    const ImageListRows& rows_;
    std::vector<int> order_;
    // For every row index its table row, or -1.
    std::vector<int> position_;
};
