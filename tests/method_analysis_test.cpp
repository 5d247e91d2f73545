/*
 * Checks how trials of adjustment, limits, constant stimuli and staircases become estimates,
 * comparisons, CSV files and report text. Rows reach a RatingTally either from the in-memory
 * builders below or from a results file that is written and read back by TallyResultsFile. Analyse
 * then turns the tally into an Analysis, and the assertions read its fields or the CSV, table and
 * HTML made from it. The builders begin a session before adding its rows and add the viewing
 * afterwards. They move each participant's lengths by a fixed shift, so that group means, spreads
 * and differences between methods can be worked out by hand.
 */
#include "experiment/analysis/method_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <sstream>

#include "experiment/analysis/analysis.h"
#include "experiment/analysis/analysis_files.h"
#include "experiment/report/answer.h"
#include "experiment/report/method_outputs.h"
#include "experiment/report/numbers.h"
#include "experiment/report/printed_table.h"
#include "experiment/report/summary_files.h"
#include "language/language.h"
#include "experiment/report/report_html.h"
#include "experiment/report/sentences.h"
#include "experiment/analysis/results_analysis.h"
#include "experiment/records/results_reader.h"
#include "experiment/stats/method_statistics.h"
#include "tests/results_fixture.h"
#include "stimulus/parameters.h"

namespace mlstim {
namespace {

// Positions in ConditionKey::values, looked up once by name. Both names must exist among the
// parameters, because the result of FindParameter is dereferenced as it is.
const std::size_t CompLength = ParameterIndex(*FindParameter("comp-length"));
const std::size_t MainLength = ParameterIndex(*FindParameter("main-length"));

// The inward (or outward) figure at the initial texts, main line 150 px,
// showing the comparison at `length`.
ConditionKey Figure(std::int32_t kind, std::int32_t length = 0)
{
    ConditionKey key;
    key.kind = kind;
    // Each initial text has to begin with an integer, or std::stoi throws. The two lengths are set
    // after this loop, which would otherwise overwrite them.
    for (std::size_t i = 0; i < Parameters.size(); ++i)
        key.values[i] = std::stoi(std::string(Parameters[i].initialText));
    key.values[MainLength] = 150;
    // The default of 0 marks a figure with the comparison length taken out. Estimates span many
    // comparison lengths, so their conditions are compared with Figure(0).
    key.values[CompLength] = length;
    return key;
}

// Rows of one session, numbered by line as a file would.
struct Rows {
    // Held by reference: rows go straight into the caller's tally, which must outlive this helper
    // and have its session begun by the caller.
    MethodTally& tally;
    std::string participant;
    std::int32_t kind = 0;
    std::int64_t line = 1;

