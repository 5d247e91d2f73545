#pragma once

// Plots of the analysis with Qt Charts: the mean score (± standard error)
// against the varying parameter of each series, one line per figure kind,
// a dotted zero line and the PSE marked, the x axis ticked at the tested
// values, the y axis labelled with the seven categories, every text in the
// session's language (experiment/language.h). Rendered offscreen (no window needed) to a QImage,
// PNG or SVG.
//
// Use, for example on the session's closing screen (one participant's own
// results file):
//
//     RatingTally tally;
//     std::vector<std::string> warnings;
//     TallyResultsFile(resultsPath, tally, warnings);   // experiment/results_analysis.h
//     const Analysis analysis = Analyse(tally);          // experiment/analysis.h
//     for (const SeriesFigure& figure : SeriesFigures(analysis, participant)) {
//         SeriesChart chart(figure);
//         label->setPixmap(QPixmap::fromImage(chart.render(QSize(720, 480))));
//     }
//
// or ParticipantPlot(resultsPath, participant, size) for the first figure
// in one call, and PseLines(analysis, participant) (experiment/
// report/printed_table.h) for the PSEs as short lines of text. A QApplication
// must exist (Qt Charts draws with widgets).

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "experiment/analysis/analysis.h"

class QChart;
class QGraphicsScene;

namespace mlstim {

struct MethodFigure; // plot/method_chart.h
struct AnswerFigure; // plot/overview_chart.h

// The series along one parameter, all drawn in one chart.
struct SeriesFigure {
    std::size_t parameter = 0; // index into Parameters
    std::vector<SeriesResult> series;
    QString subtitle;          // whose ratings: "pooled, 3 participants", "P01"
};

// One figure per parameter along which some series runs, comparison length
// first (it carries the PSEs): the pooled series, or one participant's.
std::vector<SeriesFigure> SeriesFigures(const Analysis& analysis, const std::optional<std::string>& participant);

// The group plot: per series along comp-length the participants' model
// PSEs, a dot each up to StripLimit (experiment/report/series_figure.h) and
// a box plot beyond, and their mean with its 95 % t-interval, the main
// line's length dotted. The classic methods' plots of a large class show
// their PSEs the same way (MethodFigure::distribution).
struct GroupFigure {
    struct Column {
        QString name;
        std::int32_t kind = 0;
        std::int32_t mainLength = 0;
        std::vector<double> pses;
        std::optional<SampleStatistics> mean;
    };
    std::vector<Column> columns;
    // The title, without the number of participants, and the values' axis;
    // empty: the ratings' model PSEs.
    QString title = {};
    QString axisTitle = {};
    // Who has a value in some column (a participant may be in several).
    std::size_t participants = 0;
};

// The group figure of an analysis, or none when no series along
// comp-length has a participant with a model PSE.
std::optional<GroupFigure> GroupFigureOf(const Analysis& analysis);

// What a group plot's marks stand for, for its caption: the mean and its
// interval, and as its columns need the dots or the box plot.
QString GroupFigureNote(const GroupFigure& figure);

// The chart of one figure, laid out offscreen.
class SeriesChart {
public:
    explicit SeriesChart(const SeriesFigure& figure);
    explicit SeriesChart(const GroupFigure& figure);
    explicit SeriesChart(const MethodFigure& figure); // plot/method_chart.cpp
    explicit SeriesChart(const AnswerFigure& figure); // plot/overview_chart.cpp
    ~SeriesChart();
    SeriesChart(const SeriesChart&) = delete;
    SeriesChart& operator=(const SeriesChart&) = delete;

    // The chart as pixels (white background), or as an SVG document, at
    // that size in pixels.
    QImage render(QSize size);
    QByteArray svg(QSize size);

    // Where a value (parameter, score) lies in the last render, in pixels.
    QPointF position(QPointF value) const;

    QChart* chart() const { return m_chart; }

private:
    void setUp();
    void drawGroup(const GroupFigure& figure);
    void layOut(QSize size);

    std::unique_ptr<QGraphicsScene> m_scene; // owns the chart
    QChart* m_chart;
};

// Writes the chart as a PNG and as an SVG file (each text a whole string,
// WholeSvgText) through the safe writer (WriteFileSafely); raises its
// errors, naming the file. Returns the SVG as written, for a report to
// show without drawing the chart again.
QByteArray WriteChartFiles(SeriesChart& chart, QSize size, const std::string& pngPath, const std::string& svgPath);

// The SVG with each line of text in one <text> element and every font
// family followed by the generic sans-serif.
QByteArray WholeSvgText(const QByteArray& svg);

// The first figure of one participant's results file (their comparison
// length series when there is one) as an image, or a null image when the
// file holds no series. Raises ResultsError for a file that does not read.
QImage ParticipantPlot(const std::string& resultsPath, const std::string& participant, QSize size);

// The font of the plots' text: the window's Japanese Gothic.
QFont PlotFont(int pixelSize);

// The colour of a figure kind's line.
QColor KindColour(std::int32_t kind);

} // namespace mlstim
