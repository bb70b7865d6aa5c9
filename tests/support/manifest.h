// SPDX-License-Identifier: BSD-2-Clause
// The vector manifest: one row per stream of tests/vectors.
#pragma once

#include <cctype>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace vedover::test {

// Reads a tab-separated table into rows whose fields follow the column order, and turns file names
// into identifiers for tests.
struct VectorRow {
    std::string file, format;
    int rate = 0, channels = 0;
    std::string bitrate, content, reference, note;
};

// gtest prints a row by its file name
inline void PrintTo(const VectorRow &row, std::ostream *os) { *os << row.file; }

// A file that cannot be opened gives an empty vector, not an error.
inline std::vector<VectorRow> read_manifest(const std::string &path) {
    std::vector<VectorRow> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        VectorRow r;
        std::string rate, channels;
        std::getline(fields, r.file, '\t');
        std::getline(fields, r.format, '\t');
        std::getline(fields, rate, '\t');
        std::getline(fields, channels, '\t');
        std::getline(fields, r.bitrate, '\t');
        std::getline(fields, r.content, '\t');
        std::getline(fields, r.reference, '\t');
        std::getline(fields, r.note, '\t');
        // Text columns may be missing and stay empty, but std::stoi throws if rate or channels
        // does not start with a number.
        r.rate = std::stoi(rate);
        r.channels = std::stoi(channels);
        rows.push_back(r);
    }
    return rows;
}

// "he/a-1.aac" becomes "he_a_1_aac"; names differing only in punctuation collide, and gtest needs
// parameter names to be unique.
inline std::string test_name(const std::string &file) {
    std::string out;
    for (char ch : file) out += (std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
    return out;
}

}  // namespace vedover::test