    void add(MethodRow row)
    {
        row.line = ++line;
        // The key takes the length cut to whole pixels, while the row keeps the double. Tally()'s
        // lengths come out whole (152.5 + 7.5 = 160), but ThreeMethods() has 158.5, whose key says
        // 158; the estimates work across comparison lengths, so the figure is still the same.
        tally.add(participant, Figure(kind, static_cast<std::int32_t>(row.length)), row, "P01.plan.journal.csv");
    }
    void adjustment(std::int32_t trial, double length, bool ascending)
    {
        // An adjustment is a single row holding the final setting, so its presentation number is
        // 1.
        add({"adjustment", trial, 1, trial, ascending ? "ascending" : "descending", length, "accepted", false, 0});
    }
    void limits(std::int32_t trial, bool descending, std::vector<std::pair<double, const char*>> steps)
    {
        // Presentations are numbered 1, 2, 3 in the order of the steps, because the tally rejects
        // a trial that begins elsewhere, skips a number or repeats one.
        std::int32_t presentation = 0;
        for (const auto& [length, answer] : steps)
            add({"limits", trial, ++presentation, trial, descending ? "descending" : "ascending", length, answer,
                 false, 0});
    }
    void constant(std::int32_t trial, double length, bool comparison)
    {
        // A constant-stimuli trial has no starting direction, hence the empty text, and a 0 where
        // the two helpers above put the trial number.
        add({"constant", trial, 1, 0, "", length, comparison ? "comparison" : "test", false, 0});
    }
};

// A limits or staircase trial is a run of presentations 1, 2, 3 of one method, while an adjustment
// or constant trial has a single row. Rows that break this raise ResultsError; rows of different
// trials may alternate.
TEST(MethodTally, KeepsTheTrialRuleOfTheMethods)
{
    struct Case {
        const char* what;
        std::vector<MethodRow> rows;
        bool fault;
        // Checked in the cases without a fault; the others stop at the expected exception.
        std::size_t kept; // rows of trial 1
    };
    const auto row = [](const char* method, std::int32_t trial, std::int32_t presentation) {
        return MethodRow{method, trial, presentation, 1, "ascending", 140, "longer", false, 0};
    };
    const Case cases[] = {
        {"a limits series in order", {row("limits", 1, 1), row("limits", 1, 2), row("limits", 1, 3)}, false, 3},
        {"a presentation skipped", {row("limits", 1, 1), row("limits", 1, 3)}, true, 0},
        {"a presentation twice", {row("staircase", 1, 1), row("staircase", 1, 2), row("staircase", 1, 2)}, true, 0},
        {"a trial beginning at 2", {row("limits", 1, 2)}, true, 0},
        {"a series begun again", {row("limits", 1, 1), row("limits", 1, 2), row("limits", 1, 1)}, true, 0},
        {"two methods in one trial", {row("limits", 1, 1), row("staircase", 1, 2)}, true, 0},
        {"two adjustments of one trial", {row("adjustment", 1, 1), row("adjustment", 1, 1)}, true, 0},
        {"two constant answers of one trial", {row("constant", 1, 1), row("constant", 1, 1)}, true, 0},
        {"interleaved trials", {row("limits", 1, 1), row("limits", 2, 1), row("limits", 1, 2)}, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MethodTally tally;
        tally.beginSession();
        const auto addAll = [&] {
            std::int64_t line = 1;
            // Copied rather than referenced, because the line number is written into the row and
            // the cases are const.
            for (MethodRow r : c.rows) {
                r.line = ++line;
                tally.add("P01", Figure(0, 140), r, "f.csv");
            }
        };
        if (c.fault) {
            // The exception may come from whichever row breaks the rule. In "a presentation
            // skipped" that is the second row, where 3 follows 1.
            EXPECT_THROW(addAll(), ResultsError);
            continue;
        }
        addAll();
        // One entry even in the interleaved case with its two trials: trials by one participant on
        // one figure share an entry, and the inner map tells them apart by session and trial
        // number. {1, 1} is trial 1 of the first session.
        ASSERT_EQ(tally.trials().size(), 1u);
        EXPECT_EQ(tally.trials().begin()->second.at({1, 1}).size(), c.kept);
    }

    // The same trial number in the next session is another trial.
    MethodTally tally;
    tally.beginSession();
    tally.add("P01", Figure(0, 140), row("adjustment", 1, 1), "a.csv");
    tally.beginSession();
    // The comparison is 146 px here and 140 px before, yet both trials are expected under the
    // first entry: the comparison length does not split a figure's trials. The inner size of 2
    // shows that the session keeps the two trials numbered 1 apart.
    EXPECT_NO_THROW(tally.add("P01", Figure(0, 146), row("adjustment", 1, 1), "b.csv"));
    EXPECT_EQ(tally.trials().begin()->second.size(), 2u);
}

// Two participants by every method on the inward figure, one of them also
// by ratings.
RatingTally Tally()
{
    RatingTally tally;
    // Row 0 holds the ascending starts (853 / 6 = 142.1667) and row 1 the descending ones (901 / 6
    // = 150.1667). Together they give P01's PSE of 1754 / 12 = 146.1667 px and an ascending minus
    // descending difference of -8 px.
    const double settings[2][6] = {{141, 146, 139, 144, 143, 140}, {149, 152, 147, 155, 150, 148}};
    for (const char* participant : {"P01", "P02"}) {
        // P02 is P01 moved by 4 px in every method, so P02's PSEs are P01's plus 4 and the
        // differences between methods are the same for both.
        const double shift = std::string(participant) == "P02" ? 4 : 0;
        tally.methods().beginSession();
        Rows rows{tally.methods(), participant};
        // One counter runs through all the methods, since a trial number can hold a single method
        // within a session: 12 adjustments, 6 limits series and 90 constant trials make 108.
        std::int32_t trial = 0;
        for (std::size_t i = 0; i < 6; ++i) {
            rows.adjustment(++trial, settings[1][i] + shift, false);
            rows.adjustment(++trial, settings[0][i] + shift, true);
        }
        // A transition lies midway between the last answer before "equal" and the "equal" itself.
        // For 152.5 the steps are 160, 155 and 150, and (155 + 150) / 2 = 152.5. The three series
        // give an upper threshold of 462.5 / 3 = 154.1667.
        for (const double transition : {152.5, 157.5, 152.5})
            rows.limits(++trial, true,
                        {{transition + 7.5 + shift, "shorter"}, {transition + 2.5 + shift, "shorter"},
                         {transition - 2.5 + shift, "equal"}});
        // Ascending series come from below: for 137.5 the steps are 135 and 140. The lower
        // threshold is 417.5 / 3 = 139.1667, which makes P01's PSE by limits 146.6667.
        for (const double transition : {137.5, 142.5, 137.5})
            rows.limits(++trial, false, {{transition - 2.5 + shift, "longer"}, {transition + 2.5 + shift, "equal"}});
        // Constant stimuli: the constant fixture of tests/r/methods_fixtures.R.
        const std::int64_t comparison[] = {0, 1, 1, 3, 5, 6, 8, 9, 10};
        // Nine lengths from 130 to 170 px in steps of 5, ten trials at each. The first
        // comparison[l] trials of a length answer "comparison", so 150 px (l = 4) gets 5 of 10.
        for (std::size_t l = 0; l < 9; ++l) {
            for (std::int64_t i = 0; i < 10; ++i)
                rows.constant(++trial, 130 + 5 * static_cast<double>(l) + shift, i < comparison[l]);
        }
        tally.addViewing(participant, Viewing{});
    }
    // P01's ratings: the "typical" series of tests/r/probit_fixtures.R.
    const std::array<std::int64_t, 7> counts[] = {{2, 1, 0, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0, 0}, {0, 2, 1, 0, 0, 0, 0},
                                                  {0, 1, 2, 0, 0, 0, 0}, {0, 0, 2, 1, 0, 0, 0}, {0, 0, 1, 2, 0, 0, 0},
                                                  {0, 0, 0, 2, 1, 0, 0}, {0, 0, 0, 0, 2, 1, 0}, {0, 0, 0, 0, 0, 2, 1}};
    // Nine lengths from 110 to 190 px with three ratings each. counts[l][r] says how often rating
    // r + 1 was given, so 110 px is rated 1, 1 and 2. P02 has no ratings, which the tests of the
    // comparison and of the group file rely on.
    for (std::size_t l = 0; l < 9; ++l) {
        for (std::size_t r = 0; r < 7; ++r) {
            for (std::int64_t k = 0; k < counts[l][r]; ++k)
                tally.add("P01", Figure(0, static_cast<std::int32_t>(110 + 10 * l)), static_cast<std::int32_t>(r + 1),
                          false);
        }
    }
    return tally;
}

const MethodEstimate& EstimateOf(const Analysis& analysis, const std::string& method, const std::string& participant)
{
    // The result refers into `analysis`, which must outlive it. The first match is returned, so
    // this suits fixtures with one figure; on several figures it would not tell them apart. A
    // missing estimate throws, which fails the test and names what was looked for.
    for (const MethodEstimate& estimate : analysis.methods.estimates) {
        if (estimate.method == method && estimate.participant == participant)
            return estimate;
    }
    throw std::logic_error("no estimate of " + method + " for " + participant);
}

TEST(MethodAnalysis, GivesEachMethodsPseWithItsInterval)
{
    const Analysis analysis = Analyse(Tally());
    ASSERT_EQ(analysis.methods.estimates.size(), 6u);
    // Ordered by method, then participant.
    EXPECT_EQ(analysis.methods.estimates[0].method, "adjustment");
    // The order of the methods is not alphabetical, as constant comes last. With two participants,
    // indices 0 and 1 are adjustment, 2 and 3 limits, 4 and 5 constant.
    EXPECT_EQ(analysis.methods.estimates[5].method, "constant");

    const MethodEstimate& adjustment = EstimateOf(analysis, "adjustment", "P01");
    EXPECT_EQ(adjustment.condition, Figure(0)); // comp-length taken out
    EXPECT_EQ(adjustment.trials, 12);
    ASSERT_TRUE(adjustment.pse);
    EXPECT_NEAR(adjustment.pse->value, 146.166666667, 1e-6);
    EXPECT_NEAR(*adjustment.pse->ciLow, 143.020774861, 1e-4);
    EXPECT_NEAR(adjustment.illusion->pixels, 146.166666667 - 150, 1e-6);
    // The illusion's limits are the PSE's less the main line of 150 px, so 143.0208 becomes
    // -6.9792.
    EXPECT_NEAR(adjustment.illusionLow->pixels, 143.020774861 - 150, 1e-4);
    // This p belongs to the test between ascending and descending starts, not to the PSE.
    EXPECT_NEAR(*adjustment.adjustment->difference->p, 0.000577994852553, 1e-6);

    const MethodEstimate& limits = EstimateOf(analysis, "limits", "P02");
    ASSERT_TRUE(limits.pse);
    // The PSE is the midpoint of the two thresholds, here 146.6667, plus P02's 4 px. The shift
    // cancels in the interval of uncertainty: 154.1667 - 139.1667 = 15.
    EXPECT_NEAR(limits.pse->value, (154.1666666667 + 139.1666666667) / 2 + 4, 1e-6);
    EXPECT_NEAR(*limits.limits->uncertainty, 15, 1e-9);

    const MethodEstimate& constant = EstimateOf(analysis, "constant", "P01");
    ASSERT_TRUE(constant.pse);
    EXPECT_NEAR(constant.pse->value, 150.993065651, 1e-6);
    EXPECT_NEAR(*constant.pse->ciHigh, 154.449276112, 1e-4);
    // P02's lengths run from 134 to 174 px with the same answers, so the fitted PSE moves by the
    // same 4 px.
    EXPECT_NEAR(EstimateOf(analysis, "constant", "P02").pse->value, 154.993065651, 1e-6);

    // The group: the two participants' PSEs, 4 px apart.
    ASSERT_EQ(analysis.methods.groups.size(), 3u);
    const MethodGroup& group = analysis.methods.groups[2];
    EXPECT_EQ(group.method, "constant");
    ASSERT_TRUE(group.pse.statistics);
    EXPECT_NEAR(group.pse.statistics->mean, 152.993065651, 1e-6);
    // Two values 4 px apart lie 2 px either side of their mean: the squares sum to 8 and are
    // divided by n - 1 = 1.
    EXPECT_NEAR(group.pse.statistics->sd, std::sqrt(8.0), 1e-9);
    EXPECT_NEAR(group.illusionPixels.statistics->mean, 2.993065651, 1e-6);

    // The comparison takes P01's ratings' model PSE (163.119359322) beside
    // the methods' on the same figure.
    const auto& figure = analysis.methods.byFigure.at(AcrossPlans(Figure(0)));
    EXPECT_NEAR(figure.at("P01").at("rating").value, 163.119359322, 1e-6);
    EXPECT_FALSE(figure.at("P02").contains("rating"));
    // Set when the pair is met, so that the test fails if the comparison is missing; the loop by
    // itself would pass without finding it.
    bool paired = false;
    for (const MethodComparison& comparison : analysis.methods.comparisons) {
        if (comparison.first == "adjustment" && comparison.second == "constant") {
            paired = true;
            ASSERT_TRUE(comparison.difference.statistics);
            EXPECT_EQ(comparison.participants.size(), 2u);
            // P02's shift cancels within each participant, so both differ by the same -4.8264 px.
            EXPECT_NEAR(comparison.difference.statistics->mean, 146.166666667 - 150.993065651, 1e-6);
        }
        // P02 gave no ratings, so pairs with the rating rest on P01 alone, and a single difference
        // is too few for group statistics.
        if (comparison.first == "rating") {
            EXPECT_EQ(comparison.participants, std::vector<std::string>{"P01"});
            EXPECT_EQ(comparison.difference.failure, GroupFailure::TooFew);
        }
    }
    EXPECT_TRUE(paired);
}

// The cells of a CSV line (no quoted cell before the ones looked at).
std::map<std::string, std::string> Row(const std::string& csv, std::size_t index)
{
    // The byte order mark is cut off first; otherwise it would become part of the first column's
    // name.
    std::istringstream lines(csv.substr(CsvByteOrderMark.size()));
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(lines, line);) {
        // std::getline stops at the LF, so the CR of a CRLF ending is still on the line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> cells;
        std::istringstream split(line);
        // An empty cell at the very end of a line is not returned by std::getline, which leaves
        // that row shorter than the header.
        for (std::string cell; std::getline(split, cell, ',');)
            cells.push_back(cell);
        rows.push_back(cells);
    }
    std::map<std::string, std::string> row;
    // `index` counts data rows from 0, with the header in rows[0]; an index past the end makes
    // rows.at throw. The loop stops at the shorter line, so a column whose last cell was dropped
    // is missing from the map, and at() on it throws.
    for (std::size_t i = 0; i < rows.at(0).size() && i < rows.at(index + 1).size(); ++i)
        row[rows[0][i]] = rows[index + 1][i];
    return row;
}

TEST(MethodAnalysis, WritesItsFilesOnlyWhereAMethodWasRead)
{
    const Analysis analysis = Analyse(Tally());
    std::vector<std::string> names;
    for (const SummaryFile& file : SummaryFiles(analysis))
        names.push_back(file.name);
    EXPECT_EQ(names, (std::vector<std::string>{ConditionsFileName, SeriesFileName, GroupFileName, BoundariesFileName,
                                               SessionsFileName, MethodsFileName, MethodsComparisonFileName,
                                               MethodsDirectionFileName}));
    const std::map<std::string, std::string> adjustment = Row(MethodsCsv(analysis), 0);
    EXPECT_EQ(adjustment.at("participant"), "P01");
    EXPECT_EQ(adjustment.at("method"), "adjustment");
    EXPECT_EQ(adjustment.at("comp-length"), "");
    EXPECT_EQ(adjustment.at("main-length"), "150");
    EXPECT_EQ(adjustment.at("trials"), "12");
    EXPECT_EQ(adjustment.at("pse"), "146.1666667");
    // 146.1667 - 150, written with ten significant digits.
    EXPECT_EQ(adjustment.at("illusion-px"), "-3.833333333");
    EXPECT_EQ(adjustment.at("ascending-minus-descending"), "-8");
    // Two rows per method come before this one for adjustment and for limits, so index 4 is P01's
    // constant stimuli.
    const std::map<std::string, std::string> constant = Row(MethodsCsv(analysis), 4);
    EXPECT_EQ(constant.at("method"), "constant");
    EXPECT_EQ(constant.at("df"), ""); // a profile-likelihood interval
    // Nine lengths less the two fitted parameters.
    EXPECT_EQ(constant.at("fit-df"), "7");
    // group.csv: the rating model's row first, then the methods'.
    EXPECT_EQ(Row(GroupCsv(analysis), 3).at("method"), "constant");
    // Index 0 is the rating, followed by adjustment, limits and constant. The n of 2 counts
    // participants, not trials.
    EXPECT_EQ(Row(GroupCsv(analysis), 3).at("n"), "2");

    // A single rating and no method rows: the three methods files drop out of the eight above,
    // leaving five, and the methods' table is empty text.
    RatingTally ratings;
    ratings.add("P01", Figure(0, 140), 3, false);
    std::vector<std::string> only;
    for (const SummaryFile& file : SummaryFiles(Analyse(ratings)))
        only.push_back(file.name);
    EXPECT_EQ(only.size(), 5u);
    EXPECT_EQ(MethodsTable(Analyse(ratings)), "");
}

// Adjustment settings all equal, or a single one, and limits with one
// series of each direction: the PSE, the starts' means and the thresholds
// are means that exist; only the intervals (and the test of the starts)
// are left blank, with the reason.
TEST(MethodAnalysis, MeansWithoutAnIntervalAreGivenWithTheReason)
{
    RatingTally tally;
    tally.methods().beginSession();
    Rows rows{tally.methods(), "P01"};
    // Four settings of 150 px give a mean of 150 and a standard error of 0, from which no interval
    // is made.
    rows.adjustment(1, 150, false);
    rows.adjustment(2, 150, true);
    rows.adjustment(3, 150, false);
    rows.adjustment(4, 150, true);
    // One transition in each direction: (160 + 155) / 2 = 157.5 and (140 + 145) / 2 = 142.5. That
    // is enough for a PSE of 150 and an uncertainty of 15, but a single transition has no spread
    // to estimate.
    rows.limits(5, true, {{160, "shorter"}, {155, "equal"}});
    rows.limits(6, false, {{140, "longer"}, {145, "equal"}});
    tally.addViewing("P01", Viewing{});
    // The new session lets P02 use trial number 1 again.
    tally.methods().beginSession();
    Rows one{tally.methods(), "P02"};
    one.adjustment(1, 146, true);
    tally.addViewing("P02", Viewing{});
    const Analysis analysis = Analyse(tally);
    const std::string csv = MethodsCsv(analysis);
    struct Case {
        // Position among the data rows of the methods file: P01's adjustment, P02's adjustment,
        // then P01's limits.
        std::size_t row;
        // Columns to compare; those not listed are left unchecked.
        std::map<std::string, std::string> cells;
    };
    // A blank and a 0 mean different things here: four equal settings have a standard error of 0,
    // while a single setting has none at all. P02 likewise has an ascending mean but a blank
    // descending one.
    const Case cases[] = {
        {0,
         {{"method", "adjustment"}, {"pse", "150"}, {"se", "0"}, {"df", ""}, {"ci-low", ""}, {"ci-high", ""},
          {"illusion-px", "0"}, {"illusion-px-ci-low", ""}, {"ascending-mean", "150"}, {"descending-mean", "150"},
          {"ascending-minus-descending", "0"}, {"difference-ci-low", ""}, {"difference-ci-high", ""},
          {"difference-p", ""}, {"note", "all final settings are equal (no spread): no interval"}}},
        {1,
         {{"participant", "P02"}, {"method", "adjustment"}, {"pse", "146"}, {"se", ""}, {"ci-low", ""},
          {"illusion-px", "-4"}, {"ascending-mean", "146"}, {"descending-mean", ""},
          {"note", "fewer than two adjustments: no interval"}}},
        {2,
         {{"method", "limits"}, {"pse", "150"}, {"se", ""}, {"df", ""}, {"ci-low", ""}, {"ci-high", ""},
          {"upper-threshold", "157.5"}, {"lower-threshold", "142.5"}, {"uncertainty", "15"}, {"transitions", "2"},
          {"note", "fewer than two transition points of descending or of ascending series: no interval for the PSE"}}},
    };
    for (const Case& c : cases) {
        const std::map<std::string, std::string> row = Row(csv, c.row);
        for (const auto& [column, cell] : c.cells) {
            SCOPED_TRACE(column);
            EXPECT_EQ(row.at(column), cell) << csv;
        }
    }
    const std::string table = MethodsTable(analysis);
    EXPECT_NE(table.find("PSE 150.00 px (all final settings are equal (no spread): no interval); illusion +0.00 px, "),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("difference (ascending - descending) +0.00 px, all values are equal (no spread): no interval "
                         "and no test\n"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("upper threshold 157.50 px, lower threshold 142.50 px, interval of uncertainty 15.00 px"),
              std::string::npos)
        << table;
    // Equal settings must not be printed as an interval of zero width, which would read as perfect
    // precision.
    EXPECT_EQ(table.find("[150.00, 150.00]"), std::string::npos) << table;
}

// Two settings of each start that differ: the difference without Welch's
// interval (here on about one degree of freedom, some 100 px wide), and
// the reason.
TEST(MethodAnalysis, TwoSettingsOfEachStartAreTooFewForAnInterval)
{
    RatingTally tally;
    tally.methods().beginSession();
    Rows rows{tally.methods(), "P01"};
    // Ascending settings 140 and 139 average 139.5 and descending ones 150 and 158 average 154.
    // The difference of -14.5 px is still given, while its interval and p stay blank.
    rows.adjustment(1, 150, false);
    rows.adjustment(2, 140, true);
    rows.adjustment(3, 158, false);
    rows.adjustment(4, 139, true);
    tally.addViewing("P01", Viewing{});
    const Analysis analysis = Analyse(tally);
    const std::string table = MethodsTable(analysis);
    EXPECT_NE(table.find("difference (ascending - descending) -14.50 px, too few settings per direction for an "
                         "interval: 2 + 2\n"),
              std::string::npos)
        << table;
    const std::map<std::string, std::string> row = Row(MethodsCsv(analysis), 0);
    EXPECT_EQ(row.at("ascending-minus-descending"), "-14.5");
    EXPECT_EQ(row.at("difference-ci-low"), "");
    EXPECT_EQ(row.at("difference-p"), "");
    // The report has to give the same reason as the printed table, in a cell of its own.
    EXPECT_NE(ReportHtml(analysis, {}).find("<td>too few settings per direction for an interval: 2 + 2</td>"),
              std::string::npos);
}

// A method's figure gets mm where the sessions behind its trials agree,
// whatever screens the participant's other sessions used: adjustment
// (PSE 145, -5 px) and limits (PSE 155, +5 px) on screens of their own.
TEST(MethodAnalysis, MillimetresFollowTheSessionsBehindEachMethod)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, double>> sessions; // method, pixel pitch
        // Empty where no millimetre figure is expected.
        std::optional<double> adjustment, limits;             // mm
    };
    const Case cases[] = {
        {"a screen per method", {{"adjustment", 0.25}, {"limits", 0.3}}, -5 * 0.25, 5 * 0.3},
        {"adjustment on two screens", {{"adjustment", 0.25}, {"limits", 0.3}, {"adjustment", 0.3}}, std::nullopt,
         5 * 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RatingTally tally;
        for (const auto& [method, pitch] : c.sessions) {
            // One session per entry, each with its own pixel pitch, so the trial numbers can begin
            // at 1 again. In the second case the two adjustment sessions disagree on the pitch,
            // and their pooled pixels have no single size in mm.
            tally.methods().beginSession();
            Rows rows{tally.methods(), "P01"};
            if (std::string(method) == "adjustment") {
                // The mean of 140 and 150 is 145 px, 5 px below the main line: -1.25 mm at a pitch
                // of 0.25 mm.
                rows.adjustment(1, 140, false);
                rows.adjustment(2, 150, true);
            } else {
                // The thresholds are 167.5 and 142.5, so the PSE is 155 px, 5 px above the main
                // line: 1.5 mm at a pitch of 0.3 mm.
                rows.limits(1, true, {{170, "shorter"}, {165, "equal"}});
                rows.limits(2, false, {{140, "longer"}, {145, "equal"}});
            }
            tally.addViewing("P01", Viewing::Recorded(pitch, 57));
        }
        const Analysis analysis = Analyse(tally);
        const MethodEstimate& adjustment = EstimateOf(analysis, "adjustment", "P01");
        const MethodEstimate& limits = EstimateOf(analysis, "limits", "P01");
        // Pairs each estimate with its expected mm. The estimates are held by address, so they are
        // not copied into the list.
        for (const auto& [estimate, mm] : {std::pair{&adjustment, c.adjustment}, std::pair{&limits, c.limits}}) {
            SCOPED_TRACE(estimate->method);
            ASSERT_TRUE(estimate->illusion);
            // Asserted before the value is read: a figure present on one side alone fails here,
            // and the dereference below is reached with both present.
            ASSERT_EQ(estimate->illusion->millimetres.has_value(), mm.has_value());
            if (mm) {
                EXPECT_NEAR(*estimate->illusion->millimetres, *mm, 1e-9);
            }
        }
    }
}

TEST(MethodAnalysis, OutputNamesAreTheAnalysisOwn)
{
    // methods-group.csv, which group.csv replaced, is still the analysis's:
    // a later run removes it.
    for (const char* name : {"methods.csv", "methods-group.csv", "methods-comparison.csv", "methods-direction.csv",
                             "overview.svg", "method-staircase.png",
                             "method-adjustment.svg", "method-constant.P01.png"})
        EXPECT_TRUE(IsAnalysisOutputName(name)) << name;
    // Near misses of the names above: a plot named after the rating, a method name with a .csv
    // ending, a participant part with a space in it, and .txt in place of .csv.
    for (const char* name : {"method-rating.png", "method-staircase.csv", "method-limits.bad name.png", "methods.txt"})
        EXPECT_FALSE(IsAnalysisOutputName(name)) << name;
}

} // namespace
} // namespace mlstim

