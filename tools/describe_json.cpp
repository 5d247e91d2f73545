#include "tools/describe_json.h"

#include <cstdlib>

#include "experiment/design/plan.h"
#include "experiment/design/visual_angle.h"
#include "stimulus/parameters.h"
#include "stimulus/str_to_int.h"

namespace mlstim {

namespace {

using Json = nlohmann::ordered_json;

Json At(Point p)
{
    return Json::array({p.x, p.y});
}

Json BarJson(const CentredBar& bar)
{
    return Json{{"half-length", bar.HalfLength}, {"half-width", bar.HalfWidth}, {"first", At(bar.first())},
                {"last", At(bar.last())}};
}

Json BoxJson(const std::optional<OutlinePlacement>& box)
{
    if (!box)
        return nullptr;
    return Json{{"first", At(box->first)}, {"last", At(box->last)}};
}

// A size in pixels, and on the screen when one is given.
Json Size(std::int64_t pixels, const std::optional<Viewing>& viewing)
{
    Json size{{"px", pixels}};
    if (viewing) {
        size["mm"] = PixelsToMm(pixels, viewing->pixelPitchMm);
        size["deg"] = PixelsToDeg(pixels, viewing->pixelPitchMm, viewing->viewingDistanceCm);
    }
    return size;
}

std::optional<Viewing> ViewingOf(const RenderRequest& request)
{
    if (!request.pixelPitchMm)
        return std::nullopt;
    return Viewing{*request.pixelPitchMm, request.viewingDistanceCm.value_or(DefaultViewingDistanceCm)};
}

} // namespace

Json DescriptionJson(const FieldTexts& fields, const StimulusDescription& description,
                     const std::optional<Viewing>& viewing)
{
    const TestFigure& figure = description.figure;
    const ComparisonFigure& comparison = description.comparison;

    Json json;
    json["kind"] = FigureKindText(description.figureKind);
    json["kind-value"] = description.figureKind;
    // Each value converted as its field is: the spin fields read a text that
    // is not an integer as 0, the others have converted already or the
    // description would have failed.
    Json parameters = Json::object();
    for (const Parameter& parameter : Parameters) {
        const std::string& text = fields.*parameter.text;
        const std::int32_t value = parameter.readsBadTextAsZero ? StrToIntOrZero(text) : StrToInt(text);
        parameters[std::string(parameter.name)] = Json{{"text", text}, {"value", value}};
    }
    json["parameters"] = parameters;
    // What the fin-angle parameter measures, for a methods section; the
    // layout's fin-angle below is the angle its offsets are computed at,
    // which for fins pointing inward is 180 minus the parameter.
    json["fin-angle-reference"] = "the angle between each fin and the main line's axis, in degrees: 0 lies along "
                                  "the main line, 90 stands perpendicular to it";
    json["bar"] = BarJson(figure.bar);
    json["half-gap"] = figure.HalfGap;

    if (const auto& layout = description.layout) {
        json["fin-angle"] = layout->finAngle;
        json["fin-offsets"] = Json{{"dx", layout->fin.dx}, {"dy", layout->fin.dy}};
        Json bars = Json::array();
        for (const BarPlacement& bar : layout->bars)
            bars.push_back(Json{{"first", At(bar.origin)}, {"length", bar.length}});
        json["bars"] = bars;
        Json fins = Json::array();
        for (const FinStroke& fin : description.fins)
            fins.push_back(Json{{"from", At(fin.start)}, {"to", At(fin.end)}});
        json["fins"] = fins;
        Json outlines = Json::array();
        for (const OutlinePlacement& outline : layout->outlines)
            outlines.push_back(BoxJson(outline));
        json["outlines"] = outlines;
    } else {
        json["layout"] = nullptr; // a kind outside the four draws nothing
    }
    json["main-line"] = BoxJson(description.mainLine);
    json["comparison"] = Json{{"length", comparison.CompLength}, {"width", comparison.CompWidth},
                              {"bar", BarJson(comparison.bar)}};

    Json sizes{{"main-line", {{"length", Size(figure.MainLength, viewing)}, {"width", Size(figure.MainWidth, viewing)}}},
               {"fin", {{"length", Size(figure.FinLength, viewing)}}},
               {"comparison",
                {{"length", Size(comparison.CompLength, viewing)}, {"width", Size(comparison.CompWidth, viewing)}}}};
    if (description.layout) {
        // How far a fin reaches across and up or down, whichever way it points.
        const FinOffsets& fin = description.layout->fin;
        sizes["fin"]["across"] = Size(std::abs(static_cast<std::int64_t>(fin.dx)), viewing);
        sizes["fin"]["up-down"] = Size(std::abs(static_cast<std::int64_t>(fin.dy)), viewing);
    }
    // The two surfaces as the window sets them side by side.
    const SurfaceLayout& surfaces = description.surfaces;
    json["surfaces"] = Json{{"size", surfaces.size()},
                            {"gap", surfaces.gap},
                            {"centre-distance", surfaces.centreDistance()},
                            {"laid-out-by", "the mlstim window, in layout pixels (device pixels at scale factor 1)"}};
    sizes["surfaces"] = Json{{"gap", Size(surfaces.gap, viewing)},
                             {"centre-distance", Size(surfaces.centreDistance(), viewing)}};
    if (viewing)
        json["screen"] = Json{{"pixel-pitch-mm", viewing->pixelPitchMm},
                              {"viewing-distance-cm", viewing->viewingDistanceCm}};
    json["sizes"] = sizes;
    return json;
}

int RunDescribe(const RenderRequest& request, std::ostream& out, std::ostream& errors)
{
    const std::optional<Viewing> viewing = ViewingOf(request);
    try {
        if (!request.plan) {
            out << DescriptionJson(request.fields, DescribeStimuli(request.fields, request.figureKind), viewing).dump(2)
                << '\n';
            return RenderExit::Done;
        }
        // The whole plan is checked before the first line is printed.
        const Plan plan = ReadPlan(*request.plan);
        for (const PlanRow& row : plan.rows) {
            Json json{{"line", row.line}, {"label", row.label}};
            json.update(DescriptionJson(row.texts, DescribeStimuli(row.texts, row.kind), viewing));
            out << json.dump() << '\n';
        }
    } catch (const Error& error) {
        errors << "mlstim-render: " << error.message() << '\n';
        return RenderExit::BadField;
    }
    return RenderExit::Done;
}

} // namespace mlstim
