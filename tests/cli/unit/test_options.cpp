// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include "cli/options.h"

using namespace vedover::cli;

namespace {

// Checks how parse_options fills an Options from a command line, which command lines it refuses,
// and which path default_output_path derives from an input. parse works on its own copy of the
// arguments and puts a program name in front, as in a real argv, so the cases list only what a
// user would type after it.
bool parse(std::vector<const char *> args, Options &options, std::string &error) {
    args.insert(args.begin(), "vedover");
    return parse_options(static_cast<int>(args.size()), args.data(), options, error);
}

}  // namespace

TEST(Options, ParsesDecodeOptionsInAnyOrder) {
    Options o;
    std::string error;
    // Options and inputs may be mixed, and the inputs keep their order. After "--" nothing is an
    // option any more, so "-c" is taken as a file name.
    ASSERT_TRUE(parse({"decode", "a.aac", "-j4", "--all-frames", "--format=raw", "-q", "--core-only", "b.m4a", "--", "-c"},
                      o, error))
        << error;
    EXPECT_TRUE(o.core_only);
    EXPECT_EQ(o.command, Command::Decode);
    EXPECT_EQ(o.inputs, (std::vector<std::string>{"a.aac", "b.m4a", "-c"}));
    EXPECT_EQ(o.jobs, 4);
    EXPECT_TRUE(o.all_frames);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.format, vedover::host::OutputFormat::Raw);
    // The same Options is used again, so the inputs of the call before must be gone and not added
    // to. A lone "-" is a value or an input, not an option.
    ASSERT_TRUE(parse({"decode", "-o", "-", "-"}, o, error)) << error;
    EXPECT_EQ(o.output, "-");
    EXPECT_EQ(o.inputs, (std::vector<std::string>{"-"}));
    ASSERT_TRUE(parse({"decode", "--output=x.wav", "--jobs", "2", "--format", "wav", "in.aac"}, o, error)) << error;
    EXPECT_EQ(o.output, "x.wav");
    EXPECT_EQ(o.jobs, 2);
    ASSERT_TRUE(parse({"info", "x.m4a"}, o, error));
    EXPECT_EQ(o.command, Command::Info);
    // A help request succeeds even where the command lacks its input, as in "decode --help". The
    // first element names its type so that the others can be bare braces.
    for (auto help : {std::vector<const char *>{"--help"}, {"-h"}, {"help"}, {"decode", "--help"}, {"info", "-h"}}) {
        ASSERT_TRUE(parse(help, o, error)) << help[0];
        EXPECT_EQ(o.command, Command::Help);
    }
    ASSERT_TRUE(parse({"--version"}, o, error));
    EXPECT_EQ(o.command, Command::Version);
}

TEST(Options, UsageErrors) {
    // "--outputx" must not pass for "--output" because it starts the same, one output file cannot
    // serve two inputs, and info refuses options that belong to decode.
    const std::vector<std::vector<const char *>> cases = {
        {},
        {"play", "a.aac"},
        {"decode"},
        {"decode", "--bogus", "a.aac"},
        {"decode", "--outputx", "a.aac"},
        {"decode", "-o"},
        {"decode", "-o", "x.wav", "a.aac", "b.aac"},
        {"decode", "-j", "0", "a.aac"},
        {"decode", "-j", "many", "a.aac"},
        {"decode", "--format", "mp3", "a.aac"},
        {"info"},
        {"info", "a.aac", "b.aac"},
        {"info", "--all-frames", "a.aac"},
        {"info", "--core-only", "a.aac"},
    };
    for (const auto &args : cases) {
        // New for each case, so a message found in error comes from this call.
        Options o;
        std::string error;
        EXPECT_FALSE(parse(args, o, error)) << (args.empty() ? "(none)" : args.back());
        EXPECT_FALSE(error.empty());
    }
}

TEST(Options, DefaultOutputReplacesTheExtension) {
    using vedover::host::OutputFormat;
    // Only a dot in the last path component counts, and not one that begins the name:
    // "dir.v2/song" and ".hidden" get the extension added. Of several extensions just the last is
    // replaced, and "-" stays as it is.
    struct Case {
        const char *input;
        OutputFormat format;
        const char *want;
    } cases[] = {
        {"song.m4a", OutputFormat::Wav, "song.wav"},
        {"dir.v2/song", OutputFormat::Wav, "dir.v2/song.wav"},
        {"a/b/c.aac", OutputFormat::Raw, "a/b/c.raw"},
        {".hidden", OutputFormat::Wav, ".hidden.wav"},
        {"x.tar.aac", OutputFormat::Wav, "x.tar.wav"},
        {"-", OutputFormat::Wav, "-"},
    };
    for (const Case &c : cases) EXPECT_EQ(default_output_path(c.input, c.format), c.want) << c.input;
}
