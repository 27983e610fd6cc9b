// The whole content of a folder, so that a test can check that a run left
// every file as it was except those it names.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "run.h"

namespace testfolder {

namespace fs = std::filesystem;

// Regular files by content, links by target, folders by a mark.
using snapshot = std::map<std::string, std::string>;

inline snapshot take(const fs::path& dir) {
    snapshot s;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        // lexically: fs::relative would follow a symbolic link to its target.
        const std::string rel = it->path().lexically_relative(dir).string();
        if (it->is_symlink()) s[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) s[rel] = "<dir>";
        else s[rel] = testrun::slurp(it->path());
    }
    return s;
}

// The names whose entries differ between two snapshots, for a short report.
inline std::string changes(const snapshot& before, const snapshot& after) {
    std::string out;
    for (const auto& [name, data] : after) {
        auto it = before.find(name);
        if (it == before.end()) out += "created " + name.substr(0, 60) + "; ";
        else if (it->second != data) out += "changed " + name.substr(0, 60) + "; ";
    }
    for (const auto& [name, data] : before)
        if (!after.count(name)) out += "removed " + name.substr(0, 60) + "; ";
    return out;
}

}  // namespace testfolder
