// The JSON document of one run: every value of the tree, and with full the
// arrays as well. The schema is described in host/README.md.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/kit/scene_snapshot.h"
#include "host/scene_facts.h"
#include "host/warnings.h"

struct FileResult {
    std::string file;
    ImportOutcome outcome;
    // "ok" files: what FindWarnings gave. Without it (a caller that does
    // not look for warnings) the entry has no "warnings" key.
    std::optional<std::vector<Warning>> warnings = std::nullopt;
    // "ok" files: what FindSceneFacts gave. Without it the entry says no
    // mesh's kind, lists no unused material, counts neither in its totals,
    // and its status is "ok" also without faces.
    std::optional<SceneFacts> facts = std::nullopt;
};

std::string FormatJson(const std::vector<FileResult>& results, bool full);

// The same document in two steps, so that files worked on elsewhere (batch
// workers) can be joined in input order: one entry of "files", as it stands
// in the document, and the document around such entries.
std::string FormatFileJson(const FileResult& result, bool full);
std::string JoinFileJson(const std::vector<std::string>& entries);
// The same document written as its entries come: what goes before entry
// number index (0 first), and what ends a document of count entries.
std::string FileJsonBefore(size_t index);
std::string FileJsonEnd(size_t count);
