// SPDX-License-Identifier: BSD-2-Clause
#include "cli/output_paths.h"

#include <filesystem>
#include <map>
#include <system_error>

namespace vedover::cli {

namespace {

// One name per file: symbolic links and ".." resolved as far as the path exists.
std::string file_identity(const std::string &path) {
    // "-" is a standard stream, so it is compared as it stands and not resolved as a file of that
    // name.
    if (path == "-") return path;
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    // If resolving fails, the path is only made absolute and tidied as text, so links stay
    // unresolved but equal spellings still match.
    return ec ? std::filesystem::absolute(path, ec).lexically_normal().string() : p.string();
}

}  // namespace

std::string output_path(const Options &options, const std::string &input) {
    if (!options.output.empty()) return options.output;
    const std::string beside_input = default_output_path(input, options.format);
    if (options.output_dir.empty()) return beside_input;
    // Just the file name survives, so a/x.aac and b/x.aac both become x.wav in this directory, a
    // clash that output_collision reports.
    return (std::filesystem::path(options.output_dir) / std::filesystem::path(beside_input).filename()).string();
}

std::string output_dir_problem(const Options &options) {
    if (options.output_dir.empty()) return {};
    std::error_code ec;
    // With the error_code a failed lookup does not throw; it counts as not a directory.
    if (std::filesystem::is_directory(options.output_dir, ec)) return {};
    return options.output_dir + (std::filesystem::exists(options.output_dir, ec) ? ": not a directory"
                                                                                  : ": no such directory");
}

std::string output_collision(const Options &options) {
    std::map<std::string, const std::string *> writer_of;
    for (const std::string &input : options.inputs) {
        const std::string out = output_path(options, input);
        // emplace leaves an existing entry alone, so on a clash `at` still holds the first input.
        // The stored pointers stay valid because options.inputs outlives the map.
        const auto [at, fresh] = writer_of.emplace(file_identity(out), &input);
        if (!fresh)
            return *at->second + " and " + input + " would both write " +
                   (out == "-" ? std::string("standard output") : out) + ": nothing decoded";
    }
    return {};
}

}  // namespace vedover::cli
