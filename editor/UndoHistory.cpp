#include "editor/UndoHistory.h"

#include <algorithm>

bool operator==(const EditSnapshot& a, const EditSnapshot& b)
{
    // The list's own equivalence treats equal boxes with equal confidence
    // sums as one; a step must see every change of classes, keypoints,
    // contours and ids, so the annotations are compared field by field.
    return a.selectedRect == b.selectedRect && a.annotations.size() == b.annotations.size()
        && std::equal(a.annotations.begin(), a.annotations.end(), b.annotations.begin());
}

bool operator!=(const EditSnapshot& a, const EditSnapshot& b)
{
    return !(a == b);
}

bool UndoHistory::record(const EditSnapshot& before, const EditSnapshot& after)
{
    if (before.annotations.size() == after.annotations.size()
        && std::equal(before.annotations.begin(), before.annotations.end(), after.annotations.begin()))
        return false;
    undo_.push_back(before);
    while (undo_.size() > limit_)
        undo_.pop_front();
    redo_.clear();
    ++revision_;
    return true;
}

std::optional<EditSnapshot> UndoHistory::undo(const EditSnapshot& current)
{
    if (undo_.empty())
        return std::nullopt;
    EditSnapshot previous = std::move(undo_.back());
    undo_.pop_back();
    redo_.push_back(current);
    ++revision_;
    return previous;
}

std::optional<EditSnapshot> UndoHistory::redo(const EditSnapshot& current)
{
    if (redo_.empty())
        return std::nullopt;
    EditSnapshot next = std::move(redo_.back());
    redo_.pop_back();
    undo_.push_back(current);
    while (undo_.size() > limit_)
        undo_.pop_front();
    ++revision_;
    return next;
}
