// The fin offsets from the integer extended-precision arithmetic against the
// same formula in the machine's 80-bit long double with the C library's sinl
// and cosl, as the drawing computed them before: every whole angle in
// +-3600 degrees with every length in +-20,000, then random angles and
// lengths from the whole 32-bit range. Where the two differ, MPFR decides:
// the new value must be the one that correctly rounded steps give.
//
// Last, for the first few angles whose sine or cosine differs from sinl's or
// cosl's in the last bit, every length from the whole 32-bit range is
// searched for a pixel that the bit changes.
//
// Usage: fin_offset_comparison [random-samples [angles-searched]]
//        (default 1,000,000 and 6)

#include <bit>
#include <cstdint> // before mpfr.h, which declares its intmax_t functions only then

#include <mpfr.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <random>
#include <vector>

#include "stimulus/extended.h"
#include "stimulus/sine_cosine.h"

namespace {

using mlstim::Extended;

#if LDBL_MANT_DIG == 64

struct MachineAngle {
    long double cosine;
    long double sine;
};

// The drawing's former arithmetic, kept here only as the thing compared.
MachineAngle MachineSinCos(std::int32_t degrees)
{
    const long double pi = 3.141592653589793238462643383279502884L;
    const long double radians = (static_cast<long double>(degrees) * pi) / 180.0L;
    return {::cosl(radians), ::sinl(radians)};
}

std::int32_t MachineRoundEven(long double x)
{
    const long double rounded = ::nearbyintl(x);
    if (!(rounded >= -9223372036854775808.0L && rounded < 9223372036854775808.0L))
        return 0;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(rounded))));
}

// The offsets by MPFR, every step at 64 bits rounded to nearest.
mlstim::FinOffsets MpfrFinOffsets(std::int32_t length, std::int32_t degrees)
{
    mpfr_t x, c, s, r;
    mpfr_inits2(64, x, c, s, r, static_cast<mpfr_ptr>(nullptr));
    mpfr_const_pi(x, MPFR_RNDN);
    mpfr_mul_si(x, x, degrees, MPFR_RNDN);
    mpfr_div_ui(x, x, 180, MPFR_RNDN);
    mpfr_cos(c, x, MPFR_RNDN);
    mpfr_sin(s, x, MPFR_RNDN);
    const auto round = [&](mpfr_ptr factor) {
        mpfr_mul_si(r, factor, length, MPFR_RNDN);
        mpfr_rint(r, r, MPFR_RNDN);
        // |length * factor| < 2^31 + 1: always a 64-bit integer.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(mpfr_get_sj(r, MPFR_RNDN))));
    };
    const mlstim::FinOffsets result{round(c), round(s)};
    mpfr_clears(x, c, s, r, static_cast<mpfr_ptr>(nullptr));
    return result;
}

// The bits of an x87 long double: 64-bit mantissa, then sign and biased
// exponent.
Extended FromMachine(long double x)
{
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &x, sizeof bytes);
    std::uint64_t mantissa;
    std::memcpy(&mantissa, bytes, 8);
    const unsigned signExponent = bytes[8] | (unsigned{bytes[9]} << 8);
    return Extended::FromParts((signExponent & 0x8000) != 0, static_cast<std::int32_t>(signExponent & 0x7FFF) - 16383,
                               mantissa);
}

Extended MpfrSinOrCos(std::int32_t degrees, bool cosine)
{
    mpfr_t x;
    mpfr_init2(x, 64);
    mpfr_const_pi(x, MPFR_RNDN);
    mpfr_mul_si(x, x, degrees, MPFR_RNDN);
    mpfr_div_ui(x, x, 180, MPFR_RNDN);
    if (cosine)
        mpfr_cos(x, x, MPFR_RNDN);
    else
        mpfr_sin(x, x, MPFR_RNDN);
    const mpfr_exp_t exponent = mpfr_get_exp(x);
    const bool negative = mpfr_signbit(x) != 0;
    mpfr_abs(x, x, MPFR_RNDN);
    mpfr_mul_2si(x, x, 64 - exponent, MPFR_RNDN);
    const Extended result = Extended::FromParts(negative, static_cast<std::int32_t>(exponent - 1), mpfr_get_uj(x, MPFR_RNDZ));
    mpfr_clear(x);
    return result;
}

