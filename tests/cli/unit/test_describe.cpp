#include <gtest/gtest.h>

#include "host/describe.h"
#include "support/fake_decoder.h"
#include "support/mp4_edit.h"
#include "support/test_files.h"

using namespace vedover::host;

namespace {

std::vector<std::string> describe(const std::string &path) {
    InputDescription d;
    std::string error;
    EXPECT_EQ(describe_input(fake::entry, path, d, error), SourceResult::Ok) << error;
    return description_lines(d);
}

const std::vector<std::string> STREAM_KEYS = {"format", "profile", "bit_rate", "sample_rate", "channels",
                                              "bits_per_sample", "samples_per_frame", "input_bytes_per_frame",
                                              "header_length"};

void expect_lines(const std::vector<std::string> &lines, const std::vector<std::string> &tail) {
    ASSERT_EQ(lines.size(), STREAM_KEYS.size() + tail.size());
    for (size_t i = 0; i < STREAM_KEYS.size(); ++i) EXPECT_EQ(lines[i].rfind(STREAM_KEYS[i] + ": ", 0), 0u) << lines[i];
    for (size_t i = 0; i < tail.size(); ++i) EXPECT_EQ(lines[STREAM_KEYS.size() + i], tail[i]);
}

}  // namespace

TEST(Describe, Mp4DurationFollowsTheEditList) {
    fake::reset();
    const std::string path = testfiles::vector_path("music_stereo_44k.m4a");
    const auto lines = describe(path);
    EXPECT_EQ(lines[0], "format: esds");
    expect_lines(lines, {"frames: 174", "duration: 4.000 s"});
    testfiles::TempDir dir;
    testmp4::Bytes file = testmp4::read_file(path);
    testmp4::remove_box(file, {"moov", "trak", "edts"});
    testmp4::write_file(dir.file("a.m4a"), file);
    expect_lines(describe(dir.file("a.m4a")), {"frames: 174", "duration: 4.023 s"});  // 177424 / 44100
}

TEST(Describe, AdtsFramesByScanAndOpenWarning) {
    fake::reset();
    fake::control.open_warning = "Unsupported sampling frequency 900\n";
    testfiles::TempDir dir;
    testmp4::write_file(dir.file("a.aac"), testfiles::adts_stream(2, 43));
    const auto lines = describe(dir.file("a.aac"));
    EXPECT_EQ(lines[0], "format: adts");
    EXPECT_EQ(lines[4], "channels: 2");
    expect_lines(lines, {"warning: Unsupported sampling frequency 900", "frames: 43", "duration: 0.998 s"});
}

TEST(Describe, AdifHasNoFrameCount) {
    fake::reset();
    testfiles::TempDir dir;
    testmp4::write_file(dir.file("a.adif"), {'A', 'D', 'I', 'F', 1, 0, 0, 0, 5, 0, 0, 0, 0});
    const auto lines = describe(dir.file("a.adif"));
    EXPECT_EQ(lines[0], "format: adif");
    expect_lines(lines, {});
}
