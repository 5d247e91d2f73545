#include "stimulus/raster.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace mlstim {

namespace {

// The band is worked out in doubled coordinates, where pixel centres and the
// centre line of an even-width band both fall on integers, so "the centre
// lies within w / 2 of the segment" becomes a question about integers that
// is answered exactly. Coordinates there need 34 bits, differences 35,
// squares and products up to 70, and the band's reach (radius times length)
// squared 132: that one comparison is made in 256 bits, everything else in
// 128.
using Int = __int128;
using UInt = unsigned __int128;

// The largest integer whose square is at most n. Newton's iteration from
// above falls monotonically onto the root.
template <typename Unsigned>
Unsigned NewtonSquareRoot(Unsigned n, int bits)
{
    Unsigned x = Unsigned{1} << ((bits + 1) / 2);
    for (;;) {
        const Unsigned next = (x + n / x) / 2;
        if (next >= x)
            return x;
        x = next;
    }
}

UInt SquareRoot(UInt n)
{
    if (n == 0)
        return 0;
    const auto high = static_cast<std::uint64_t>(n >> 64);
    if (high != 0)
        return NewtonSquareRoot<UInt>(n, 128 - std::countl_zero(high));
    // The common case, in the cheaper 64-bit division: x and n / x stay at
    // most 2^32, so their sum cannot overflow.
    const auto low = static_cast<std::uint64_t>(n);
    return NewtonSquareRoot<std::uint64_t>(low, 64 - std::countl_zero(low));
}

// A 256-bit product of two 128-bit values, compared as a pair of halves.
struct Product {
    UInt high;
    UInt low;

    friend auto operator<=>(const Product&, const Product&) = default;
};

Product Multiply(UInt a, UInt b)
{
    const UInt mask = ~std::uint64_t{0};
    const UInt a0 = a & mask, a1 = a >> 64, b0 = b & mask, b1 = b >> 64;
    const UInt p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const UInt middle = (p00 >> 64) + (p01 & mask) + (p10 & mask);
    return {p11 + (p01 >> 64) + (p10 >> 64) + (middle >> 64), (middle << 64) | (p00 & mask)};
}

// The largest integer q with q^2 <= radius^2 * lengthSquared: the reach of
// the band across the segment's direction, scaled by the segment's length.
UInt Reach(UInt radius, UInt lengthSquared)
{
    const Product target = Multiply(radius * radius, lengthSquared);
    const UInt root = SquareRoot(lengthSquared);
    // radius * root <= q < radius * (root + 1): a binary search between.
    UInt low = radius * root, high = radius * (root + 1);
    while (low < high) {
        const UInt middle = low + (high - low + 1) / 2;
        if (Multiply(middle, middle) <= target)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

Int FloorDiv(Int numerator, Int divisor)
{
    Int quotient = numerator / divisor;
    if ((numerator % divisor != 0) && ((numerator < 0) != (divisor < 0)))
        --quotient;
    return quotient;
}

Int CeilDiv(Int numerator, Int divisor)
{
    return -FloorDiv(-numerator, divisor);
}

constexpr Int Unbounded = Int{1} << 100;

struct Interval {
    Int lo = Unbounded;
    Int hi = -Unbounded;

    bool isEmpty() const { return lo > hi; }
};

Interval Intersect(const Interval& a, const Interval& b)
{
    return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)};
}

Interval Unite(const Interval& a, const Interval& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
}

// The integers u with lo <= u * factor <= hi; every integer when factor is 0
// and 0 lies in [lo, hi], none when it does not.
Interval Solve(Int factor, Int lo, Int hi)
{
    if (factor == 0)
        return lo <= 0 && 0 <= hi ? Interval{-Unbounded, Unbounded} : Interval{};
    if (factor < 0) {
        factor = -factor;
        std::swap(lo, hi);
        lo = -lo;
        hi = -hi;
    }
    return {CeilDiv(lo, factor), FloorDiv(hi, factor)};
}

// All points within `radius` of the segment a-b (a capsule), cut by the
// horizontal line at height y: the integer x of the points (x, y) inside. The
// capsule is convex, so the cut is one interval, the union of the cuts of
// the two end discs and of the straight band between them.
class Capsule {
public:
    Capsule(Int ax, Int ay, Int bx, Int by, Int radius)
        : m_ax(ax), m_ay(ay), m_bx(bx), m_by(by), m_radius(radius)
        , m_dx(bx - ax), m_dy(by - ay)
        , m_lengthSquared(m_dx * m_dx + m_dy * m_dy)
        , m_reach(Reach(static_cast<UInt>(radius), static_cast<UInt>(m_lengthSquared)))
    {
    }

    Int top() const { return std::min(m_ay, m_by) - m_radius; }
    Int bottom() const { return std::max(m_ay, m_by) + m_radius; }

    Interval cut(Int y) const
    {
        Interval result = Unite(discCut(m_ax, m_ay, y), discCut(m_bx, m_by, y));
        if (m_lengthSquared > 0)
            result = Unite(result, bandCut(y));
        return result;
    }

private:
    // (x - cx)^2 <= radius^2 - (y - cy)^2, and since x - cx is an integer,
    // |x - cx| <= floor(sqrt(rest)).
    Interval discCut(Int cx, Int cy, Int y) const
    {
        const Int height = y - cy;
        const Int rest = m_radius * m_radius - height * height;
        if (rest < 0)
            return {};
        const auto half = static_cast<Int>(SquareRoot(static_cast<UInt>(rest)));
        return {cx - half, cx + half};
    }

    // Points p whose projection falls on the segment, 0 <= (p - a).d <= |d|^2,
    // and whose distance from its line is at most the radius,
    // |(p - a) x d| <= radius * |d|, that is at most m_reach for an integer.
    Interval bandCut(Int y) const
    {
        const Int height = y - m_ay;
        const Interval along = Solve(m_dx, -height * m_dy, m_lengthSquared - height * m_dy);
        const Interval across = Solve(m_dy, height * m_dx - m_reach, height * m_dx + m_reach);
        const Interval u = Intersect(along, across);
        if (u.isEmpty())
            return {};
        return {m_ax + u.lo, m_ax + u.hi};
    }

    Int m_ax, m_ay, m_bx, m_by, m_radius;
    Int m_dx, m_dy, m_lengthSquared;
    Int m_reach;
};

} // namespace

void PaintWideLine(Surface& surface, Point from, Point to, std::int32_t width, Rgb colour)
{
    // In doubled coordinates pixel p has its centre at 2p, the radius is the
    // width itself, and an even-width band moves half a pixel up and left.
    const Int shift = width % 2 == 0 ? 1 : 0;
    const Capsule capsule(2 * Int{from.x} - shift, 2 * Int{from.y} - shift,
                          2 * Int{to.x} - shift, 2 * Int{to.y} - shift, Int{width});

    const Int firstY = std::max(Int{0}, CeilDiv(capsule.top(), 2));
    const Int lastY = std::min(Int{surface.height() - 1}, FloorDiv(capsule.bottom(), 2));
    for (Int y = firstY; y <= lastY; ++y) {
        const Interval span = capsule.cut(2 * y);
        if (span.isEmpty())
            continue;
        const Int left = std::max(Int{0}, CeilDiv(span.lo, 2));
        const Int right = std::min(Int{surface.width() - 1}, FloorDiv(span.hi, 2));
        if (left > right)
            continue;
        const auto row = static_cast<std::int64_t>(y);
        surface.fillClipped({static_cast<std::int64_t>(left), row, static_cast<std::int64_t>(right) + 1, row + 1},
                            colour);
    }
}

} // namespace mlstim