namespace mlstim {
namespace {

using testing::MethodsSession;

TEST(MethodAnalysis, ReadsEveryMethodFromAResultsFile)
{
    const auto folder = testing::TestFolder("methods-file");
    const auto file = folder / "P01.methods.csv";
    testing::WriteResults(file, MethodsSession("P01"));
    // The expected trials are 6 adjustments, 4 limits series, 90 constant trials and one
    // staircase, which counts as a single trial however many presentations it has. That is the 101
    // checked below.
    testing::WriteSidecarFor(folder / "P01.methods.json", "P01", true, 0.25, 6 + 4 + 90 + 1, "methods.csv");
    RatingTally tally;
    std::vector<std::string> warnings;
    TallyResultsFile(file.string(), tally, warnings);
    // The streamed text is evaluated when the expectation fails, so front() is called with at
    // least one warning present.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    const Analysis analysis = Analyse(tally);
    // Conditions come from ratings, and this session has none; its trials are counted in
    // methodTrials instead.
    EXPECT_TRUE(analysis.conditions.empty());
    ASSERT_EQ(analysis.sessions.size(), 1u);
    EXPECT_EQ(analysis.sessions[0].participants, std::vector<std::string>{"P01"});
    EXPECT_EQ(analysis.sessions[0].methodTrials, 101);
    ASSERT_EQ(analysis.methods.estimates.size(), 4u);
    // A session of the other methods alone is not "nothing to analyse".
    const std::string table = AnalysisTable(analysis, {file.string()});
    EXPECT_EQ(table.find("No ratings to analyse"), std::string::npos) << table;
    EXPECT_NE(table.find("No ratings: the results of the other methods follow."), std::string::npos) << table;
    // Nor does the report's design list rating conditions it has none of.
    const std::string report = ReportHtml(analysis, {});
    EXPECT_NE(report.find("<tr><td>participants</td><td>1</td></tr>"), std::string::npos) << report;
    EXPECT_EQ(report.find("<td>conditions</td>"), std::string::npos) << report;

    const MethodEstimate& adjustment = EstimateOf(analysis, "adjustment", "P01");
    ASSERT_TRUE(adjustment.pse);
    EXPECT_NEAR(adjustment.pse->value, 147, 1e-9);
    // Ascending settings average 142 px and descending ones 152 px, which puts the PSE midway, at
    // 147.
    EXPECT_NEAR(adjustment.adjustment->difference->value, 142 - 152, 1e-9);
    // Pixel pitch 0.25 mm at 57 cm: the illusion in degrees too, the PSE's
    // visual angle less the main line's.
    ASSERT_TRUE(adjustment.illusion->degrees);
    // The visual angle of a length is 2 atan(size / (2 * distance)); 57 cm is 570 mm, hence the
    // 1140. The illusion is a difference of two such angles, about -0.075 degrees, which is not
    // quite the angle of a 3 px line because the arctangent is not linear.
    const auto degrees = [](double px) { return 2 * std::atan(px * 0.25 / 1140) * 180 / std::numbers::pi; };
    EXPECT_NEAR(*adjustment.illusion->degrees, degrees(147) - degrees(150), 1e-9);

    const MethodEstimate& limits = EstimateOf(analysis, "limits", "P01");
    ASSERT_TRUE(limits.pse);
    EXPECT_NEAR(limits.limits->upper.statistics->mean, 155, 1e-9);
    EXPECT_NEAR(limits.limits->lower.statistics->mean, 140, 1e-9);
    // The midpoint of the two thresholds: (155 + 140) / 2.
    EXPECT_NEAR(limits.pse->value, 147.5, 1e-9);

    const MethodEstimate& constant = EstimateOf(analysis, "constant", "P01");
    ASSERT_TRUE(constant.pse);
    EXPECT_NEAR(constant.pse->value, 150.993065651, 1e-6);

    // Track 1 turns at 148 and 152 by turns, track 2 at 152 and 148; the
    // first four reversals of each are left out of their mean.
    const MethodEstimate& staircase = EstimateOf(analysis, "staircase", "P01");
    // Two tracks of 20 presentations, one track after the other.
    EXPECT_EQ(staircase.tracks.size(), 40u);
    ASSERT_TRUE(staircase.staircase->reversalMean);
    EXPECT_NEAR(*staircase.staircase->reversalMean, 150, 1.0);
    // Dropping four reversals from each of two tracks leaves eight fewer than the tracks contain.
    // std::count_if returns a signed number, hence the cast to compare it with a size.
    EXPECT_EQ(staircase.staircase->kept.size(),
              static_cast<std::size_t>(std::count_if(staircase.tracks.begin(), staircase.tracks.end(),
                                                     [](const StaircasePresentation& p) { return p.reversal; }) -
                                       8));
    // The PSE is the psychometric fit's, and a deterministic observer
    // separates the answers: no fit, no PSE, and why.
    EXPECT_EQ(staircase.staircase->fit.failure, ProbitFailure::Separation);
    EXPECT_FALSE(staircase.pse);
    EXPECT_EQ(staircase.note, PsychometricFailureText(ProbitFailure::Separation));
}

// A staircase's reversals are read from its answers by the session's rule,
// whatever its reversal column says (a session recorded when a track's
// first move could count as one, or a column edited by hand), and its PSE
// is the psychometric fit's with the fit's interval.
TEST(MethodAnalysis, AStaircaseIsReadFromItsAnswers)
{
    // Writes the rows to a folder of their own, reads them back and returns the staircase's
    // estimate. The lambda returns a copy, as its deduced return type drops the reference from
    // EstimateOf; that reference points into a temporary Analysis, which is gone once the
    // statement ends.
    const auto staircaseOf = [](const std::string& name, const std::vector<ResultRow>& rows) {
        const auto folder = testing::TestFolder(name);
        const auto file = folder / "P01.methods.csv";
        testing::WriteResults(file, rows);
        RatingTally tally;
        std::vector<std::string> warnings;
        TallyResultsFile(file.string(), tally, warnings);
        return EstimateOf(Analyse(tally), "staircase", "P01");
    };
    std::vector<ResultRow> rows = MethodsSession("P01");
    // Answers against the observer's rule at 148 and at 152 px make the
    // answers overlap, so the function can be fitted.
    std::map<std::string, std::int32_t> flipped;
    for (ResultRow& row : rows) {
        const std::string& length = row.texts.compLength;
        // The length is tested before flipped[length] is touched, because operator[] inserts a
        // missing key. Asked for other lengths too, the map would gain entries of 0 and no longer
        // equal the one expected below.
        if (row.method == "staircase" && row.presentation > 20 && (length == "148" || length == "152") &&
            flipped[length] < 2) {
            // 148 px now gets the answer for a longer comparison and 152 px the one for a shorter,
            // so neither length separates the answers any more.
            row.answer = length == "148" ? "comparison" : "test";
            ++flipped[length];
        }
    }
    ASSERT_EQ(flipped, (std::map<std::string, std::int32_t>{{"148", 2}, {"152", 2}}));
    const MethodEstimate as = staircaseOf("staircase-as-recorded", rows);
    // Marks each staircase row as a reversal, the first of a track included, and leaves the
    // answers alone. If the column were believed, the two estimates would differ.
    for (ResultRow& row : rows) {
        if (row.method == "staircase")
            row.reversal = true;
    }
    const MethodEstimate marked = staircaseOf("staircase-all-marked", rows);

    std::string reversals[2];
    // The address tells which estimate is in hand: slot 0 is the one as recorded, slot 1 the one
    // with every row marked. One letter per presentation makes the two sequences comparable as
    // text.
    for (const auto* estimate : {&as, &marked}) {
        std::string& text = reversals[estimate == &as ? 0 : 1];
        for (const StaircasePresentation& p : estimate->tracks)
            text += p.reversal ? 'R' : '.';
    }
    EXPECT_EQ(reversals[1], reversals[0]);
    EXPECT_EQ(reversals[0].front(), '.'); // a track's first answer
    // Index 20 opens the second track, whose first answer has no earlier direction to turn from.
    EXPECT_EQ(reversals[0][20], '.');
    EXPECT_EQ(marked.staircase->kept, as.staircase->kept);

    ASSERT_TRUE(as.staircase->fit.pse) << as.note;
    ASSERT_TRUE(as.pse);
    // Compared exactly, not within a tolerance: the estimate has to carry the fit's own PSE and
    // limits.
    EXPECT_EQ(as.pse->value, as.staircase->fit.pse->value);
    EXPECT_EQ(as.pse->ciLow, as.staircase->fit.pse->ciLow);
    EXPECT_EQ(as.pse->ciHigh, as.staircase->fit.pse->ciHigh);
    EXPECT_LT(as.pse->ciLow, as.pse->value);
    // ciHigh is optional, and an empty optional compares below a number, so a missing upper limit
    // fails here.
    EXPECT_GT(as.pse->ciHigh, as.pse->value);
}

TEST(MethodAnalysis, AFlatPsychometricFunctionHasNoJnd)
{
    // Answers that hardly follow the length: the slope's interval holds 0,
    // so 1 / slope is no just-noticeable difference and is left blank.
    const auto folder = testing::TestFolder("methods-flat");
    const auto file = folder / "P01.flat.csv";
    // How many of four trials at each length from 130 to 170 px are answered "comparison": 18 of
    // 36 in all, going up and down instead of rising steadily.
    const int comparisonLonger[] = {1, 2, 1, 3, 2, 2, 3, 1, 3};
    std::vector<ResultRow> rows;
    std::int32_t trial = 0;
    for (int l = 0; l < 9; ++l) {
        for (int i = 0; i < 4; ++i)
            rows.push_back(testing::Presented("P01", ++trial, "constant", 1, 0, "", 130 + 5 * l,
                                              i < comparisonLonger[l] ? "comparison" : "test"));
    }
    testing::WriteResults(file, rows);
    RatingTally tally;
    std::vector<std::string> warnings;
    TallyResultsFile(file.string(), tally, warnings);
    const Analysis analysis = Analyse(tally);
    const std::string csv = MethodsCsv(analysis);
    const auto cells = [](const std::string& line) {
        std::vector<std::string> out;
        std::stringstream stream(line);
        for (std::string cell; std::getline(stream, cell, ',');)
            out.push_back(cell);
        return out;
    };
    const std::vector<std::string> header = cells(csv.substr(csv.find_first_not_of("\xEF\xBB\xBF"), csv.find('\r')));
    // The text between the first LF and the CR after it, which is the first data row without its
    // line ending.
    const std::string firstRow = csv.substr(csv.find('\n') + 1, csv.find('\r', csv.find('\n')) - csv.find('\n') - 1);
    // The added comma keeps an empty last cell, which std::getline would drop: "a," splits into
    // one cell, "a,," into two.
    const std::vector<std::string> row = cells(firstRow + ",");
    // The column's position, or header.size() if there is no such column, which the next assertion
    // turns into a failure.
    const auto jnd = std::find(header.begin(), header.end(), "jnd") - header.begin();
    ASSERT_LT(static_cast<std::size_t>(jnd), header.size()) << csv;
    ASSERT_LT(static_cast<std::size_t>(jnd), row.size()) << csv;
    EXPECT_EQ(row[static_cast<std::size_t>(jnd)], "") << csv;
    // The printed table shows a dash where the file has a blank cell.
    EXPECT_NE(AnalysisTable(analysis, {file.string()}).find("(JND - px)"), std::string::npos);
}

TEST(MethodAnalysis, ATrialRatedAndPresentedIsAFault)
{
    const auto folder = testing::TestFolder("methods-mixed");
    const auto file = folder / "P01.methods.csv";
    std::vector<ResultRow> rows = MethodsSession("P01");
    // Adds a rating under trial number 1 to a session whose trials were presented by the other
    // methods. One trial cannot be both, so reading the file throws instead of choosing between
    // them.
    rows.push_back(testing::Rating("P01", 1, "inward", {{"main-length", "150"}, {"comp-length", "150"}}, 4));
    testing::WriteResults(file, rows);
    RatingTally tally;
    std::vector<std::string> warnings;
    EXPECT_THROW(TallyResultsFile(file.string(), tally, warnings), ResultsError);
}

} // namespace
} // namespace mlstim

