// The JSON document of one run: every value of the tree, and with full the
// arrays as well. The schema is described in the top README.
#pragma once

#include <string>
#include <vector>

#include "host/kit/scene_snapshot.h"

struct FileResult {
    std::string file;
    ImportOutcome outcome;
};

std::string FormatJson(const std::vector<FileResult>& results, bool full);
