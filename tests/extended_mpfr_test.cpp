// The extended-precision arithmetic against MPFR, whose operations at 64-bit
// precision, rounded to nearest, give the correctly rounded result.
#include <gtest/gtest.h>

#include <mpfr.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "stimulus/extended.h"
#include "stimulus/pi_bits.h"
#include "stimulus/sine_cosine.h"

namespace mlstim {
namespace {

class Real {
public:
    explicit Real(mpfr_prec_t precision = 64) { mpfr_init2(m_value, precision); }
    Real(const Real&) = delete;
    Real& operator=(const Real&) = delete;
    ~Real() { mpfr_clear(m_value); }
    mpfr_ptr get() { return m_value; }
    operator mpfr_ptr() { return m_value; }

private:
    mpfr_t m_value;
};

void Set(mpfr_ptr out, const Extended& x)
{
    mpfr_set_uj(out, x.mantissa(), MPFR_RNDN);
    mpfr_mul_2si(out, out, x.exponent() - 63, MPFR_RNDN);
    if (x.negative())
        mpfr_neg(out, out, MPFR_RNDN);
}

// A value of at most 64 significant bits, exactly.
Extended FromMpfr(mpfr_ptr value)
{
    if (mpfr_zero_p(value))
        return Extended::FromParts(mpfr_signbit(value) != 0, 0, 0);
    const mpfr_exp_t exponent = mpfr_get_exp(value); // value = 0.1... * 2^exponent
    Real scaled;
    mpfr_abs(scaled, value, MPFR_RNDN);
    mpfr_mul_2si(scaled, scaled, 64 - exponent, MPFR_RNDN);
    return Extended::FromParts(mpfr_signbit(value) != 0, static_cast<std::int32_t>(exponent - 1),
                               mpfr_get_uj(scaled, MPFR_RNDZ));
}

std::string Describe(const Extended& x)
{
    std::ostringstream out;
    out << (x.negative() ? "-" : "+") << "0x" << std::hex << std::uppercase << x.mantissa() << std::dec
        << " * 2^(" << x.exponent() << " - 63)";
    return out.str();
}

::testing::AssertionResult Same(const Extended& got, const Extended& want)
{
    if (got == want)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Describe(got) << " instead of " << Describe(want);
}

// (a * pi) / 180, each step rounded by MPFR.
Extended ReferenceRadians(std::int32_t degrees)
{
    Real pi, x;
    mpfr_const_pi(pi, MPFR_RNDN);
    mpfr_mul_si(x, pi, degrees, MPFR_RNDN);
    mpfr_div_ui(x, x, 180, MPFR_RNDN);
    return FromMpfr(x);
}

Extended Radians(std::int32_t degrees)
{
    return (Extended::FromInt(degrees) * Pi()) / Extended::FromInt(180);
}

// The sine and cosine of x against MPFR's.
::testing::AssertionResult SinCosMatch(const Extended& x)
{
    Real in, sine, cosine;
    Set(in, x);
    mpfr_sin(sine, in, MPFR_RNDN);
    mpfr_cos(cosine, in, MPFR_RNDN);
    const SineCosine got = SinCos(x);
    if (got.sine == FromMpfr(sine) && got.cosine == FromMpfr(cosine))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at " << Describe(x) << ": sine " << Describe(got.sine) << " want "
                                         << Describe(FromMpfr(sine)) << ", cosine " << Describe(got.cosine)
                                         << " want " << Describe(FromMpfr(cosine));
}

// How close the sine or cosine of x lies to a rounding midpoint, as the
// base-2 logarithm of the distance in units of the last place.
double MidpointCloseness(const Extended& x, bool cosine)
{
    Real in, value(512), scaled(512);
    Set(in, x);
    if (cosine)
        mpfr_cos(value, in, MPFR_RNDN);
    else
        mpfr_sin(value, in, MPFR_RNDN);
    mpfr_abs(scaled, value, MPFR_RNDN);
    mpfr_mul_2si(scaled, scaled, 64 - mpfr_get_exp(value), MPFR_RNDN);
    mpfr_frac(scaled, scaled, MPFR_RNDN);
    mpfr_sub_d(scaled, scaled, 0.5, MPFR_RNDN);
    mpfr_abs(scaled, scaled, MPFR_RNDN);
    long exponent = 0;
    const double mantissa = mpfr_get_d_2exp(&exponent, scaled, MPFR_RNDN);
    return static_cast<double>(exponent) + std::log2(mantissa);
}

TEST(ExtendedAgainstMpfr, PiAndTheTablesOfItsDigits)
{
    Real pi;
    mpfr_const_pi(pi, MPFR_RNDN);
    EXPECT_TRUE(Same(Pi(), FromMpfr(pi)));

    const auto checkWords = [](const char* name, const std::uint64_t* words, mpfr_ptr fraction) {
        for (int i = 0; i < PiBitsWords; ++i) {
            mpfr_mul_2ui(fraction, fraction, 64, MPFR_RNDN);
            const std::uint64_t word = mpfr_get_uj(fraction, MPFR_RNDZ);
            EXPECT_EQ(words[i], word) << name << " word " << i;
            mpfr_frac(fraction, fraction, MPFR_RNDN);
        }
    };
    Real exact(64 * (PiBitsWords + 2));
    mpfr_const_pi(exact, MPFR_RNDN);
    mpfr_div_2ui(exact, exact, 1, MPFR_RNDN);
    mpfr_sub_ui(exact, exact, 1, MPFR_RNDN);
    checkWords("pi / 2", HalfPiFraction, exact);
    mpfr_const_pi(exact, MPFR_RNDN);
    mpfr_ui_div(exact, 2, exact, MPFR_RNDN);
    checkWords("2 / pi", TwoOverPi, exact);
}

TEST(ExtendedAgainstMpfr, EveryWholeDegreeWithinTenTurns)
{
    int failures = 0;
    for (std::int32_t degrees = -3600; degrees <= 3600 && failures < 5; ++degrees) {
        SCOPED_TRACE(degrees);
        const Extended x = Radians(degrees);
        EXPECT_TRUE(Same(x, ReferenceRadians(degrees)));
        const ::testing::AssertionResult match = SinCosMatch(x);
        EXPECT_TRUE(match);
        failures += match ? 0 : 1;
    }
}

// Any 32-bit angle, and the multiples of 90 degrees out to both ends of the
// range, whose radians lie within a few units of a multiple of pi / 2, so
// that the sine or cosine is tiny and all its bits come from the digits of pi
// far below the argument's own.
TEST(ExtendedAgainstMpfr, AnglesFromTheWholeRange)
{
    std::vector<std::int32_t> angles = {INT_MIN, INT_MAX, INT_MIN + 1, -INT_MAX + 90};
    for (std::int32_t k = 0; k < 200; ++k) {
        angles.push_back(2147483640 - 90 * k);  // 2147483640 is a multiple of 90
        angles.push_back(-2147483640 + 90 * k);
    }
    std::mt19937 random(20261215);
    std::uniform_int_distribution<std::int32_t> any(INT_MIN, INT_MAX);
    for (int i = 0; i < 50000; ++i)
        angles.push_back(any(random));
    for (std::uniform_int_distribution<std::int32_t> turns(-23860929, 23860929); angles.size() < 52000;)
        angles.push_back(90 * turns(random));

    int failures = 0;
    for (const std::int32_t degrees : angles) {
        SCOPED_TRACE(degrees);
        const Extended x = Radians(degrees);
        ASSERT_TRUE(Same(x, ReferenceRadians(degrees)));
        const ::testing::AssertionResult match = SinCosMatch(x);
        EXPECT_TRUE(match);
        if (!match && ++failures == 5)
            break;
    }
}

// Arguments that no angle forms: any mantissa, any exponent that the domain
// allows, either sign.
TEST(ExtendedAgainstMpfr, ArgumentsAcrossTheDomain)
{
    std::mt19937_64 random(42);
    std::uniform_int_distribution<std::int32_t> exponent(-40, 25);
    int failures = 0;
    for (int i = 0; i < 20000 && failures < 5; ++i) {
        const Extended x = Extended::FromParts((random() & 1) != 0, exponent(random), random() | (std::uint64_t{1} << 63));
        const ::testing::AssertionResult match = SinCosMatch(x);
        EXPECT_TRUE(match);
        failures += match ? 0 : 1;
    }
}

// The angles, among 44 million searched (every 97th of the 32-bit range),
// whose sine or cosine lies nearest a rounding midpoint: the 24 to 34 bits
// below the mantissa read 1000... or 0111..., so a result carried to fewer
// bits than those would round the wrong way.
TEST(ExtendedAgainstMpfr, HardestAnglesFound)
{
    const struct {
        std::int32_t degrees;
        bool cosine;
    } cases[] = {
        {279322783, true}, {1416320311, true}, {-2095358079, false}, {-960700870, true}, {367382972, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        const Extended x = Radians(c.degrees);
        EXPECT_LT(MidpointCloseness(x, c.cosine), -24.0) << "not a hard case";
        EXPECT_TRUE(SinCosMatch(x));
    }
}

// The arguments of the domain found nearest a multiple of pi / 2 (within
// 2^-26 of a unit of their own last place, by the continued fraction of
// pi / 2): the sine or cosine is near 2^-64, and every bit of it comes from
// digits of pi some 130 places down, so a reduction with fewer digits, or
// a result accepted from too few bits, gets it wrong.
TEST(ExtendedAgainstMpfr, ArgumentsNearestAMultipleOfHalfPi)
{
    const struct {
        std::int32_t exponent;
        std::uint64_t mantissa;
    } cases[] = {
        {25, 0xE5543065303D69EE}, {25, 0x8F35CBB1FF950BF5}, {23, 0xAC3CC9666150BBF2},
        {21, 0xC84D32B0CE81B9F1}, {22, 0x902C601BF41FBDF3},
    };
    for (const auto& c : cases) {
        for (const bool negative : {false, true}) {
            const Extended x = Extended::FromParts(negative, c.exponent, c.mantissa);
            SCOPED_TRACE(Describe(x));
            const SineCosine got = SinCos(x);
            const Extended& tiny = got.sine.exponent() < got.cosine.exponent() ? got.sine : got.cosine;
            EXPECT_LT(tiny.exponent(), -60) << "not a hard case";
            EXPECT_TRUE(SinCosMatch(x));
        }
    }
}

Extended RandomExtended(std::mt19937_64& random, int lowZeros)
{
    std::uniform_int_distribution<std::int32_t> exponent(-200, 200);
    const std::uint64_t mantissa = ((random() >> lowZeros) << lowZeros) | (std::uint64_t{1} << 63);
    return Extended::FromParts((random() & 1) != 0, exponent(random), mantissa);
}

// Mantissas with many low zero bits make exact ties, which a rounding with
// the wrong tie rule or a lost sticky bit gets wrong.
TEST(ExtendedAgainstMpfr, ProductsAndQuotients)
{
    std::mt19937_64 random(7);
    int failures = 0;
    for (int i = 0; i < 60000 && failures < 5; ++i) {
        const Extended a = RandomExtended(random, static_cast<int>(random() % 62));
        const Extended b = RandomExtended(random, static_cast<int>(random() % 62));
        Real ma, mb, product, quotient;
        Set(ma, a);
        Set(mb, b);
        mpfr_mul(product, ma, mb, MPFR_RNDN);
        mpfr_div(quotient, ma, mb, MPFR_RNDN);
        SCOPED_TRACE(::testing::Message() << Describe(a) << " and " << Describe(b));
        const bool ok = Same(a * b, FromMpfr(product)) && Same(a / b, FromMpfr(quotient));
        EXPECT_TRUE(Same(a * b, FromMpfr(product)));
        EXPECT_TRUE(Same(a / b, FromMpfr(quotient)));
        failures += ok ? 0 : 1;
    }
}

TEST(ExtendedAgainstMpfr, WholeNumbersAndHalves)
{
    std::mt19937 random(3);
    std::uniform_int_distribution<std::int32_t> any(INT_MIN, INT_MAX);
    for (int i = 0; i < 2000; ++i) {
        const std::int32_t n = i < 3 ? std::vector<std::int32_t>{INT_MIN, INT_MAX, 0}[i] : any(random);
        Real exact, half;
        mpfr_set_si(exact, n, MPFR_RNDN);
        mpfr_div_2ui(half, exact, 1, MPFR_RNDN);
        ASSERT_TRUE(Same(Extended::FromInt(n), FromMpfr(exact))) << n;
        ASSERT_TRUE(Same(Extended::FromInt(n).halved(), FromMpfr(half))) << n;
    }
}

// RoundEven against MPFR's rounding to an integer (ties to even), then the
// 64-bit integer's low 32 bits, or 0 where no 64-bit integer holds it.
TEST(ExtendedAgainstMpfr, RoundEvenOfAnyValue)
{
    std::mt19937_64 random(11);
    std::uniform_int_distribution<std::int32_t> exponent(-3, 66);
    for (int i = 0; i < 20000; ++i) {
        const int zeros = static_cast<int>(random() % 64);
        const Extended x = Extended::FromParts((random() & 1) != 0, exponent(random),
                                               ((random() >> zeros) << zeros) | (std::uint64_t{1} << 63));
        Real value(128), rounded(128), limit(128);
        Set(value, x);
        mpfr_rint(rounded, value, MPFR_RNDN);
        mpfr_set_ui_2exp(limit, 1, 63, MPFR_RNDN);
        std::int32_t expected = 0;
        if (mpfr_cmpabs(rounded, limit) < 0) {
            const auto wide = static_cast<std::uint64_t>(mpfr_get_sj(rounded, MPFR_RNDN));
            expected = static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
        }
        ASSERT_EQ(RoundEven(x), expected) << Describe(x);
    }
}

} // namespace
} // namespace mlstim
