// SPDX-License-Identifier: BSD-2-Clause
// Nothing invented: what is not audio after the last frame adds no output, and no input
// yields much more audio than its own bytes can carry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "e2e/cli_runner.h"

using namespace e2e;

namespace {

std::vector<int16_t> decode_samples(const std::string &input, const std::string &out, int want_status,
                                    std::string *err = nullptr) {
    std::filesystem::remove(out);
    const auto r = vedover({"decode", input, "-o", out});
    EXPECT_EQ(r.status, want_status) << input << ": " << r.err;
    if (err != nullptr) *err = r.err;
    return samples_of(testmp4::read_file(out));
}

}  // namespace

// A preallocated or zero-padded download: 200 MB of zeros (a sparse file) after two
// seconds of ADTS, or junk after the last frame, is one warning, not lost frames.
TEST(BoundedOutput, TailAfterTheLastAdtsFrameAddsNothing) {
    testfiles::TempDir dir;
    const std::string source = vec("music_stereo_44k_256k.aac");
    const auto want = decode_samples(source, dir.file("want.wav"), 0);
    const Bytes adts = testmp4::read_file(source);
    struct Tail {
        const char *name;
        uint64_t zeros;
        Bytes junk;
    };
    Bytes junk(70000);
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    const Tail tails[] = {{"zeros", uint64_t{200} << 20, {}}, {"junk", 0, junk}, {"a few zeros", 300, {}}};
    for (const Tail &t : tails) {
        SCOPED_TRACE(t.name);
        const std::string input = dir.file("tail.aac");
        testmp4::write_file(input, testfiles::concat({adts, t.junk}));
        if (t.zeros > 0) std::filesystem::resize_file(input, adts.size() + t.zeros);
        std::string err;
        const auto got = decode_samples(input, dir.file("got.wav"), 3, &err);
        EXPECT_TRUE(got == want) << got.size() << " samples, want " << want.size();
        EXPECT_EQ(lines_with(err, "warning"), 1u) << err;
        EXPECT_EQ(lines_with(err, "lost"), 0u) << err;
        EXPECT_NE(err.find("after the last frame"), std::string::npos) << err;
    }
}
