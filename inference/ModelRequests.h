#pragma once

#include "annotation/Annotation.h"

#include <cstdint>
#include <optional>

// Which image and which request a model result was made for, and whether it
// may still be applied when it comes back from the background thread.
//
// Rules:
// - a result belongs to the image it was asked for: once another image is
//   opened (or the same one opened again) every older result is stale;
// - a newer request of the same kind makes older ones stale ("Auto Annotate"
//   pressed twice applies only the second result);
// - a result that replaces the annotations (auto-annotation) carries the
//   annotations as they were when it was asked for; when the user edited
//   them meanwhile, it is stale, so it never overwrites the user's edits;
// - a cancelled request is stale.
enum class ModelRequestKind { AutoAnnotation, Embedding, Count };

enum class Staleness {
    Current,
    ImageChanged,
    Superseded, // a newer request of its kind, or cancelled
    AnnotationsEdited,
};

struct RequestStamp {
    ModelRequestKind kind = ModelRequestKind::AutoAnnotation;
    std::uint64_t image = 0;
    std::uint64_t request = 0;
    // The annotations when the request was made, for results that replace them.
    std::optional<AnnotationList> base;
};

class ModelRequests {
public:
    // A new request of a kind; base as above, or nothing.
    [[nodiscard]] RequestStamp issue(ModelRequestKind kind, std::optional<AnnotationList> base = std::nullopt);
    // Another image (or the same one again) was opened.
    void imageChanged() { ++image_; }
    // Every request made so far is dropped.
    void cancelAll();
    [[nodiscard]] Staleness check(const RequestStamp& stamp, const AnnotationList& live) const;
    [[nodiscard]] bool isCurrent(const RequestStamp& stamp, const AnnotationList& live) const
    {
        return check(stamp, live) == Staleness::Current;
    }

private:
    std::uint64_t image_ = 1;
    std::uint64_t latest_[static_cast<int>(ModelRequestKind::Count)] = {};
};