namespace mlstim {
namespace {

TEST(MethodReport, ASectionPerMethodAndTheComparisonWithTheRatings)
{
    const Analysis analysis = Analyse(Tally());
    // The third field names the method whose section takes the plot; the positions checked below
    // depend on it.
    const std::string html = ReportHtml(analysis, {{"a plot", "<svg id=\"constant-plot\"></svg>", "constant"}});
    for (const char* heading : {"<h2>adjustment</h2>", "<h2>limits</h2>", "<h2>constant stimuli</h2>",
                                "<h2>The methods compared</h2>"})
        EXPECT_NE(html.find(heading), std::string::npos) << heading;
    EXPECT_EQ(html.find("<h2>staircase</h2>"), std::string::npos);
    // The method's plot in its own section, not among the ratings' plots.
    const std::size_t plot = html.find("constant-plot");
    ASSERT_NE(plot, std::string::npos);
    EXPECT_GT(plot, html.find("<h2>constant stimuli</h2>"));
    EXPECT_LT(plot, html.find("<h2>The methods compared</h2>"));
    // P01's row of the comparison: the rating's PSE first, then the methods'.
    const std::size_t comparison = html.find("<h2>The methods compared</h2>");
    // The search starts at the comparison's heading, so that a similar table earlier in the report
    // cannot satisfy it.
    EXPECT_NE(html.find("<tr><th>participant</th><th>rating</th><th>adjustment</th><th>limits</th><th>constant "
                        "stimuli</th></tr>",
                        comparison),
              std::string::npos);
    EXPECT_NE(html.find("<tr><td>P01</td><td>163.1 [", comparison), std::string::npos);
    // P02 gave no ratings, hence the dash. The 150.2 is P01's adjustment PSE of 146.1667 plus 4,
    // rounded.
    EXPECT_NE(html.find("<tr><td>P02</td><td>-</td><td>150.2 [", comparison), std::string::npos);

    // With ratings alone there is no second method, and the comparison section is left out.
    RatingTally ratings;
    ratings.add("P01", Figure(0, 140), 3, false);
    const std::string ratingsOnly = ReportHtml(Analyse(ratings), {});
    EXPECT_EQ(ratingsOnly.find("The methods compared"), std::string::npos);
}

// Three participants by adjustment, limits and constant stimuli on the
// inward figure and by adjustment and limits on the outward one, each
// method's PSE shifted apart so that every pair of methods differs with
// some spread. Adjustment's ascending starts lie 8, 4 and 6 px below the
// descending ones; limits' lower thresholds 16 px below the upper.
RatingTally ThreeMethods()
{
    RatingTally tally;
    // PSEs for P1, P2 and P3: adjustment 142 + shift + gap / 2 = 146, 147 and 143; limits 148 +
    // shift = 149, 147 and 152; constant 150.993 + shift. For P1 the descending settings are 148,
    // 150 and 152, the ascending ones 140, 142 and 144.
    const double adjustmentShift[] = {0, 3, -2}, startGap[] = {8, 4, 6}, limitsShift[] = {1, -1, 4},
                 constantShift[] = {0, 2, 5};
    const char* participants[] = {"P1", "P2", "P3"};
    for (std::size_t p = 0; p < 3; ++p) {
        tally.methods().beginSession();
        // Declared outside the loop over the figures: both belong to one session, where a trial
        // number cannot be used for two trials.
        std::int32_t trial = 0;
        for (const std::int32_t kind : {0, 1}) {
            Rows rows{tally.methods(), participants[p], kind};
            for (const double setting : {140.0, 142.0, 144.0}) {
                rows.adjustment(++trial, setting + adjustmentShift[p] + startGap[p], false);
                rows.adjustment(++trial, setting + adjustmentShift[p], true);
            }
            // Two series in each direction give an upper threshold of 156 and, below, a lower one
            // of 140, both plus the shift. The shift moves the PSE but leaves the 16 px between
            // the thresholds the same for each participant.
            for (const double transition : {155.0, 157.0})
                rows.limits(++trial, true,
                            {{transition + 2.5 + limitsShift[p], "longer"}, {transition - 2.5 + limitsShift[p], "equal"}});
            for (const double transition : {139.0, 141.0})
                rows.limits(++trial, false,
                            {{transition - 2.5 + limitsShift[p], "shorter"}, {transition + 2.5 + limitsShift[p], "equal"}});
            // Leaving constant stimuli out of the outward figure gives it a single pair of
            // methods, the family of one that the Holm test needs.
            if (kind != 0)
                continue;
            // The constant fixture of tests/r/methods_fixtures.R: PSE 150.993065651.
            const std::int64_t comparison[] = {0, 1, 1, 3, 5, 6, 8, 9, 10};
            for (std::size_t l = 0; l < 9; ++l) {
                for (std::int64_t i = 0; i < 10; ++i)
                    rows.constant(++trial, 130 + 5 * static_cast<double>(l) + constantShift[p], i < comparison[l]);
            }
        }
        tally.addViewing(participants[p], Viewing{});
    }
    return tally;
}

// Holm's family is one figure's pairs of methods: three on the inward
// figure, one (left as it is) on the outward.
TEST(MethodAnalysis, HolmAdjustsEachFiguresComparisons)
{
    const Analysis analysis = Analyse(ThreeMethods());
    std::map<std::int32_t, std::vector<const MethodComparison*>> byKind;
    for (const MethodComparison& comparison : analysis.methods.comparisons)
        byKind[comparison.condition.kind].push_back(&comparison);
    // Three methods make three pairs, two methods one. Asserted because the lines below index
    // these vectors directly.
    ASSERT_EQ(byKind[0].size(), 3u);
    ASSERT_EQ(byKind[1].size(), 1u);
    std::vector<double> p;
    for (const MethodComparison* comparison : byKind[0]) {
        ASSERT_TRUE(comparison->difference.statistics && comparison->difference.statistics->p);
        p.push_back(*comparison->difference.statistics->p);
    }
    // The adjusted values come back in the order of the input, so index i is the same comparison
    // in p, in adjusted and in byKind[0].
    const std::vector<double> adjusted = HolmAdjusted(p);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(byKind[0][i]->holmP);
        EXPECT_DOUBLE_EQ(*byKind[0][i]->holmP, adjusted[i]);
        EXPECT_GE(*byKind[0][i]->holmP, p[i]);
    }
    // The smallest of three is tripled.
    const std::size_t smallest = static_cast<std::size_t>(std::min_element(p.begin(), p.end()) - p.begin());
    EXPECT_DOUBLE_EQ(*byKind[0][smallest]->holmP, std::min(1.0, 3 * p[smallest]));
    ASSERT_TRUE(byKind[1][0]->holmP);
    EXPECT_DOUBLE_EQ(*byKind[1][0]->holmP, *byKind[1][0]->difference.statistics->p);
    // Adjustment minus limits on the outward figure: -3, 0, -9 px.
    const SampleStatistics& outward = *byKind[1][0]->difference.statistics;
    // The differences are 146 - 149, 147 - 147 and 143 - 152. Their deviations from -4 are 1, 4
    // and -5; the squares sum to 42, and 42 / 2 = 21 is the variance. dz is the mean over its
    // root, about -0.873.
    EXPECT_NEAR(outward.mean, -4, 1e-9);
    EXPECT_NEAR(*outward.dz, -4 / std::sqrt(21.0), 1e-9);

