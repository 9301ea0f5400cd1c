// The readable tree of one imported file.
#pragma once

#include <string>

#include <vector>

#include "host/kit/scene_snapshot.h"
#include "host/warnings.h"

// Lines of text, each ending in '\n': the file, each mesh with its counts,
// bounds and materials, a one-line total, then one line per warning.
std::string FormatTree(const std::string& file, const ImportOutcome& outcome,
                       const std::vector<Warning>& warnings = {});
