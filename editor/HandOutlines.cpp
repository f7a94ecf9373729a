/*
 * Keeps, per image path, a set of outline hashes and answers membership by hashing the asked-for
 * contours the same way, so equal point lists match whichever annotation holds them.
 */
#include "editor/HandOutlines.h"

#include <cstdint>
#include <cstring>

std::size_t outlineHash(const std::vector<Contour>& contours)
{
    std::size_t hash = 1469598103934665603ULL;
    const auto mix = [&hash](std::size_t value) { hash = (hash ^ value) * 1099511628211ULL; };
    for (const Contour& contour : contours) {
        mix(contour.size());
        for (const ContourPoint& p : contour) {
            std::uint32_t x = 0;
            std::uint32_t y = 0;
            std::memcpy(&x, &p.x, sizeof x);
            std::memcpy(&y, &p.y, sizeof y);
            // Each point's two float bit patterns are packed into one 64-bit value, and each
            // contour's point count is mixed in first, so points split differently between
            // contours hash differently.
            mix((static_cast<std::size_t>(x) << 32) | y);
        }
    }
    return hash;
}

void HandOutlines::mark(const QString& imagePath, const std::vector<Contour>& contours)
{
    if (!contours.empty())
        marked_[imagePath].insert(outlineHash(contours));
}

bool HandOutlines::contains(const QString& imagePath, const std::vector<Contour>& contours) const
{
    // An empty outline is never marked, so it is never reported as hand-made.
    if (contours.empty())
        return false;
    const auto found = marked_.find(imagePath);
    return found != marked_.end() && found->second.count(outlineHash(contours)) > 0;
}
