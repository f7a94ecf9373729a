#include "inference/PostProcess.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>

namespace {

float confidenceOf(const Annotation& candidate)
{
    const float conf = candidate.classes.empty() ? 0.0f : candidate.classes.front().conf;
    // A model that outputs NaN must not break the sort's strict order.
    return std::isnan(conf) ? -std::numeric_limits<float>::infinity() : conf;
}

const std::string& classNameOf(const Annotation& candidate)
{
    static const std::string none;
    return candidate.classes.empty() ? none : candidate.classes.front().name;
}

void sortByConfidence(std::vector<Annotation>& candidates)
{
    std::sort(candidates.begin(), candidates.end(),
        [](const Annotation& a, const Annotation& b) { return confidenceOf(a) > confidenceOf(b); });
}

float left(const BoundingBox& b)
{
    return b.x_c - b.width / 2;
}

float right(const BoundingBox& b)
{
    return b.x_c + b.width / 2;
}

float top(const BoundingBox& b)
{
    return b.y_c - b.height / 2;
}

float bottom(const BoundingBox& b)
{
    return b.y_c + b.height / 2;
}

// A box being compared, with what the comparisons need of it. Clipping is
// repeated at every comparison, as the overlap measure says; once clipping
// leaves the box unchanged it always will, and the box is marked settled so
// that the loop skips it. The results are exactly those of calling
// overlapWithFounder for every pair.
struct ComparedBox {
    BoundingBox box;
    bool settled = false;

    explicit ComparedBox(const BoundingBox& b)
        : box(b)
    {
    }

    void clip()
    {
        if (settled)
            return;
        const BoundingBox clipped = clampedToImage(box);
        settled = clipped == box;
        box = clipped;
    }
};

float overlapOf(ComparedBox& candidate, ComparedBox& founder)
{
    const BoundingBox& b = candidate.box;
    const BoundingBox& f = founder.box;
    const float width = std::max(std::min(right(b), right(f)) - std::max(left(b), left(f)), 0.0f);
    const float height = std::max(std::min(bottom(b), bottom(f)) - std::max(top(b), top(f)), 0.0f);
    const float intersection = width * height;
    founder.clip();
    candidate.clip();
    const float unionArea = b.width * b.height + f.width * f.height - intersection;
    if (!(unionArea > 0.0f))
        return b == f ? 1.0f : 0.0f;
    return intersection / unionArea;
}

// The grouping loop. Only founders matter to suppression, so the copies of
// the members are made only when the groups themselves are wanted.
std::vector<std::vector<Annotation>> group(std::vector<Annotation>& candidates, float threshold, bool keepMembers)
{
    std::vector<std::vector<Annotation>> groups;
    if (candidates.empty())
        return groups;
    sortByConfidence(candidates);

    groups.push_back({ candidates.front() });
    // The founders' boxes side by side: the inner loop runs over them for
    // every candidate.
    std::vector<ComparedBox> founders { ComparedBox(candidates.front().rect) };
    for (const Annotation& candidate : candidates) {
        ComparedBox box(candidate.rect);
        float best = 0.0f;
        for (std::size_t g = 0; g < founders.size(); ++g) {
            const float overlap = overlapOf(box, founders[g]);
            if (overlap > threshold && keepMembers) {
                groups[g].push_back(candidate);
                groups[g].back().rect = box.box;
            }
            best = std::max(best, overlap);
        }
        if (best < threshold) {
            groups.push_back({ candidate });
            groups.back().front().rect = box.box;
            founders.push_back(box);
        }
    }
    for (std::size_t g = 0; g < groups.size(); ++g)
        groups[g].front().rect = founders[g].box;
    return groups;
}

} // namespace

bool hasAreaInImage(const BoundingBox& box)
{
    if (!std::isfinite(box.x_c) || !std::isfinite(box.y_c) || !std::isfinite(box.width) || !std::isfinite(box.height))
        return false;
    if (!(box.width > 0.0f) || !(box.height > 0.0f))
        return false;
    const float half = 0.5f;
    return box.x_c - box.width * half < 1.0f && box.x_c + box.width * half > 0.0f && box.y_c - box.height * half < 1.0f
        && box.y_c + box.height * half > 0.0f;
}