// An angle whose sine or cosine differs in the last bit from sinl's or cosl's.
struct LastBitDifference {
    std::int32_t degrees;
    bool cosine;
    Extended now;
    long double before;
};

// The positive lengths for which length * value may round differently with
// the two values: the exact products lie on either side of a half, or within
// the product's own rounding of one. Only these need the full computation.
template <typename Visit>
void CandidateLengths(const Extended& a, const Extended& b, Visit visit)
{
    using Wide = unsigned __int128;
    if (a.exponent() != b.exponent() || a.exponent() > 0 || a.negative() != b.negative())
        return;
    const int fraction = 63 - a.exponent(); // bits below the binary point
    const Wide half = Wide{1} << (fraction - 1);
    for (std::uint64_t length = 1; length <= 2147483648u; ++length) {
        const Wide p = Wide{a.mantissa()} * length;
        const Wide q = Wide{b.mantissa()} * length;
        const int bits = 128 - (static_cast<std::uint64_t>(p >> 64) != 0
                                    ? std::countl_zero(static_cast<std::uint64_t>(p >> 64))
                                    : 64 + std::countl_zero(static_cast<std::uint64_t>(p)));
        const Wide slack = bits > 64 ? Wide{1} << (bits - 64) : 0;
        const Wide low = (p < q ? p : q) - slack;
        const Wide high = (p < q ? q : p) + slack;
        if (((low + half) >> fraction) != ((high + half) >> fraction))
            visit(length);
    }
}

struct Tally {
    std::uint64_t compared = 0;
    std::uint64_t differing = 0;
    std::uint64_t newIsCorrect = 0;
    std::uint64_t shown = 0;

    void difference(std::int32_t length, std::int32_t degrees, mlstim::FinOffsets now, mlstim::FinOffsets before)
    {
        ++differing;
        const mlstim::FinOffsets reference = MpfrFinOffsets(length, degrees);
        const bool correct = reference.dx == now.dx && reference.dy == now.dy;
        newIsCorrect += correct ? 1 : 0;
        if (shown++ < 12 || !correct)
            std::printf("  length %d at %d degrees: now (%d, %d), long double (%d, %d), MPFR (%d, %d)%s\n", length,
                        degrees, now.dx, now.dy, before.dx, before.dy, reference.dx, reference.dy,
                        correct ? "" : "  <-- NOT the correctly rounded value");
    }

    void report(const char* what) const
    {
        std::printf("%s: %llu offset pairs compared, %llu differ, of which %llu are the correctly rounded value\n\n", what,
                    static_cast<unsigned long long>(compared), static_cast<unsigned long long>(differing),
                    static_cast<unsigned long long>(newIsCorrect));
    }
};

} // namespace

