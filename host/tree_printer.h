// The readable tree of one imported file.
#pragma once

#include <string>

#include <vector>

#include "host/kit/scene_snapshot.h"
#include "host/scene_facts.h"
#include "host/warnings.h"

// Lines of text, each ending in '\n': the file, the frame of the
// coordinates, each mesh with its counts, bounds and materials (a light,
// camera or object without geometry said to be one, where facts tell), the
// materials no face uses, a one-line total, then one line per warning.
std::string FormatTree(const std::string& file, const ImportOutcome& outcome, const std::vector<Warning>& warnings = {},
                       const SceneFacts* facts = nullptr);