void CandidateCollector::add(Annotation candidate)
{
    if (confidenceOf(candidate) < floor_ || !hasAreaInImage(candidate.rect))
        return;
    kept_.push_back(std::move(candidate));
    // Pruning at twice the limit keeps the work per candidate constant.
    if (kept_.size() >= 2 * limit_)
        prune();
}

std::vector<Annotation> CandidateCollector::take(ModelLimitNotes* notes)
{
    if (kept_.size() > limit_)
        prune();
    if (notes && cut_) {
        notes->candidatesCut = true;
        notes->candidatesKept += kept_.size();
    }
    return std::move(kept_);
}

void CandidateCollector::prune()
{
    if (kept_.size() <= limit_ || limit_ == 0)
        return;
    std::vector<float> confidences;
    confidences.reserve(kept_.size());
    for (const Annotation& candidate : kept_)
        confidences.push_back(confidenceOf(candidate));
    const auto kth = confidences.begin() + static_cast<std::ptrdiff_t>(limit_ - 1);
    std::nth_element(confidences.begin(), kth, confidences.end(), std::greater<float>());
    const float cut = *kth;
    // Everything above the cut stays; of those at the cut, the earliest fill up.
    std::size_t above = 0;
    for (float c : confidences)
        above += c > cut ? 1 : 0;
    std::size_t atCut = limit_ - above;
    std::vector<Annotation> kept;
    kept.reserve(limit_);
    for (Annotation& candidate : kept_) {
        const float c = confidenceOf(candidate);
        if (c > cut || (c == cut && atCut > 0)) {
            if (c == cut)
                --atCut;
            kept.push_back(std::move(candidate));
        }
    }
    kept_ = std::move(kept);
    floor_ = cut;
    cut_ = true;
}

float overlapWithFounder(BoundingBox& candidate, BoundingBox& founder)
{
    const float width
        = std::max(std::min(right(candidate), right(founder)) - std::max(left(candidate), left(founder)), 0.0f);
    const float height
        = std::max(std::min(bottom(candidate), bottom(founder)) - std::max(top(candidate), top(founder)), 0.0f);
    const float intersection = width * height;
    founder = clampedToImage(founder);
    candidate = clampedToImage(candidate);
    const float unionArea = candidate.width * candidate.height + founder.width * founder.height - intersection;
    if (!(unionArea > 0.0f))
        return candidate == founder ? 1.0f : 0.0f;
    return intersection / unionArea;
}

std::vector<std::vector<Annotation>> groupOverlaps(std::vector<Annotation>& candidates, float threshold)
{
    return group(candidates, threshold, true);
}

std::vector<Annotation> suppressOverlaps(std::vector<Annotation> candidates, float threshold)
{
    std::vector<std::vector<Annotation>> groups = group(candidates, threshold, false);
    std::vector<Annotation> founders;
    founders.reserve(groups.size());
    for (std::vector<Annotation>& members : groups)
        founders.push_back(std::move(members.front()));
    sortByConfidence(founders);
    return founders;
}

namespace {

// The candidates by class name; std::map orders std::string keys byte-wise, as
// the annotation records do, so classes are inserted in name order.
std::map<std::string, std::vector<Annotation>> byClassName(std::vector<Annotation> candidates)
{
    std::map<std::string, std::vector<Annotation>> byClass;
    for (Annotation& candidate : candidates) {
        const std::string name = classNameOf(candidate);
        byClass[name].push_back(std::move(candidate));
    }
    return byClass;
}

} // namespace

AnnotationList postprocessDetections(std::vector<Annotation> candidates, float iouThreshold)
{
    AnnotationList list;
    for (auto& [name, partition] : byClassName(std::move(candidates))) {
        for (Annotation& survivor : suppressOverlaps(std::move(partition), iouThreshold))
            list.insert(std::move(survivor));
    }
    return list;
}

AnnotationList finalDetections(std::vector<Annotation> candidates)
{
    AnnotationList list;
    for (auto& [name, partition] : byClassName(std::move(candidates))) {
        // Most confident first, as the survivors of a suppression come.
        std::stable_sort(partition.begin(), partition.end(),
            [](const Annotation& a, const Annotation& b) { return confidenceOf(a) > confidenceOf(b); });
        for (Annotation& kept : partition) {
            kept.rect = clampedToImage(kept.rect);
            if (hasAreaInImage(kept.rect))
                list.insert(std::move(kept));
        }
    }
    return list;
}
