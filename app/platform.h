#pragma once

#include <QString>

// What differs between the systems the window runs on, kept in this one place.

// The save field's initial path. On Windows the drive path the program has
// always offered; elsewhere, where a drive path means nothing, the same file
// name in the folder the program was started from.
QString DefaultSavePath();
