/*
 * Gathers the numbers behind both stimuli by running the drawing's reading and layout steps
 * without a canvas, then flattens the layout into single fins and one enclosing box.
 */
#include "stimulus/describe.h"

#include <algorithm>

namespace mlstim {

StimulusDescription DescribeStimuli(const FieldTexts& fields, std::int32_t figureKind)
{
    StimulusDescription description;
    description.figureKind = figureKind;
    description.figure = ReadTestFigure(fields);
    description.comparison = ReadComparison(fields);
    description.layout = LayOutFigure(description.figure, figureKind);
    // A kind without a layout still returns its converted parameters and comparison; fins and
    // mainLine stay empty.
    if (!description.layout)
        return description;

    for (const FinPairPlacement& pair : description.layout->finPairs)
        for (const FinStroke& fin : FinPairStrokes(pair.column, pair.top, pair.bottom, pair.fin))
            description.fins.push_back(fin);

    for (const OutlinePlacement& outline : description.layout->outlines) {
        if (!description.mainLine) {
            description.mainLine = outline;
            continue;
        }
        // Widens the first outline's box to take in each further one: Brentano segments over
        // columns 119 to 218 and 218 to 319 (length 100, fin length 40) become 119 to 319.
        OutlinePlacement& box = *description.mainLine;
        box.first = {std::min(box.first.x, outline.first.x), std::min(box.first.y, outline.first.y)};
        box.last = {std::max(box.last.x, outline.last.x), std::max(box.last.y, outline.last.y)};
    }
    return description;
}

} // namespace mlstim
