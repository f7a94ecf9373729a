#pragma once

#include "annotation/Annotation.h"

#include <QString>

#include <deque>
#include <map>
#include <optional>

// One picture of what undo brings back: an image's annotations and the
// selection as they were before a user action.
struct EditSnapshot {
    AnnotationList annotations;
    BoundingBox selectedRect;
};

// Whether two snapshots hold the same annotations (every field but the mask,
// in list order) and the same selection.
[[nodiscard]] bool operator==(const EditSnapshot& a, const EditSnapshot& b);
[[nodiscard]] bool operator!=(const EditSnapshot& a, const EditSnapshot& b);

// The undo and redo stacks of one image. A step is recorded as the state
// before a user action; undo gives that state back and keeps the state it
// replaces for redo. A new step clears what could be redone. The oldest steps
// are dropped beyond the limit.
class UndoHistory {
public:
    static constexpr size_t defaultLimit = 256;

    explicit UndoHistory(size_t limit = defaultLimit)
        : limit_(limit)
    {
    }

    // Records an action that turned `before` into `after`; an action that
    // changed nothing records no step. Returns whether a step was recorded.
    bool record(const EditSnapshot& before, const EditSnapshot& after);

    // The state to show instead of `current`, or none when there is nothing
    // to undo (redo).
    [[nodiscard]] std::optional<EditSnapshot> undo(const EditSnapshot& current);
    [[nodiscard]] std::optional<EditSnapshot> redo(const EditSnapshot& current);

    [[nodiscard]] size_t undoSteps() const { return undo_.size(); }
    [[nodiscard]] size_t redoSteps() const { return redo_.size(); }
    // Changes with every recorded step, undo and redo: an action can tell
    // whether anything came between it and a later one.
    [[nodiscard]] quint64 revision() const { return revision_; }

private:
    std::deque<EditSnapshot> undo_;
    std::deque<EditSnapshot> redo_;
    size_t limit_;
    quint64 revision_ = 0;
};

// The histories of every image opened since the program started, by image
// path, so that leaving an image and coming back keeps its steps.
class UndoHistories {
public:
    void setCurrentImage(const QString& imagePath) { current_ = imagePath; }
    const QString& currentImage() const { return current_; }
    UndoHistory& current() { return histories_[current_]; }
    // The history of another image (an edit that lands on an image not open).
    UndoHistory& of(const QString& imagePath) { return histories_[imagePath]; }

private:
    std::map<QString, UndoHistory> histories_;
    QString current_;
};
