// SPDX-License-Identifier: BSD-2-Clause
// Damage of the kinds real files carry, one change each to a container fixture (made by
// tests/vectors/containers/damage/make_fixtures.py; cases.tsv there says what each must
// give): each exits 3 with its audio kept in its place, or 0 with every sample where the
// damage loses nothing, or decodes whole where the file is valid after all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/cli_runner.h"

using namespace e2e;

namespace {

constexpr size_t FRAME = 1024 * 2;  // the source is stereo

struct Case {
    std::string file;
    int status = 0;
    std::string samples;
    std::string told;
};

std::vector<Case> read_cases() {
    std::ifstream in(vec("containers/damage/cases.tsv"));
    std::vector<Case> cases;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Case c;
        std::string status;
        std::getline(fields, c.file, '\t');
        std::getline(fields, status, '\t');
        std::getline(fields, c.samples, '\t');
        std::getline(fields, c.told, '\t');
        c.status = std::stoi(status);
        cases.push_back(c);
    }
    return cases;
}

bool same_range(const std::vector<int16_t> &a, size_t a_from, const std::vector<int16_t> &b, size_t b_from,
                size_t n) {
    return a_from + n <= a.size() && b_from + n <= b.size() &&
           std::equal(a.begin() + static_cast<std::ptrdiff_t>(a_from),
                      a.begin() + static_cast<std::ptrdiff_t>(a_from + n),
                      b.begin() + static_cast<std::ptrdiff_t>(b_from));
}

// Whether `got` is what `kind` says of the source's samples `want`.
void expect_samples(const std::string &kind, const std::vector<int16_t> &got, const std::vector<int16_t> &want) {
    if (kind == "whole") {
        EXPECT_TRUE(got == want) << got.size() / FRAME << " frames";
    } else if (kind == "kept") {
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(same_range(got, got.size() - 4 * FRAME, want, want.size() - 4 * FRAME, 4 * FRAME));
        EXPECT_FALSE(got == want);  // something was lost: silence stands in for it
    } else if (kind == "prefix") {
        ASSERT_GT(got.size(), 0u);
        ASSERT_LT(got.size(), want.size());
        EXPECT_TRUE(same_range(got, 0, want, 0, got.size()));
    } else if (kind == "tail") {
        ASSERT_GT(got.size(), FRAME);
        ASSERT_LT(got.size(), want.size());
        EXPECT_TRUE(same_range(got, FRAME, want, want.size() - got.size() + FRAME, got.size() - FRAME));
    } else {
        ADD_FAILURE() << "unknown kind of samples " << kind;
    }
}

}  // namespace

TEST(DamagedContainers, EachKeepsItsAudioAndSaysWhatItSaw) {
    testfiles::TempDir dir;
    const auto want_run = vedover({"decode", "-q", vec("rate_24000_2ch.aac"), "-o", dir.file("source.wav")});
    ASSERT_EQ(want_run.status, 0) << want_run.err;
    const auto want = samples_of(testmp4::read_file(dir.file("source.wav")));
    const std::vector<Case> cases = read_cases();
    ASSERT_GE(cases.size(), 15u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string input = vec("containers/damage/" + c.file);
        const std::string out = dir.file("out.wav");
        std::filesystem::remove(out);
        const bool verbose_only = c.told.rfind("v:", 0) == 0;
        const std::string word = verbose_only ? c.told.substr(2) : c.told;
        const auto r = vedover({"decode", "-v", input, "-o", out});
        EXPECT_EQ(r.status, c.status) << r.err;
        if (word != "-") {
            EXPECT_NE(r.err.find(word), std::string::npos) << r.err;
        }
        expect_samples(c.samples, samples_of(testmp4::read_file(out)), want);
        if (verbose_only) {
            const auto plain = vedover({"decode", "-f", input, "-o", out});
            EXPECT_EQ(plain.status, c.status);
            EXPECT_EQ(plain.err.find(word), std::string::npos) << plain.err;
            EXPECT_EQ(plain.err.find("warning"), std::string::npos) << plain.err;
        }
    }
}
