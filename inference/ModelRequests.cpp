/*
 * Decides whether a model result that comes back late may still be applied. ModelRequests keeps an
 * image counter and one request counter per kind. issue copies both counters into a stamp, and
 * check compares a returned stamp against the current counters and, when the stamp has a base,
 * against the live annotations.
 */
#include "inference/ModelRequests.h"

#include <algorithm>
#include <utility>

namespace {

// Any change the user can make: boxes, classes, keypoints, ids, outlines.
bool unchanged(const AnnotationList& before, const AnnotationList& now)
{
    // The sizes are compared first, because std::equal reads as many elements of now as before
    // has.
    return before.size() == now.size() && std::equal(before.begin(), before.end(), now.begin());
}

} // namespace

RequestStamp ModelRequests::issue(ModelRequestKind kind, std::optional<AnnotationList> base)
{
    RequestStamp stamp;
    stamp.kind = kind;
    stamp.image = image_;
    // Per-kind counters: issuing AutoAnnotation twice gives stamps 1 and 2, and then stamp 1
    // checks as Superseded.
    stamp.request = ++latest_[static_cast<int>(kind)];
    stamp.base = std::move(base);
    return stamp;
}

void ModelRequests::cancelAll()
{
    // Bumping every counter makes every stamp issued so far mismatch, so each one checks as
    // Superseded.
    for (std::uint64_t& latest : latest_)
        ++latest;
}

Staleness ModelRequests::check(const RequestStamp& stamp, const AnnotationList& live) const
{
    // An image change is reported ahead of supersession, which is reported ahead of edits.
    if (stamp.image != image_)
        return Staleness::ImageChanged;
    if (stamp.request != latest_[static_cast<int>(stamp.kind)])
        return Staleness::Superseded;
    if (stamp.base && !unchanged(*stamp.base, live))
        return Staleness::AnnotationsEdited;
    return Staleness::Current;
}
