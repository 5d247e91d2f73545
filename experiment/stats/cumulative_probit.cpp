#include "experiment/stats/cumulative_probit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/tools/toms748_solve.hpp>

#include "language/language.h"
#include "experiment/design/rating_scale.h"

namespace mlstim {

namespace {

constexpr std::size_t Ratings = RatingScale.size();
constexpr double Infinity = std::numeric_limits<double>::infinity();

// The fit's vectors and matrices have at most seven rows and columns (six
// boundaries and the slope): sized at run time, stored in place, so that
// the many refits of the profile likelihood allocate nothing.
using Vector = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, 7, 1>;
using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, 7, 7>;

// In double precision throughout: Boost's default promotes to long double,
// which made the distribution calls three quarters of a fit's time.
using DoublePolicy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;
const boost::math::normal_distribution<double, DoublePolicy> StandardNormal;

// The standard normal's tails and density from the C library's erfc and
// exp, which are accurate to an ulp or two and several times faster than
// the general distribution's; the fits evaluate them millions of times.
double UpperTail(double z)
{
    return 0.5 * std::erfc(z * std::numbers::sqrt2 / 2);
}
double LowerTail(double z)
{
    return 0.5 * std::erfc(-z * std::numbers::sqrt2 / 2);
}
double Density(double z)
{
    return std::exp(-z * z / 2) * (std::numbers::inv_sqrtpi / std::numbers::sqrt2);
}

// Phi(high) - Phi(low) for low <= high, taken from the tail on the side of
// the interval so that a small probability far out keeps its digits.
double NormalMass(double low, double high)
{
    if (low >= high)
        return 0;
    if (low > 0) {
        const double upperLow = boost::math::cdf(boost::math::complement(StandardNormal, low));
        const double upperHigh =
            high == Infinity ? 0.0 : boost::math::cdf(boost::math::complement(StandardNormal, high));
        return upperLow - upperHigh;
    }
    const double belowHigh = high == Infinity || high > 40 ? 1.0 : boost::math::cdf(StandardNormal, high);
    const double belowLow = low == -Infinity || low < -40 ? 0.0 : boost::math::cdf(StandardNormal, low);
    return belowHigh - belowLow;
}

// A series gathered by distinct length: counts of each chosen category.
// (A fit is made for each participant's series: its few lengths are kept
// in flat vectors, not a node or a row each.)
struct Table {
    std::vector<double> lengths;       // ascending
    std::vector<std::int64_t> counts;  // by length, then chosen category
    std::vector<std::int64_t> totals;  // per length
    std::vector<std::int32_t> chosen;  // ratings chosen at least once, ascending
    // Per length, bit c set where chosen category c was rated there. A
    // participant's few ratings at a length fill only some categories,
    // and the likelihood, its score and the observed information need
    // only those and the boundaries around them.
    std::vector<std::uint32_t> rated;