int main(int argc, char** argv)
{
    const long samples = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long searchAngles = argc > 2 ? std::atol(argv[2]) : 6;

    Tally grid;
    std::uint64_t checkedDirectly = 0;
    int lastBitDifferences = 0;
    std::vector<LastBitDifference> differences;
    bool lastBitsCorrect = true;
    for (std::int32_t degrees = -3600; degrees <= 3600; ++degrees) {
        const Extended radians = (Extended::FromInt(degrees) * mlstim::Pi()) / Extended::FromInt(180);
        const mlstim::SineCosine now = mlstim::SinCos(radians);
        const MachineAngle before = MachineSinCos(degrees);
        // The sine and cosine themselves: where sinl or cosl give another
        // last bit, MPFR shows which is the correctly rounded one.
        for (const bool cosine : {false, true}) {
            const Extended mine = cosine ? now.cosine : now.sine;
            if (mine == FromMachine(cosine ? before.cosine : before.sine))
                continue;
            ++lastBitDifferences;
            differences.push_back({degrees, cosine, mine, cosine ? before.cosine : before.sine});
            const bool correct = mine == MpfrSinOrCos(degrees, cosine);
            lastBitsCorrect = lastBitsCorrect && correct;
            if (lastBitDifferences <= 12 || !correct)
                std::printf("  %s %d degrees: %s from sinl/cosl, new value %s\n", cosine ? "cos" : "sin", degrees,
                            "another last bit", correct ? "correctly rounded (MPFR)" : "NOT correctly rounded");
        }
        for (std::int32_t length = -20000; length <= 20000; ++length) {
            const Extended n = Extended::FromInt(length);
            const mlstim::FinOffsets ours{mlstim::RoundEven(n * now.cosine), mlstim::RoundEven(n * now.sine)};
            const long double ln = length;
            const mlstim::FinOffsets theirs{MachineRoundEven(ln * before.cosine), MachineRoundEven(ln * before.sine)};
            ++grid.compared;
            if (ours.dx != theirs.dx || ours.dy != theirs.dy)
                grid.difference(length, degrees, ours, theirs);
            // The shared sine and cosine above stand for ComputeFinOffsets;
            // a sample confirms that it is the same formula.
            if ((length + degrees) % 211 == 0) {
                const mlstim::FinOffsets direct = mlstim::ComputeFinOffsets(length, degrees);
                if (direct.dx != ours.dx || direct.dy != ours.dy) {
                    std::printf("ComputeFinOffsets(%d, %d) differs from the formula\n", length, degrees);
                    return 1;
                }
                ++checkedDirectly;
            }
        }
    }
    std::printf("sine or cosine of a whole angle in +-3600 degrees with another last bit than sinl/cosl: %d\n",
                lastBitDifferences);
    grid.report("every whole angle in +-3600 degrees, every length in +-20000");

    Tally wide;
    std::mt19937_64 random(1215);
    std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX);
    for (long i = 0; i < samples; ++i) {
        const std::int32_t degrees = any(random);
        const std::int32_t length = i % 2 == 0 ? any(random) : static_cast<std::int32_t>(random() % 40001) - 20000;
        const mlstim::FinOffsets ours = mlstim::ComputeFinOffsets(length, degrees);
        const MachineAngle before = MachineSinCos(degrees);
        const long double ln = length;
        const mlstim::FinOffsets theirs{MachineRoundEven(ln * before.cosine), MachineRoundEven(ln * before.sine)};
        ++wide.compared;
        if (ours.dx != theirs.dx || ours.dy != theirs.dy)
            wide.difference(length, degrees, ours, theirs);
    }
    wide.report("random angles from the whole 32-bit range, lengths from it and from +-20000");

    // Lengths from the whole 32-bit range where the other last bit shows:
    // the first angles with such a bit, every positive length (a negative
    // one mirrors it) passed through the filter, the candidates computed.
    Tally targeted;
    const std::size_t angles = std::min<std::size_t>(differences.size(), static_cast<std::size_t>(searchAngles));
    for (std::size_t i = 0; i < angles; ++i) {
        const LastBitDifference& d = differences[i];
        CandidateLengths(d.now, FromMachine(d.before), [&](std::uint64_t wideLength) {
            const auto length = static_cast<std::int32_t>(static_cast<std::uint32_t>(wideLength));
            const mlstim::FinOffsets ours = mlstim::ComputeFinOffsets(length, d.degrees);
            const MachineAngle before = MachineSinCos(d.degrees);
            const long double ln = length;
            const mlstim::FinOffsets theirs{MachineRoundEven(ln * before.cosine), MachineRoundEven(ln * before.sine)};
            ++targeted.compared;
            if (ours.dx != theirs.dx || ours.dy != theirs.dy)
                targeted.difference(length, d.degrees, ours, theirs);
        });
    }
    std::printf("every positive length for the first %zu of those angles: ", angles);
    targeted.report("the candidates");

    std::printf("ComputeFinOffsets checked directly at %llu grid points\n", static_cast<unsigned long long>(checkedDirectly));
    return lastBitsCorrect && grid.differing == grid.newIsCorrect && wide.differing == wide.newIsCorrect
                   && targeted.differing == targeted.newIsCorrect
               ? 0
               : 1;
}

#else

int main()
{
    std::puts("This comparison needs the x87 80-bit long double (64-bit mantissa) of x86-64 GCC or Clang.");
    return 0;
}

#endif
