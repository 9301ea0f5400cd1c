// The readable tree of one imported file.
#pragma once

#include <string>

#include "host/kit/scene_snapshot.h"

// Lines of text, each ending in '\n': the file, each mesh with its counts,
// bounds and materials, then a one-line total.
std::string FormatTree(const std::string& file, const ImportOutcome& outcome);
