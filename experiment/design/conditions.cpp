/*
 * Writes a condition as one line, its figure kind and then a name=value pair per parameter; the
 * plan is left out.
 */
#include "experiment/design/conditions.h"

namespace mlstim {

std::string ConditionText(const ConditionKey& key)
{
    std::string text = FigureKindText(key.kind);
    for (std::size_t i = 0; i < Parameters.size(); ++i)
        text += " " + std::string(Parameters[i].name) + "=" + std::to_string(key.values[i]);
    return text;
}

} // namespace mlstim
