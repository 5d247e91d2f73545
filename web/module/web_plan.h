#pragma once

#include <string_view>

#include "experiment/design/plan.h"

namespace mlstim::web {

// The plan in the bytes, read as the desktop reads a plan file, for the
// browser: which runs the rating only, so a row of another method is refused
// at its line and column, before any session starts.
Plan ReadBrowserPlan(std::string_view bytes, const std::string& name);

} // namespace mlstim::web
