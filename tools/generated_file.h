// Writes a file that a build-time generator makes, only when its content differs, so that
// what depends on it is not rebuilt at every build.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace orvik::tools {

// `program` names the generator in the message of a failed write.
inline bool writeIfChanged(const char* program, const std::filesystem::path& path, const std::string& content) {
    std::ifstream old(path, std::ios::binary);
    if (old) {
        const std::string current{std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>()};
        if (current == content) return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) std::fprintf(stderr, "%s: cannot write %s\n", program, path.string().c_str());
    return static_cast<bool>(out);
}

}  // namespace orvik::tools
