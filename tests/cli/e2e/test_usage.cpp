// SPDX-License-Identifier: BSD-2-Clause
// Exit statuses and messages that do not need a decodable stream.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/cli_runner.h"

using namespace e2e;

TEST(Usage, HelpAndVersion) {
    for (const char *arg : {"--help", "-h", "help"}) {
        const auto r = vedover({arg});
        EXPECT_EQ(r.status, 0) << arg;
        EXPECT_NE(r.out.find("usage: vedover info [--json] [--track N] FILE"), std::string::npos) << arg;
        EXPECT_NE(r.out.find("--all-frames"), std::string::npos) << arg;
    }
    // Help wins over the missing input: plain `decode` is a usage error in the test below.
    EXPECT_EQ(vedover({"decode", "--help"}).status, 0);
    const auto v = vedover({"--version"});
    EXPECT_EQ(v.status, 0);
    // The whole output is compared, so an extra line or a missing newline fails.
    EXPECT_EQ(v.out, std::string("vedover ") + VEDOVER_VERSION_TEXT + "\n");
}

// One line that says what is wrong and where to look, nothing on standard output.
TEST(Usage, UsageErrorsExitWithTwo) {
    // No x.aac is created here, so status 2 instead of the 1 for an unreadable input shows that
    // the arguments are judged before files are opened. The conflicts include -o with two inputs
    // or with -d, -q with -v, and -d for standard input, which has no file name to derive an
    // output from.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"decode"},
        {"decode", "--nope", "x.aac"},
        {"decode", "-o", "a.wav", "x.aac", "y.aac"},
        {"decode", "-j", "0", "x.aac"},
        {"decode", "--format", "flac", "x.aac"},
        {"info"},
        {"decode", "-q", "-v", "x.aac"},
        {"decode", "--verbose", "--quiet", "x.aac"},
        {"decode", "-o", "a.wav", "-d", "out", "x.aac"},
        {"decode", "-d", "out", "-"},
        {"decode", "x.aac", "--output-dir"},
        {"decode", "--track", "0", "x.aac"},
    };
    for (const auto &args : cases) {
        std::string line;
        for (const std::string &a : args) line += a + " ";
        const auto r = vedover(args);
        EXPECT_EQ(r.status, 2) << line;
        EXPECT_EQ(count_lines(r.err), 1u) << line << r.err;
        // Searching backwards from position 0 can match only there, so this means "starts with".
        EXPECT_EQ(r.err.rfind("vedover: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("; try --help\n"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << line;
    }
}

TEST(Usage, UnreadableInputsExitWithOne) {
    testfiles::TempDir dir;
    // A run of 0x5A holds neither an ADTS sync, which needs 0xFF, nor the letters ADIF, so no raw
    // format can be recognised in it.
    testmp4::write_file(dir.file("noise.aac"), Bytes(3000, 0x5A));
    const std::string missing = dir.file("missing.aac");
    for (const auto &args : std::vector<std::vector<std::string>>{{"decode", missing},
                                                                  {"info", missing},
                                                                  {"decode", dir.file("noise.aac")},
                                                                  {"info", dir.file("noise.aac")}}) {
        const auto r = vedover(args);
        EXPECT_EQ(r.status, 1) << args[0] << " " << args[1];
        // In each case args[1] is the path, and the message must name it.
        EXPECT_NE(r.err.find(args[1]), std::string::npos) << r.err;
    }
    // Without -o the output name comes from the input, so these are the files a failed decode
    // could have left behind. The directory is new, hence nothing else can have made them.
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("noise.wav")));
    EXPECT_NE(vedover({"info", dir.file("noise.aac")}).err.find("AAC file format check error!!"), std::string::npos);
}
