#include "stimulus/raster.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mlstim {

namespace {

// The band is worked out in doubled coordinates, where pixel centres and the
// centre line of an even-width band both fall on integers. Values formed from
// 32-bit input need at most 35 bits there, so long double (64-bit mantissa)
// holds every coordinate exactly and the squares of ordinary ones too.
using Real = long double;

constexpr Real Infinity = std::numeric_limits<Real>::infinity();

struct Interval {
    Real lo = Infinity;
    Real hi = -Infinity;

    bool isEmpty() const { return lo > hi; }
    void unite(const Interval& other)
    {
        if (other.isEmpty())
            return;
        lo = std::min(lo, other.lo);
        hi = std::max(hi, other.hi);
    }
};

Interval Sorted(Real a, Real b)
{
    return a <= b ? Interval{a, b} : Interval{b, a};
}

Interval Intersect(const Interval& a, const Interval& b)
{
    return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)};
}

// The capsule of all points within `radius` of the segment a-b, cut by the
// horizontal line at height y. It is convex, so the cut is one interval: the
// union of the cuts of the two end discs and of the straight band between.
class Capsule {
public:
    Capsule(Real ax, Real ay, Real bx, Real by, Real radius)
        : m_ax(ax), m_ay(ay), m_bx(bx), m_by(by), m_radius(radius)
        , m_dx(bx - ax), m_dy(by - ay)
        , m_lengthSquared(m_dx * m_dx + m_dy * m_dy)
        , m_length(std::sqrt(m_lengthSquared))
    {
    }

    Real top() const { return std::min(m_ay, m_by) - m_radius; }
    Real bottom() const { return std::max(m_ay, m_by) + m_radius; }

    Interval cut(Real y) const
    {
        Interval result = discCut(m_ax, m_ay, y);
        result.unite(discCut(m_bx, m_by, y));
        if (m_lengthSquared > 0)
            result.unite(bandCut(y));
        return result;
    }

private:
    Interval discCut(Real cx, Real cy, Real y) const
    {
        const Real height = y - cy;
        const Real rest = m_radius * m_radius - height * height;
        if (rest < 0)
            return {};
        const Real half = std::sqrt(rest);
        return {cx - half, cx + half};
    }

    // Points whose projection falls on the segment, 0 <= (p - a).d <= |d|^2,
    // and whose distance from its line is at most the radius,
    // |(p - a) x d| <= radius * |d|.
    Interval bandCut(Real y) const
    {
        const Real height = y - m_ay;
        Interval along{-Infinity, Infinity};
        if (m_dx != 0) {
            along = Sorted(m_ax - height * m_dy / m_dx,
                           m_ax + (m_lengthSquared - height * m_dy) / m_dx);
        } else {
            const Real projection = height * m_dy;
            if (projection < 0 || projection > m_lengthSquared)
                return {};
        }
        Interval across{-Infinity, Infinity};
        const Real reach = m_radius * m_length;
        if (m_dy != 0) {
            across = Sorted(m_ax + (height * m_dx - reach) / m_dy,
                            m_ax + (height * m_dx + reach) / m_dy);
        } else if (std::fabs(height * m_dx) > reach) {
            return {};
        }
        return Intersect(along, across);
    }

    Real m_ax, m_ay, m_bx, m_by, m_radius;
    Real m_dx, m_dy, m_lengthSquared, m_length;
};

} // namespace

void PaintWideLine(Surface& surface, Point from, Point to, std::int32_t width, Rgb colour)
{
    // In doubled coordinates pixel p has its centre at 2p, the radius is the
    // width itself, and an even-width band moves half a pixel up and left.
    const Real shift = width % 2 == 0 ? 1 : 0;
    const Capsule capsule(2 * Real(from.x) - shift, 2 * Real(from.y) - shift,
                          2 * Real(to.x) - shift, 2 * Real(to.y) - shift, Real(width));

    const Real lastRow = surface.height() - 1;
    const Real lastColumn = surface.width() - 1;
    const Real firstY = std::max(Real(0), std::ceil(capsule.top() / 2));
    const Real lastY = std::min(lastRow, std::floor(capsule.bottom() / 2));
    for (auto y = static_cast<std::int64_t>(firstY); y <= lastY; ++y) {
        const Interval span = capsule.cut(2 * Real(y));
        if (span.isEmpty())
            continue;
        const Real left = std::max(Real(0), std::ceil(span.lo / 2));
        const Real right = std::min(lastColumn, std::floor(span.hi / 2));
        if (left > right)
            continue;
        surface.fillClipped({static_cast<std::int64_t>(left), y, static_cast<std::int64_t>(right) + 1, y + 1},
                            colour);
    }
}

} // namespace mlstim