    std::int64_t count(std::size_t length, std::size_t category) const
    {
        return counts[length * chosen.size() + category];
    }
    std::span<const std::int64_t> row(std::size_t length) const
    {
        return std::span(counts).subspan(length * chosen.size(), chosen.size());
    }
};

Table Gather(std::span<const ProbitObservation> observations)
{
    // By length, in the order of the lengths (two zeros of different sign
    // are one length).
    std::vector<std::pair<double, std::array<std::int64_t, Ratings>>> byLength;
    std::array<std::int64_t, Ratings> byRating{};
    for (const ProbitObservation& observation : observations) {
        if (!FindRating(observation.rating) || observation.count <= 0 || !std::isfinite(observation.x))
            throw std::invalid_argument("probit observation out of range");
        const auto r = static_cast<std::size_t>(observation.rating - 1);
        auto at = std::find_if(byLength.begin(), byLength.end(),
                               [&](const auto& length) { return length.first == observation.x; });
        if (at == byLength.end()) {
            byLength.emplace_back(observation.x, std::array<std::int64_t, Ratings>{});
            at = byLength.end() - 1;
        }
        at->second[r] += observation.count;
        byRating[r] += observation.count;
    }
    std::stable_sort(byLength.begin(), byLength.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Table table;
    std::array<int, Ratings> column{};
    for (std::size_t r = 0; r < Ratings; ++r) {
        if (byRating[r] > 0) {
            column[r] = static_cast<int>(table.chosen.size());
            table.chosen.push_back(static_cast<std::int32_t>(r + 1));
        }
    }
    table.counts.assign(byLength.size() * table.chosen.size(), 0);
    for (std::size_t l = 0; l < byLength.size(); ++l) {
        const auto& [x, counts] = byLength[l];
        table.lengths.push_back(x);
        std::int64_t total = 0;
        for (std::size_t r = 0; r < Ratings; ++r) {
            if (counts[r] > 0) {
                table.counts[l * table.chosen.size() + static_cast<std::size_t>(column[r])] += counts[r];
                total += counts[r];
            }
        }
        table.totals.push_back(total);
        std::uint32_t rated = 0;
        for (std::size_t c = 0; c < table.chosen.size(); ++c) {
            if (table.count(l, c) > 0)
                rated |= 1u << c;
        }
        table.rated.push_back(rated);
    }
    return table;
}

// Whether the chosen categories occupy the lengths in order, each
// category's lengths at or beyond the previous category's (in one
// direction or the other). Then moving the boundaries between them and
// steepening the slope without end only raises the likelihood: there is no
// finite maximum.
bool Separated(const Table& table)
{
    const std::size_t k = table.chosen.size();
    std::vector<double> lowest(k, Infinity), highest(k, -Infinity);
    for (std::size_t l = 0; l < table.lengths.size(); ++l) {
        for (std::size_t c = 0; c < k; ++c) {
            if (table.count(l, c) > 0) {
                lowest[c] = std::min(lowest[c], table.lengths[l]);
                highest[c] = std::max(highest[c], table.lengths[l]);
            }
        }
    }
    bool rising = true, falling = true;
    for (std::size_t c = 0; c + 1 < k; ++c) {
        rising = rising && highest[c] <= lowest[c + 1];
        falling = falling && lowest[c] >= highest[c + 1];
    }
    return rising || falling;
}

// The model over the chosen categories at given boundaries (K - 1) and
// slope: its log-likelihood, score and two informations, all with respect
// to (boundaries, slope).
struct Evaluation {
    double logLikelihood = 0;
    Vector score;
    Matrix expected; // Fisher information
    Matrix observed; // minus the Hessian
};

// The informations as they are summed: at most seven rows and columns
// ([row][column]), at a fixed stride, copied into the evaluation's
// matrices once complete.
using Square = std::array<std::array<double, Ratings>, Ratings>;

void CopySquare(const Square& square, Matrix& matrix, Eigen::Index size)
{
    matrix.resize(size, size);
    for (Eigen::Index row = 0; row < size; ++row) {
        for (Eigen::Index column = 0; column < size; ++column)
            matrix(row, column) = square[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    }
}

// A vector of N non-zero entries, at distinct indices.
template <std::size_t N>
struct Sparse {
    std::array<std::size_t, N> index;
    std::array<double, N> value;

    // square += weight * this * this'.
    void AddOuter(Square& square, double weight) const
    {
        for (std::size_t i = 0; i < N; ++i) {
            for (std::size_t j = 0; j < N; ++j)
                square[index[i]][index[j]] += weight * value[i] * value[j];
        }
    }
};

// The Fisher information only when asked for (fisher): the fit needs it
// only where Newton's step cannot be taken.
Evaluation Evaluate(const Table& table, const Vector& boundaries, double slope, bool fisher = false)
{
    const std::size_t k = table.chosen.size();
    const std::size_t m = k; // K - 1 boundaries and the slope
    const std::size_t slopeAt = m - 1;
    Evaluation e;
    std::array<double, Ratings> score{};
    Square expected{}, observed{};
    // Per length, each edge's z with its normal tails and density, edge 0
    // at -inf and edge K at +inf: one distribution call per boundary that
    // borders a rated category (every boundary for the Fisher information).
    const std::size_t edges = k + 1;
    const std::uint32_t everyCategory = (1u << k) - 1;
    std::array<double, Ratings + 1> z{}, below{}, above{}, density{};
    for (std::size_t l = 0; l < table.lengths.size(); ++l) {
        const double x = table.lengths[l];
        const auto n = static_cast<double>(table.totals[l]);
        const std::uint32_t categories = fisher ? everyCategory : table.rated[l];
        const std::uint32_t needed = categories | categories << 1;
        for (std::size_t j = 0; j < edges; ++j) {
            if (!(needed >> j & 1u))
                continue;
            if (j == 0 || j == edges - 1) {
                z[j] = j == 0 ? -Infinity : Infinity;
                below[j] = j == 0 ? 0.0 : 1.0;
                above[j] = 1 - below[j];
                density[j] = 0;
                continue;
            }
            z[j] = boundaries[static_cast<Eigen::Index>(j) - 1] - slope * x;
            // The tail on z's own side is computed, the other (at least
            // one half) follows without loss.
            if (z[j] > 0) {
                above[j] = UpperTail(z[j]);
                below[j] = 1 - above[j];
            } else {
                below[j] = LowerTail(z[j]);
                above[j] = 1 - below[j];
            }
            density[j] = Density(z[j]);
        }
        // The categories in ascending order, so that each sum adds its
        // terms in one fixed order.
        for (std::uint32_t left = categories; left != 0; left &= left - 1) {
            const auto c = static_cast<std::size_t>(std::countr_zero(left));
            const std::size_t lo = c, hi = c + 1;
            const auto count = static_cast<double>(table.count(l, c));
            const double high = z[hi], low = z[lo];
            const double pi = low > 0 ? above[lo] - above[hi] : below[hi] - below[lo];
            const double fHigh = density[hi], fLow = density[lo];
            // d pi / d(boundaries, slope) has two or three entries: the
            // category's boundaries (one for the lowest and the highest
            // category) and the slope.
            const auto add = [&](const auto& dp) {
                if (fisher && pi > 0)
                    dp.AddOuter(expected, n / pi);
                if (count == 0)
                    return;
                // A chosen category with no probability left: minus
                // infinity, which the step halving turns away from.
                if (!(pi > 0)) {
                    e.logLikelihood = -Infinity;
                    return;
                }
                e.logLikelihood += count * std::log(pi);
                for (std::size_t i = 0; i < dp.index.size(); ++i)
                    score[dp.index[i]] += count * dp.value[i] / pi;
                // Minus the second derivative of log pi: dp dp' / pi^2
                // minus pi's second derivative / pi, where phi'(z) =
                // -z phi(z) along each edge's direction (1 at its
                // boundary, -x at the slope).
                dp.AddOuter(observed, count / (pi * pi));
                if (c + 1 < k)
                    Sparse<2>{{c, slopeAt}, {1, -x}}.AddOuter(observed, count * high * fHigh / pi);
                if (c > 0)
                    Sparse<2>{{c - 1, slopeAt}, {1, -x}}.AddOuter(observed, -count * low * fLow / pi);
            };
            const double bySlope = -x * (fHigh - fLow);
            if (c > 0 && c + 1 < k)
                add(Sparse<3>{{c, c - 1, slopeAt}, {fHigh, -fLow, bySlope}});
            else if (c + 1 < k)
                add(Sparse<2>{{c, slopeAt}, {fHigh, bySlope}});
            else
                add(Sparse<2>{{c - 1, slopeAt}, {-fLow, bySlope}});
        }
    }
    const auto size = static_cast<Eigen::Index>(m);
    e.score.resize(size);
    for (std::size_t i = 0; i < m; ++i)
        e.score[static_cast<Eigen::Index>(i)] = score[i];
    CopySquare(observed, e.observed, size);
    if (fisher)
        CopySquare(expected, e.expected, size);
    return e;
}

Table Centred(Table table, double centre)
{
    for (double& x : table.lengths)
        x -= centre;
    return table;
}

// How the optimiser's free parameters u give the boundaries and the slope.
// Free: u = (first boundary, log gaps to each next boundary, slope), so the
// boundaries stay ordered. With the PSE fixed at p (for its profile
// likelihood), the first boundary is no longer free but follows from the
// condition (boundary_3 + boundary_4) / 2 = slope p: u = (log gaps, slope).
// Lengths are centred while fitting, which keeps the boundaries near 0 and
// the matrices well conditioned.
struct Mapping {
    Eigen::Index categories = 0;          // K
    std::optional<double> pse;            // fixed, on the centred lengths
    Eigen::Index lower = 0, upper = 0;    // free indices of boundaries 3 and 4

    Eigen::Index FirstGap() const { return pse ? 0 : 1; }
    Eigen::Index Size() const { return pse ? categories - 1 : categories; }

    // The boundaries and slope at u, and d(boundaries, slope) / du.
    void Apply(const Vector& u, Vector& boundaries, double& slope,
               Matrix& jacobian) const
    {
        const Eigen::Index free = categories - 1;
        slope = u[u.size() - 1];
        // sums[j]: the sum of the gaps up to boundary j.
        Vector sums(free), gaps(free);
        sums[0] = 0;
        gaps[0] = 0;
        for (Eigen::Index j = 1; j < free; ++j) {
            gaps[j] = std::exp(u[FirstGap() + j - 1]);
            sums[j] = sums[j - 1] + gaps[j];
        }
        const double first = pse ? slope * *pse - (sums[lower] + sums[upper]) / 2 : u[0];
        boundaries = sums.array() + first;
        jacobian = Matrix::Zero(categories, Size());
        for (Eigen::Index j = 0; j < free; ++j) {
            if (!pse)
                jacobian(j, 0) = 1;
            for (Eigen::Index i = 1; i < free; ++i) {
                double d = i <= j ? gaps[i] : 0.0;
                if (pse)
                    d -= gaps[i] * ((i <= lower ? 0.5 : 0.0) + (i <= upper ? 0.5 : 0.0));
                jacobian(j, FirstGap() + i - 1) = d;
            }
            if (pse)
                jacobian(j, Size() - 1) = *pse;
        }
        jacobian(categories - 1, Size() - 1) = 1;
    }
};

// Starting values: the boundaries at the normal deviates of the overall
// cumulative proportions, slope 0.
Vector Start(const Table& table)
{
    const std::size_t k = table.chosen.size();
    std::vector<double> byCategory(k);
    double total = 0;
    for (std::size_t l = 0; l < table.lengths.size(); ++l) {
        for (std::size_t c = 0; c < k; ++c) {
            byCategory[c] += static_cast<double>(table.count(l, c));
            total += static_cast<double>(table.count(l, c));
        }
    }
    Vector start = Vector::Zero(static_cast<Eigen::Index>(k));
    double below = 0, previous = 0;
    for (std::size_t c = 0; c + 1 < k; ++c) {
        below += byCategory[c];
        const double z = boost::math::quantile(StandardNormal, below / total);
        const auto j = static_cast<Eigen::Index>(c);
        start[j] = c == 0 ? z : std::log(std::max(z - previous, 1e-3));
        previous = z;
    }
    return start;
}

// Minus the Hessian of the log-likelihood in the free parameters u, from
// the one in (boundaries, slope) and d(boundaries, slope) / du. Each gap's
// exponential adds a diagonal term: the second derivative of a boundary by
// a log gap equals its first derivative.
Matrix ObservedInU(const Evaluation& e, const Matrix& jacobian, const Mapping& mapping)
{
    const Eigen::Index free = mapping.categories - 1;
    Matrix observed = jacobian.transpose() * e.observed * jacobian;
    for (Eigen::Index i = 1; i < free; ++i) {
        const Eigen::Index column = mapping.FirstGap() + i - 1;
        observed(column, column) -= e.score.head(free).dot(jacobian.col(column).head(free));
    }
    return observed;
}

struct Maximum {
    Vector u;
    Vector boundaries;
    double slope = 0;
    double logLikelihood = 0;
    // The score and minus the Hessian in (boundaries, slope) at the maximum
    // found (the Hessian only once converged).
    Vector score;
    Matrix observed;
    std::int32_t iterations = 0;
    bool converged = false;
};

Maximum Maximize(const Table& table, const Mapping& mapping, const Vector& start)
{
    constexpr std::int32_t MaxIterations = 200;
    Maximum best;
    best.u = start;
    Matrix jacobian;
    mapping.Apply(best.u, best.boundaries, best.slope, jacobian);
    if (!best.boundaries.allFinite() || !std::isfinite(best.slope))
        return best;
    Evaluation e = Evaluate(table, best.boundaries, best.slope);
    best.logLikelihood = e.logLikelihood;
    best.score = e.score;
    if (!std::isfinite(best.logLikelihood))
        return best;
    for (std::int32_t iteration = 1; iteration <= MaxIterations; ++iteration) {
        best.iterations = iteration;
        const Vector score = jacobian.transpose() * e.score;
        // Newton's step where the observed information is positive definite
        // in these parameters (near the maximum, for quadratic convergence),
        // Fisher scoring elsewhere.
        const Matrix observed = ObservedInU(e, jacobian, mapping);
        Vector step;
        const Eigen::LLT<Matrix> newton(observed);
        if (newton.info() == Eigen::Success) {
            step = newton.solve(score);
        } else {
            const Evaluation withFisher = Evaluate(table, best.boundaries, best.slope, true);
            const Matrix expected = jacobian.transpose() * withFisher.expected * jacobian;
            step = expected.ldlt().solve(score);
        }
        if (!step.allFinite())
            return best;
        // Halve the step until the likelihood does not fall.
        double factor = 1;
        Maximum next;
        Matrix nextJacobian;
        Evaluation trial;
        for (int halving = 0;; ++halving) {
            next.u = best.u + factor * step;
            mapping.Apply(next.u, next.boundaries, next.slope, nextJacobian);
            // A step so long that a gap's exponential overflows is halved
            // like one that lowers the likelihood.
            if (next.boundaries.allFinite() && std::isfinite(next.slope)) {
                trial = Evaluate(table, next.boundaries, next.slope);
                if (std::isfinite(trial.logLikelihood) && trial.logLikelihood >= best.logLikelihood - 1e-12)
                    break;
            }
            if (halving == 40)
                return best;
            factor /= 2;
        }
        const double change = trial.logLikelihood - best.logLikelihood;
        const double stepSize = (factor * step).cwiseAbs().maxCoeff();
        best.u = next.u;
        best.boundaries = next.boundaries;
        best.slope = next.slope;
        best.logLikelihood = trial.logLikelihood;
        jacobian = nextJacobian;
        e = std::move(trial);
        best.score = e.score;
        const double gradient = (jacobian.transpose() * e.score).cwiseAbs().maxCoeff();
        if (gradient < 1e-9 || (stepSize < 1e-11 && std::abs(change) < 1e-13)) {
            best.converged = true;
            best.observed = e.observed;
            return best;
        }
    }
    return best;
}

// The profile-likelihood interval of the PSE: the lengths p at which twice
// the fall of the log-likelihood, maximised with the PSE held at p, reaches
// the critical value (CriticalValue).
//
// Each end and the constrained maximum there are found together by
// Newton's method, as the root of the constrained fit's gradient in u and
// of the excess: K equations in u and p. Since p enters only through the
// first boundary (slope p minus the gaps), the derivatives in p come from
// the same evaluation of the model as those in u, one per step. From the
// delta method's end, u started on the maximum's tangent in p, a handful
// of steps give the end to 1e-10 px; the root is taken only where it is a
// constrained maximum on a rising profile, on the end's own side.
//
// Where Newton's method does not settle there (a profile too flat or bent
// for it: a few series in a thousand in simulation, most with the PSE near
// an end of the lengths, more with shallow slopes), the end is bracketed
// by steps doubling from 2.5 `scale` (the delta method's standard error)
// and solved by TOMS 748 on the profile itself, each value a whole
// constrained fit: sound wherever the profile is continuous, at several
// times the work. Absent when a side cannot be bracketed (the likelihood
// stays too flat: an unbounded interval) or a constrained fit fails.
class Profile {
public:
    Profile(const Table& centred, Mapping mapping, const Maximum& maximum, double pse, double critical)
        : m_centred(centred)
        , m_mapping(mapping)
        , m_maximum(maximum)
        , m_pse(pse)
        , m_critical(critical)
    {
    }

    struct End {
        double at = 0;
        bool bracketed = false; // found by the bracketing, not by Newton's method
    };

    // The end on one side (-1 below the PSE, +1 above).
    std::optional<End> end(int side, double scale)
    {
        if (const auto found = joint(side, scale))
            return End{*found, false};
        if (const auto found = bracketed(side, scale))
            return End{*found, true};
        return std::nullopt;
    }

private:
    // The log-likelihood's fall and its derivatives at the constrained
    // parameters u with the PSE held at p.
    struct Local {
        double excess = 0;     // twice the fall of the log-likelihood, minus the critical value
        double derivative = 0; // of the excess in p, u held
        Vector gradient;       // of the log-likelihood in u
        Matrix observed;       // minus its Hessian in u
        Vector cross;          // d gradient / dp
    };

    std::optional<Local> local(const Vector& u, double p)
    {
        m_mapping.pse = p;
        Vector boundaries;
        double slope = 0;
        Matrix jacobian;
        m_mapping.Apply(u, boundaries, slope, jacobian);
        if (!boundaries.allFinite() || !std::isfinite(slope))
            return std::nullopt;
        const Evaluation e = Evaluate(m_centred, boundaries, slope);
        if (!std::isfinite(e.logLikelihood))
            return std::nullopt;
        return local(e, jacobian, slope);
    }

    // The same from the model's evaluation there.
    Local local(const Evaluation& e, const Matrix& jacobian, double slope) const
    {
        const Eigen::Index free = m_mapping.categories - 1;
        Local at;
        at.excess = 2 * (m_maximum.logLikelihood - e.logLikelihood) - m_critical;
        at.gradient = jacobian.transpose() * e.score;
        at.observed = ObservedInU(e, jacobian, m_mapping);
        // p moves every boundary by the slope, and turns the slope's column
        // of the jacobian by one on each boundary's row.
        Vector moved = Vector::Zero(m_mapping.categories);
        moved.head(free).setConstant(slope);
        const double boundaryScores = e.score.head(free).sum();
        at.cross = -(jacobian.transpose() * (e.observed * moved));
        at.cross[at.cross.size() - 1] += boundaryScores;
        at.derivative = -2 * slope * boundaryScores;
        return at;
    }

    // Newton's method on the end and the constrained maximum together (see
    // the class). It gives up, to the bracketing, on any step that leaves
    // the side, a singular system, or an end that is not a constrained
    // maximum on a rising profile.
    std::optional<double> joint(int side, double scale)
    {
        constexpr int MaxSteps = 16;
        const Eigen::Index n = m_mapping.categories - 1; // u's size
        Vector u = m_maximum.u.tail(n);
        if (!m_tangent) {
            // At the PSE the constrained maximum is the maximum, whose
            // evaluation the fit kept.
            m_mapping.pse = m_pse;
            Vector boundaries;
            double slope = 0;
            Matrix jacobian;
            m_mapping.Apply(u, boundaries, slope, jacobian);
            Evaluation e;
            e.logLikelihood = m_maximum.logLikelihood;
            e.score = m_maximum.score;
            e.observed = m_maximum.observed;
            const Local top = local(e, jacobian, slope);
            const Eigen::LLT<Matrix> information(top.observed);
            if (information.info() != Eigen::Success)
                return std::nullopt;
            m_tangent = information.solve(top.cross);
        }
        double p = m_pse + side * std::sqrt(m_critical) * scale;
        u += *m_tangent * (p - m_pse);
        Matrix system(n + 1, n + 1);
        Vector right(n + 1);
        for (int count = 0; count < MaxSteps; ++count) {
            const std::optional<Local> at = local(u, p);
            if (!at)
                return std::nullopt;
            system.topLeftCorner(n, n) = -at->observed;
            system.topRightCorner(n, 1) = at->cross;
            system.bottomLeftCorner(1, n) = -2 * at->gradient.transpose();
            system(n, n) = at->derivative;
            right.head(n) = -at->gradient;
            right[n] = -at->excess;
            const Vector step = system.partialPivLu().solve(right);
            if (!step.allFinite())
                return std::nullopt;
            const double next = p + step[n];
            if (!(side * (next - m_pse) > 0))
                return std::nullopt;
            const double moved = std::abs(step[n]) / std::max(1.0, std::abs(next));
            if (moved <= 1e-10 && step.head(n).cwiseAbs().maxCoeff() <= 1e-7) {
                if (!(side * at->derivative > 0) || Eigen::LLT<Matrix>(at->observed).info() != Eigen::Success)
                    return std::nullopt;
                return next;
            }
            u += step.head(n);
            p = next;
        }
        return std::nullopt;
    }

    // Twice the fall of the log-likelihood at p's constrained maximum, minus
    // the critical value; the fit warm-started from the last one.
    std::optional<double> excess(double p, Vector& warm)
    {
        m_mapping.pse = p;
        const Maximum constrained = Maximize(m_centred, m_mapping, warm);
        if (!constrained.converged)
            return std::nullopt;
        warm = constrained.u;
        return 2 * (m_maximum.logLikelihood - constrained.logLikelihood) - m_critical;
    }

    std::optional<double> bracketed(int side, double scale)
    {
        Vector warm = m_maximum.u.tail(m_maximum.u.size() - 1);
        double inside = m_pse, insideExcess = -m_critical;
        double outside = m_pse, outsideExcess = 0;
        for (int doubling = 0;; ++doubling) {
            if (doubling == 30)
                return std::nullopt;
            outside = m_pse + side * 2.5 * scale * std::ldexp(1.0, doubling);
            const std::optional<double> at = excess(outside, warm);
            if (!at)
                return std::nullopt;
            outsideExcess = *at;
            if (outsideExcess > 0)
                break;
            inside = outside;
            insideExcess = outsideExcess;
        }
        bool failed = false;
        const auto solved = [&](double p) {
            const std::optional<double> at = excess(p, warm);
            failed = failed || !at;
            return at.value_or(0.0);
        };
        // The bracket narrowed to 1e-13 of the end's distance from the
        // middle of the lengths (1e-13 px within a pixel of it): the ten
        // digits the summary files print, even of an end near 0 px, are
        // then those Newton's method gives.
        const auto close = [](double a, double b) {
            return std::abs(b - a) <= 1e-13 * std::max({1.0, std::abs(a), std::abs(b)});
        };
        std::uintmax_t iterations = 100;
        const auto [a, b] = side > 0
            ? boost::math::tools::toms748_solve(solved, inside, outside, insideExcess, outsideExcess, close, iterations)
            : boost::math::tools::toms748_solve(solved, outside, inside, outsideExcess, insideExcess, close, iterations);
        if (failed || !close(a, b))
            return std::nullopt;
        return (a + b) / 2;
    }

    const Table& m_centred;
    Mapping m_mapping;
    const Maximum& m_maximum;
    double m_pse;
    // The point the profile's deviance may rise to (CriticalValue).
    double m_critical;
    // d u / d p at the maximum, shared by both ends.
    std::optional<Vector> m_tangent;
};

// The point the profile's deviance may rise to: chi-square(1)'s at the
// level, or for the small-sample interval F(1, n - k)'s (n ratings, k
// parameters), which is to chi-square(1) what a t quantile is to a normal
// one and tends to it as n grows. The 95 % chi-square point, which nearly
// every fit of the methods asks for, is computed once. Nothing where n - k
// leaves no degree of freedom.
std::optional<double> CriticalValue(ProbitInterval interval, double level, std::int64_t ratings, std::int64_t parameters)
{
    if (interval == ProbitInterval::SmallSample) {
        if (ratings - parameters < 1)
            return std::nullopt;
        return boost::math::quantile(
            boost::math::fisher_f_distribution<double, DoublePolicy>(1, static_cast<double>(ratings - parameters)), level);
    }
    static const double at95 =
        boost::math::quantile(boost::math::chi_squared_distribution<double, DoublePolicy>(1), 0.95);
    return level == 0.95 ? at95
                         : boost::math::quantile(boost::math::chi_squared_distribution<double, DoublePolicy>(1), level);
}

struct ProfileEnds {
    double low = 0, high = 0;
    std::int32_t bracketed = 0;
};

std::optional<ProfileEnds> ProfileInterval(const Table& centred, const Mapping& mapping, const Maximum& maximum,
                                           double pse, double scale, double critical)
{
    Profile profile(centred, mapping, maximum, pse, critical);
    const auto low = profile.end(-1, scale);
    if (!low)
        return std::nullopt;
    const auto high = profile.end(1, scale);
    if (!high)
        return std::nullopt;
    return ProfileEnds{low->at, high->at, static_cast<std::int32_t>(low->bracketed) + high->bracketed};
}

} // namespace

std::string ProbitFailureText(ProbitFailure failure)
{
    switch (failure) {
    case ProbitFailure::OneCategory:
        return Say("すべての評定が一つのカテゴリーにあり、モデルを当てはめられません",
                   "all ratings are in one category: the model cannot be fitted");
    case ProbitFailure::TooFewLengths:
        return Say("比較刺激の長さが 3 種類未満で、モデルを当てはめられません",
                   "fewer than three comparison lengths: the model cannot be fitted");
    case ProbitFailure::Separation:
        return Say("カテゴリーが比較刺激の長さで完全に分かれており(分離)、傾きが有限に定まりません",
                   "the categories split the comparison lengths completely (separation): the slope has no "
                   "finite estimate");
    case ProbitFailure::NoConvergence:
        return Say("最尤推定が収束しませんでした", "the maximum-likelihood fit did not converge");
    case ProbitFailure::OneSided:
        return Say("「長い」側か「短い」側の評定が一度もなく、PSE が定まりません",
                   "the test was never judged longer, or never shorter: there is no PSE");
    case ProbitFailure::UnboundedInterval:
        return Say("PSE の 95 % 信頼区間が有限に定まりません(尤度が平坦すぎます)",
                   "the PSE's 95 % confidence interval is unbounded (the likelihood is too flat)");
    case ProbitFailure::PseOutsideRange:
        return Say("PSE が比較刺激の長さの範囲外にあります", "the PSE lies outside the tested comparison lengths");
    }
    return {};
}

ProbitResult FitCumulativeProbit(std::span<const ProbitObservation> observations, ProbitInterval interval, double level)
{
    const Table table = Gather(observations);
    ProbitResult result;
    if (table.chosen.size() < 2) {
        result.failure = ProbitFailure::OneCategory;
        return result;
    }
    if (table.lengths.size() < 3) {
        result.failure = ProbitFailure::TooFewLengths;
        return result;
    }
    if (Separated(table)) {
        result.failure = ProbitFailure::Separation;
        return result;
    }

    // Centre on the middle of the tested lengths.
    const double first = table.lengths.front(), last = table.lengths.back();
    const double centre = (first + last) / 2;
    const Table centred = Centred(table, centre);
    const auto k = static_cast<Eigen::Index>(table.chosen.size());
    Mapping mapping;
    mapping.categories = k;
    const Maximum maximum = Maximize(centred, mapping, Start(centred));
    if (!maximum.converged) {
        result.failure = ProbitFailure::NoConvergence;
        return result;
    }
    const double slope = maximum.slope;
    // A safeguard beside the exact test above: a latent value that moves by
    // more than 40 standard deviations over the tested lengths is a slope
    // running off to infinity, not an estimate.
    if (!(std::abs(slope) * (last - first) < 40)) {
        result.failure = ProbitFailure::Separation;
        return result;
    }

    ProbitFit fit;
    fit.chosen = table.chosen;
    fit.slope = slope;
    fit.jnd = 1 / slope;
    fit.iterations = maximum.iterations;
    // Back from centred lengths: boundary - slope (x - centre).
    const Vector boundaries = maximum.boundaries.array() + slope * centre;
    const Evaluation at = Evaluate(table, boundaries, slope);
    fit.logLikelihood = at.logLikelihood;
    const Eigen::LDLT<Matrix> information(at.observed);
    fit.covariance = information.solve(Matrix::Identity(at.observed.rows(), at.observed.cols()));
    if (information.info() != Eigen::Success || !fit.covariance.allFinite()) {
        result.failure = ProbitFailure::NoConvergence;
        return result;
    }

    // Boundary j (1-based) is the free boundary above the highest chosen
    // category <= j, when there is one and it is not the top category.
    std::array<std::optional<Eigen::Index>, 6> index;
    for (std::int32_t j = 1; j <= 6; ++j) {
        Eigen::Index highest = -1;
        for (Eigen::Index c = 0; c < k; ++c) {
            if (table.chosen[static_cast<std::size_t>(c)] <= j)
                highest = c;
        }
        if (highest >= 0 && highest + 1 < k) {
            index[static_cast<std::size_t>(j - 1)] = highest;
            fit.boundaries[static_cast<std::size_t>(j - 1)] = boundaries[highest];
        }
    }

    double saturated = 0;
    for (std::size_t l = 0; l < table.lengths.size(); ++l) {
        for (const std::int64_t count : table.row(l)) {
            if (count > 0)
                saturated += static_cast<double>(count) *
                             std::log(static_cast<double>(count) / static_cast<double>(table.totals[l]));
        }
    }
    fit.deviance = std::max(0.0, 2 * (saturated - fit.logLikelihood));
    fit.df = static_cast<std::int64_t>(table.lengths.size()) * (k - 1) - k;
    fit.p = boost::math::cdf(
        boost::math::complement(boost::math::chi_squared(static_cast<double>(fit.df)), fit.deviance));
    result.fit = fit;

    if (!index[2] || !index[3] || table.chosen.front() > 3 || table.chosen.back() < 5) {
        result.failure = ProbitFailure::OneSided;
        return result;
    }
    // pse = (b3 + b4) / (2 slope); its gradient for the delta method.
    const double pse = (*fit.boundaries[2] + *fit.boundaries[3]) / (2 * slope);
    Vector gradient = Vector::Zero(k);
    gradient[*index[2]] += 1 / (2 * slope);
    gradient[*index[3]] += 1 / (2 * slope);
    gradient[k - 1] = -pse / slope;
    const double variance = gradient.dot(fit.covariance * gradient);
    if (!std::isfinite(pse) || !(pse >= first && pse <= last)) {
        result.failure = ProbitFailure::PseOutsideRange;
        return result;
    }
    if (!(variance > 0)) {
        result.failure = ProbitFailure::NoConvergence;
        return result;
    }
    const double z = boost::math::quantile(StandardNormal, 0.975);
    ProbitPse estimate;
    estimate.value = pse;
    estimate.se = std::sqrt(variance);
    estimate.deltaLow = pse - z * estimate.se;
    estimate.deltaHigh = pse + z * estimate.se;
    mapping.lower = *index[2];
    mapping.upper = *index[3];
    std::int64_t ratings = 0;
    for (const std::int64_t total : table.totals)
        ratings += total;
    const std::optional<double> critical = CriticalValue(interval, level, ratings, k);
    const auto profile
        = critical ? ProfileInterval(centred, mapping, maximum, pse - centre, estimate.se, *critical) : std::nullopt;
    if (!profile) {
        result.failure = ProbitFailure::UnboundedInterval;
        return result;
    }
    estimate.ciLow = profile->low + centre;
    estimate.ciHigh = profile->high + centre;
    estimate.bracketedEnds = profile->bracketed;
    result.pse = estimate;
    return result;
}

std::array<double, 7> RatingProbabilities(const ProbitFit& fit, double x)
{
    // P(rating <= j) for j = 0..7; an absent boundary is -inf below every
    // chosen category and +inf above.
    std::array<double, Ratings + 1> edge{};
    edge[0] = -Infinity;
    edge[Ratings] = Infinity;
    for (std::size_t j = 1; j < Ratings; ++j) {
        const auto& boundary = fit.boundaries[j - 1];
        if (boundary)
            edge[j] = *boundary - fit.slope * x;
        else
            edge[j] = static_cast<std::int32_t>(j) < fit.chosen.front() ? -Infinity : Infinity;
    }
    std::array<double, Ratings> probabilities{};
    for (std::size_t r = 0; r < Ratings; ++r)
        probabilities[r] = NormalMass(edge[r], edge[r + 1]);
    return probabilities;
}

double ExpectedScore(const ProbitFit& fit, double x)
{
    const std::array<double, 7> probabilities = RatingProbabilities(fit, x);
    double score = 0;
    for (std::size_t r = 0; r < Ratings; ++r)
        score += probabilities[r] * RatingScale[r].score;
    return score;
}

} // namespace mlstim
