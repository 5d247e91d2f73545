#pragma once

#include <optional>
#include <string>

namespace mlstim {

// Numbers as the printed table, the summary files and the sentences spell
// them, the same in the browser as on the desktop.

// A number for people: fixed decimals, or "-" when there is none (a missing
// or non-finite value is never printed as a number).
std::string FixedOrDash(std::optional<double> value, int decimals);

// A number for the summary files: ten significant digits, an empty cell
// when there is none, and exactly "0" for a value within 1e-9 of zero (so
// never "-0" nor "1.4e-14" left over from the arithmetic).
std::string CsvNumber(std::optional<double> value);

// A p value for the summary files: ten significant digits however small
// (a p of 2e-11 is no zero), an empty cell when there is none.
std::string CsvPValue(std::optional<double> p);

// A signed number for people ("+15.2"), or "-" when there is none.
std::string SignedOrDash(std::optional<double> value, int decimals);

// A p value as reports write it: "p < .001", or "p = .034"; PValueCell
// without the "p" for a table's column of them: "< .001", ".034".
std::string PValueText(double p);
std::string PValueCell(double p);

} // namespace mlstim