    const std::string csv = MethodsComparisonCsv(analysis);
    // The file keeps the analysis's order, with the three inward pairs first. So index 3 is the
    // outward pair, and `smallest` can serve as a row index further down.
    const std::map<std::string, std::string> row = Row(csv, 3);
    EXPECT_EQ(row.at("kind"), "outward");
    EXPECT_EQ(row.at("p-holm"), row.at("p"));
    EXPECT_EQ(Row(csv, smallest).at("p-holm"), CsvPValue(std::min(1.0, 3 * p[smallest])));
    EXPECT_EQ(row.at("dz"), "-0.8728715609");

    // The report's opening says it figure by figure.
    const std::vector<std::string> agreement = AgreementSentences(analysis);
    ASSERT_EQ(agreement.size(), 2u);
    // rfind with position 0 tests for a prefix. The outward pair has t = -4 / sqrt(7) = -1.51 on 2
    // degrees of freedom, a p of about 0.27, so the sentence has to report no difference at the 5
    // % level.
    EXPECT_EQ(agreement[1].rfind("outward: no pair of methods differs at the 5 % level after Holm's adjustment "
                                 "(1 tested; smallest adjusted " + PValueText(*byKind[1][0]->holmP) + ").", 0),
              0u)
        << agreement[1];
}

// Each participant's ascending starts minus descending, across the class:
// -8, -4 and -6 px for adjustment; limits' -16 px for everyone, which has
// no spread and so no interval.
TEST(MethodAnalysis, TestsTheStartDirectionAcrossParticipants)
{
    const Analysis analysis = Analyse(ThreeMethods());
    // Adjustment and limits on two figures each; constant stimuli have no starting direction to
    // test. The list goes by method first, so limits begins at index 2.
    ASSERT_EQ(analysis.methods.directions.size(), 4u);
    const DirectionComparison& adjustment = analysis.methods.directions[0];
    EXPECT_EQ(adjustment.method, "adjustment");
    EXPECT_EQ(adjustment.participants, (std::vector<std::string>{"P1", "P2", "P3"}));
    ASSERT_TRUE(adjustment.difference.statistics);
    const SampleStatistics& d = *adjustment.difference.statistics;
    EXPECT_NEAR(d.mean, -6, 1e-9);
    // The deviations from -6 are -2, 2 and 0: 8 / 2 = 4, whose root is 2.
    EXPECT_NEAR(d.sd, 2, 1e-9);
    // t(0.975, 2) = 4.30265272975; the two-sided p of t on 2 df is
    // 1 - |t| / sqrt(2 + t^2).
    EXPECT_NEAR(*d.ciLow, -6 - 4.30265272975 * 2 / std::sqrt(3.0), 1e-6);
    EXPECT_NEAR(*d.ciHigh, -6 + 4.30265272975 * 2 / std::sqrt(3.0), 1e-6);
    // t is -3 sqrt(3) = -5.196 and its square 27, which gives the 2 + 27 = 29 under the root below
    // and a p of about 0.035.
    EXPECT_NEAR(*d.t, -6 / (2 / std::sqrt(3.0)), 1e-9);
    EXPECT_NEAR(*d.p, 1 - 3 * std::sqrt(3.0) / std::sqrt(29.0), 1e-9);
    EXPECT_NEAR(*d.dz, -3, 1e-9);

    const DirectionComparison& limits = analysis.methods.directions[2];
    EXPECT_EQ(limits.method, "limits");
    ASSERT_TRUE(limits.difference.statistics);
    // Lower threshold less upper, 140 - 156; the participant's shift is in both and cancels. The
    // mean is therefore given although no interval can be.
    EXPECT_NEAR(limits.difference.statistics->mean, -16, 1e-9);
    EXPECT_FALSE(limits.difference.statistics->ciLow);

    const std::string csv = MethodsDirectionCsv(analysis);
    EXPECT_EQ(Row(csv, 0).at("ascending-minus-descending"), "-6");
    EXPECT_EQ(Row(csv, 0).at("n"), "3");
    EXPECT_EQ(Row(csv, 2).at("note"), NoSpreadText());
    const std::string table = MethodsTable(analysis);
    // The half-width is 4.30265 * 2 / sqrt(3) = 4.97, so the limits of -10.97 and -1.03 are
    // printed to one decimal.
    EXPECT_NE(table.find("adjustment, inward: ascending - descending -6.0 px (95 % CI [-11.0, -1.0]"),
              std::string::npos)
        << table;
}

// The report's opening table gives each method's group figures on each
// figure, and nothing for a method not read; the files read come last.
TEST(MethodAnalysis, TheReportOpensWithTheIllusionByMethod)
{
    const Analysis analysis = Analyse(ThreeMethods());
    const std::vector<AnswerRow> rows = AnswerRows(analysis);
    ASSERT_EQ(rows.size(), 5u);
    // Ordered by figure first and then by method, unlike the list of start directions. The outward
    // figure has no constant-stimuli row.
    const char* order[] = {"adjustment", "limits", "constant", "adjustment", "limits"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].method, order[i]);
        EXPECT_EQ(rows[i].condition.kind, i < 3 ? 0 : 1);
        // The opening table must repeat the group analysis and not compute figures of its own, so
        // each row is held against the group with the same method and condition.
        const MethodGroup* group = nullptr;
        for (const MethodGroup& g : analysis.methods.groups) {
            if (g.method == rows[i].method && g.condition == rows[i].condition)
                group = &g;
        }
        ASSERT_TRUE(group);
        EXPECT_EQ(rows[i].n, 3u);
        EXPECT_DOUBLE_EQ(rows[i].pixels.statistics->mean, group->illusionPixels.statistics->mean);
        EXPECT_DOUBLE_EQ(*rows[i].pixels.statistics->ciLow, *group->illusionPixels.statistics->ciLow);
        EXPECT_DOUBLE_EQ(rows[i].percent.statistics->mean, group->illusionPercent.statistics->mean);
    }
    // Adjustment's PSEs 146, 147, 143 against a main line of 150.
    EXPECT_NEAR(rows[0].pixels.statistics->mean, -14.0 / 3, 1e-9);

    const std::string report = ReportHtml(analysis, {});
    const std::size_t answer = report.find("<h2>How large the illusion is, by method</h2>");
    const std::size_t design = report.find("<h2>Design</h2>");
    const std::size_t compared = report.find("<h2>The methods compared</h2>");
    const std::size_t files = report.find("<h2>Files read</h2>");
    // Asserted because the position is used in substr below, which throws when it lies past the
    // end of the text.
    ASSERT_NE(answer, std::string::npos);
    EXPECT_LT(answer, design);
    EXPECT_LT(compared, files);
    // npos is the largest position, so the comparison just before would also hold for a missing
    // heading; this check rules that out.
    EXPECT_NE(files, std::string::npos);
    // Cuts out the text from the opening heading up to the design, so that the searches below,
    // above all those for absent words, do not see the later sections.
    const std::string opening = report.substr(answer, design - answer);
    EXPECT_NE(opening.find("<td>inward</td><td>adjustment</td><td>3</td><td>-4.7</td>"), std::string::npos)
        << opening;
    // No staircase or rating rows, and no degrees without the viewing.
    for (const char* absent : {"staircase", "rating", "<th>deg</th>"})
        EXPECT_EQ(opening.find(absent), std::string::npos) << absent;
    // Whether the methods agree, with the comparisons in one table with
    // Holm's p, before the design.
    const std::size_t agree = opening.find("<h3>Do the methods agree?</h3>");
    ASSERT_NE(agree, std::string::npos) << opening;
    EXPECT_NE(opening.find("<p class=\"result\">inward: ", agree), std::string::npos) << opening;
    EXPECT_NE(opening.find("<th>Holm p</th>", agree), std::string::npos);
}

