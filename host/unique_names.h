// Names made unique within one output: a base as it is, then with a
// separator and 2, 3 ... before the suffix. Numbers go on from the last one
// a base took (what was taken stays taken), so many names of one base do
// not each try every number taken before them.
#pragma once

#include <map>
#include <set>
#include <string>

class UniqueNames {
public:
    std::string Claim(const std::string& base, const std::string& separator, const std::string& suffix = "") {
        std::string name = base + suffix;
        int& n = next.try_emplace(base, 2).first->second;
        while (!taken.insert(name).second) name = base + separator + std::to_string(n++) + suffix;
        return name;
    }

    // Marks a name as taken by something else: Claim does not give it.
    void Take(const std::string& name) { taken.insert(name); }

private:
    std::set<std::string> taken;
    std::map<std::string, int> next;  // by base: the next number to try
};
