#pragma once

// The language switch lives in the core (stimulus/language.h), where the file
// layer's messages use it too; the experiment code includes it from here.
#include "stimulus/language.h"