// The tidy group file: the rating model's rows and the methods' in the
// same columns, told apart by `method`.
TEST(MethodAnalysis, TheGroupFileHoldsTheRatingBesideTheMethods)
{
    const Analysis analysis = Analyse(Tally());
    const std::string csv = GroupCsv(analysis);
    // The byte order mark comes before the header and has to be skipped for the prefix to match.
    EXPECT_TRUE(csv.substr(CsvByteOrderMark.size()).starts_with("method,test,figure,versus,kind,main-length,"));
    EXPECT_NE(csv.find(",illusion-percent-of-main-line,illusion-percent-of-main-line-ci-low,"), std::string::npos);
    const std::map<std::string, std::string> rating = Row(csv, 0);
    EXPECT_EQ(rating.at("method"), "rating");
    EXPECT_EQ(rating.at("test"), "one-sample");
    EXPECT_EQ(rating.at("kind"), "inward");
    EXPECT_EQ(rating.at("main-length"), "150");
    // Blank because the analysis runs across the comparison lengths; none of them belongs to the
    // row.
    EXPECT_EQ(rating.at("comp-length"), "");
    // One participant rated: no group figures, and the reason.
    EXPECT_EQ(rating.at("n"), "1");
    EXPECT_EQ(rating.at("mean-pse"), "");
    EXPECT_EQ(rating.at("note"), GroupFailureText(GroupFailure::TooFew));
    const std::map<std::string, std::string> adjustment = Row(csv, 1);
    EXPECT_EQ(adjustment.at("method"), "adjustment");
    EXPECT_EQ(adjustment.at("figure"), "inward");
    EXPECT_EQ(adjustment.at("main-length"), "150");
    EXPECT_EQ(adjustment.at("n"), "2");
    // (146.1667 + 150.1667) / 2 = 148.1667. Less 150 that is -1.8333 px, and -1.8333 / 150 is
    // -1.2222 % of the main line.
    EXPECT_EQ(adjustment.at("mean-pse"), "148.1666667");
    EXPECT_EQ(adjustment.at("illusion-px"), "-1.833333333");
    EXPECT_EQ(adjustment.at("illusion-percent-of-main-line"), "-1.222222222");
}

} // namespace
} // namespace mlstim
