#include "view/Colours.h"

#include <algorithm>
#include <cmath>

namespace {

// Hue in degrees (any value; it is wrapped into [0, 360)), saturation s and
// value 1, converted with the usual six-sector rule and then brightened.
cv::Scalar brightenedHsv(double hue, double s)
{
    double h = std::fmod(hue, 360.0);
    if (h < 0.0)
        h += 360.0;

    double r = 1.0, g = 1.0, b = 1.0;
    if (s > 0.0) {
        const int sector = static_cast<int>(h / 60.0);
        const double f = h / 60.0 - sector;
        const double p = 1.0 - s;
        const double q = 1.0 - s * f;
        const double t = 1.0 - s * (1.0 - f);
        switch (sector) {
        case 0:
            r = 1.0, g = t, b = p;
            break;
        case 1:
            r = q, g = 1.0, b = p;
            break;
        case 2:
            r = p, g = 1.0, b = t;
            break;
        case 3:
            r = p, g = q, b = 1.0;
            break;
        case 4:
            r = t, g = p, b = 1.0;
            break;
        default:
            r = 1.0, g = p, b = q;
            break;
        }
    }
    r = std::min(r + b / 2.0, 1.0);
    g = std::min(g + b / 2.0, 1.0);
    return { 255.0 * r, 255.0 * g, 255.0 * b };
}

} // namespace

cv::Scalar classColour(const std::string& name, double saturation)
{
    int c = 7;
    if (!name.empty()) {
        int first = static_cast<signed char>(name.front());
        if (first >= 'A' && first <= 'Z')
            first += 'a' - 'A';
        c = first + 7;
    }
    // 13.846… = 360 / 26: the 26 letters go once round the hue circle, so
    // class names with different first letters get different hues. Names
    // with the same first letter share a colour; that is the rule users know
    // their classes by, and saved screenshots show it.
    return brightenedHsv(c * 13.846153846153847, saturation);
}

cv::Scalar keypointColour(int index)
{
    return brightenedHsv(static_cast<double>(index) * 32.0, 1.0);
}

QColor toQColor(const cv::Scalar& colour)
{
    return QColor(static_cast<int>(colour[0]), static_cast<int>(colour[1]), static_cast<int>(colour[2]));
}
