// SPDX-License-Identifier: BSD-2-Clause
// The program as a process among others: existing files, colliding outputs, signals,
// full disks, closed standard streams, an output that is its own input.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "e2e/cli_runner.h"

using namespace e2e;

namespace {

// A WAV whose header sizes agree with its length, holding whole frames of `channels`.
void expect_consistent_wav(const std::string &path, int channels) {
    const Bytes wav = testmp4::read_file(path);
    const size_t header = testfiles::wav_data_offset(wav);
    ASSERT_LT(header, wav.size()) << path;
    EXPECT_EQ(le32(wav, 4), wav.size() - 8) << path;
    EXPECT_EQ(le32(wav, header - 4), wav.size() - header) << path;
    EXPECT_EQ((wav.size() - header) % (2048 * static_cast<size_t>(channels)), 0u) << path;
}

// Feeds a FIFO in the background of a run: part of a stream, then waits. The FIFO is
// held open at both ends from the start, so that its reader sees neither an early end
// nor a broken pipe, and writes give up once the process `pid` has ended.
struct FifoFeed {
    std::string path;
    Bytes bytes;
    int read_end = -1, write_end = -1;
    void open_both() {
        read_end = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        write_end = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
    void write_half(int pid) {
        const size_t half = bytes.size() / 2;
        for (size_t at = 0; write_end >= 0 && at < half;) {
            const ssize_t n = ::write(write_end, bytes.data() + at, half - at);
            if (n > 0) at += static_cast<size_t>(n);
            else if (errno != EAGAIN || testproc::exits_within(pid, 0.01)) break;
        }
    }
    void close_both() {
        for (int *fd : {&read_end, &write_end})
            if (*fd >= 0) ::close(*fd);
        read_end = write_end = -1;
    }
};

// An ADTS stream long enough that half of it is past what the decoder reads to open it.
Bytes long_stream() {
    const Bytes one = testmp4::read_file(vec("music_stereo_44k_256k.aac"));
    return testfiles::concat({one, one, one});
}

FifoFeed make_fifo(const testfiles::TempDir &dir, const std::string &name, const Bytes &bytes) {
    FifoFeed f{dir.file(name), bytes};
    EXPECT_EQ(::mkfifo(f.path.c_str(), 0600), 0);
    f.open_both();
    return f;
}

// Sends `signal` once the feeds have delivered half their streams and the decoders
// have had time to take it; the run must end within seconds, else it is killed.
void signal_midway(int pid, int signal, std::vector<FifoFeed> &feeds, bool &ended) {
    for (FifoFeed &f : feeds) f.write_half(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, signal);
    ended = testproc::exits_within(pid, 10);
    if (!ended) ::kill(pid, SIGKILL);
    for (FifoFeed &f : feeds) f.close_both();
}

}  // namespace

// An existing file is left alone unless -f; devices are not files.
TEST(Process, ExistingOutputNeedsForce) {
    testfiles::TempDir dir;
    const std::string out = dir.file("out.wav");
    testmp4::write_file(out, {'k', 'e', 'e', 'p'});
    const auto refused = vedover({"decode", "-q", vec("tone_mono_44k.aac"), "-o", out});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(out + " exists"), std::string::npos) << refused.err;
    EXPECT_EQ(testmp4::read_file(out), Bytes({'k', 'e', 'e', 'p'}));
    std::filesystem::copy_file(vec("tone_mono_44k.aac"), dir.file("t.aac"));
    testmp4::write_file(dir.file("t.wav"), {'k'});
    EXPECT_EQ(vedover({"decode", "-q", dir.file("t.aac")}).status, 1);  // the default output name too
    EXPECT_EQ(std::filesystem::file_size(dir.file("t.wav")), 1u);
    for (const char *force : {"-f", "--force"}) {
        EXPECT_EQ(vedover({"decode", "-q", force, vec("tone_mono_44k.aac"), "-o", out}).status, 0) << force;
        expect_consistent_wav(out, 1);
    }
    EXPECT_EQ(vedover({"decode", "-q", vec("tone_mono_44k.aac"), "-o", "/dev/null"}).status, 0);
}

// Inputs that would write one file are refused before any is decoded.
TEST(Process, CollidingOutputsAreRefusedUpFront) {
    testfiles::TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    for (const char *name : {"song.aac", "song.m4a", "sub/song.aac"})
        std::filesystem::copy_file(vec("tone_mono_44k.aac"), dir.file(name));
    const std::vector<std::vector<std::string>> batches = {
        {"-j", "2", dir.file("song.aac"), dir.file("song.m4a")},
        {dir.file("song.aac"), dir.file("sub/../song.m4a")},
        {"-j", "2", dir.file("sub/song.aac"), dir.file("song.aac"), dir.file("sub/song.aac")},
        {"-", "-"},
    };
    for (std::vector<std::string> args : batches) {
        args.insert(args.begin(), "decode");
        const auto r = vedover(args);
        EXPECT_EQ(r.status, 2) << args[1];
        EXPECT_NE(r.err.find("would both write"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("song.wav")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("sub/song.wav")));
    }
}

// SIGINT or SIGTERM while standard input is waited for: the frames so far are kept
// with the sizes patched, and the status names the signal.
TEST(Process, InterruptKeepsAConsistentWav) {
    const struct {
        int signal, status;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto &c : cases) {
        testfiles::TempDir dir;
        std::vector<FifoFeed> feeds = {make_fifo(dir, "in", long_stream())};
        bool ended = false;
        testproc::RunRequest request;
        request.stdin_path = feeds[0].path;
        request.while_running = [&](int pid) { signal_midway(pid, c.signal, feeds, ended); };
        const auto r = vedover({"decode", "-q", "-", "-o", dir.file("out.wav")}, request);
        EXPECT_TRUE(ended) << c.signal;
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
        expect_consistent_wav(dir.file("out.wav"), 2);
        EXPECT_GT(std::filesystem::file_size(dir.file("out.wav")), 80u);
    }
}

// A transport stream on standard input is decoded as it arrives: interrupted halfway,
// the WAV holds the audio that came, as the whole decode has it.
TEST(Process, InterruptedTransportStreamKeepsWhatArrived) {
    testfiles::TempDir dir;
    const std::string ts = vec("containers/music_8s.ts");
    ASSERT_EQ(vedover({"decode", "-q", ts, "-o", dir.file("whole.wav")}).status, 0);
    const Bytes whole = testmp4::read_file(dir.file("whole.wav"));
    std::vector<FifoFeed> feeds = {make_fifo(dir, "in", testmp4::read_file(ts))};
    bool ended = false;
    testproc::RunRequest request;
    request.stdin_path = feeds[0].path;
    request.while_running = [&](int pid) { signal_midway(pid, SIGINT, feeds, ended); };
    const auto r = vedover({"decode", "-q", "-", "-o", dir.file("out.wav")}, request);
    EXPECT_TRUE(ended);
    EXPECT_EQ(r.status, 130) << r.err;
    expect_consistent_wav(dir.file("out.wav"), 2);
    const Bytes got = testmp4::read_file(dir.file("out.wav"));
    const size_t header = testfiles::wav_data_offset(got), whole_header = testfiles::wav_data_offset(whole);
    EXPECT_GT(got.size() - header, 100u * 4096);  // of 173 frames that came, the most
    EXPECT_TRUE(std::equal(got.begin() + static_cast<std::ptrdiff_t>(header), got.end(),
                           whole.begin() + static_cast<std::ptrdiff_t>(whole_header)));
}

// SIGTERM to a -j parent ends its workers the same way; a worker killed outright is
// named with its input.
TEST(Process, BatchSignalsReachTheWorkers) {
    testfiles::TempDir dir;
    const Bytes stream = long_stream();
    std::vector<FifoFeed> feeds = {make_fifo(dir, "a.aac", stream), make_fifo(dir, "b.aac", stream)};
    bool ended = false;
    testproc::RunRequest request;
    request.while_running = [&](int pid) { signal_midway(pid, SIGTERM, feeds, ended); };
    const auto r = vedover({"decode", "-q", "-j", "2", feeds[0].path, feeds[1].path}, request);
    EXPECT_TRUE(ended);
    EXPECT_EQ(r.status, 143) << r.err;
    expect_consistent_wav(dir.file("a.wav"), 2);
    expect_consistent_wav(dir.file("b.wav"), 2);

    std::filesystem::remove(dir.file("a.wav"));
    std::filesystem::remove(dir.file("b.wav"));
    for (FifoFeed &f : feeds) f.open_both();
    size_t workers_seen = 0;
    request.while_running = [&](int pid) {
        for (FifoFeed &f : feeds) f.write_half(pid);
        std::vector<int> workers = testproc::children_of(pid);
        workers_seen = workers.size();
        if (workers_seen == 2) ::kill(workers[0], SIGKILL);
        for (FifoFeed &f : feeds) f.close_both();
    };
    const auto killed = vedover({"decode", "-q", "-j", "2", feeds[0].path, feeds[1].path}, request);
    ASSERT_EQ(workers_seen, 2u);
    EXPECT_EQ(killed.status, 1);
    EXPECT_NE(killed.err.find(".aac: the worker decoding it died (Killed)"), std::string::npos) << killed.err;
    // its incomplete WAV (sizes 0xFFFFFFFF, as if streamed) is removed and named; the other stays
    const bool a_left = std::filesystem::exists(dir.file("a.wav"));
    EXPECT_NE(a_left, std::filesystem::exists(dir.file("b.wav")));
    const std::string gone = dir.file(a_left ? "b.wav" : "a.wav");
    EXPECT_NE(killed.err.find("removed its incomplete output " + gone), std::string::npos) << killed.err;
    expect_consistent_wav(dir.file(a_left ? "a.wav" : "b.wav"), 2);
}

// A worker killed before it wrote anything leaves an existing file of that name alone.
TEST(Process, DeadWorkerLeavesOthersFilesAlone) {
    testfiles::TempDir dir;
    std::vector<FifoFeed> feeds = {make_fifo(dir, "a.aac", long_stream()), make_fifo(dir, "b.aac", long_stream())};
    testmp4::write_file(dir.file("a.wav"), {'k', 'e', 'e', 'p'});
    testmp4::write_file(dir.file("b.wav"), {'k', 'e', 'e', 'p'});
    testproc::RunRequest request;
    request.while_running = [&](int pid) {
        for (int tries = 0; tries < 500 && testproc::children_of(pid).size() < 2; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        for (const int worker : testproc::children_of(pid)) ::kill(worker, SIGKILL);
        for (FifoFeed &f : feeds) f.close_both();
    };
    const auto r = vedover({"decode", "-q", "-j", "2", feeds[0].path, feeds[1].path}, request);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(testmp4::read_file(dir.file("a.wav")), Bytes({'k', 'e', 'e', 'p'}));
    EXPECT_EQ(testmp4::read_file(dir.file("b.wav")), Bytes({'k', 'e', 'e', 'p'}));
}

// Audio for a closed standard output would be thrown away: that is an error, with or
// without -o -, and nothing is decoded.
TEST(Process, ClosedStandardOutputIsAnError) {
    for (const bool from_stdin : {false, true}) {
        testproc::RunRequest request;
        request.closed_fds = {1};
        if (from_stdin) request.stdin_path = vec("tone_mono_44k.aac");
        std::vector<std::string> args = {"decode", from_stdin ? "-" : vec("tone_mono_44k.aac")};
        if (!from_stdin) args.insert(args.end(), {"-o", "-"});
        const auto r = vedover(args, request);
        EXPECT_EQ(r.status, 1) << from_stdin;
        EXPECT_NE(r.err.find("standard output is closed"), std::string::npos) << r.err;
    }
}

// A full disk (a file size limit here): the incomplete file is removed, the message names
// it, exit 1; standard output in a file keeps what was written, with those sizes.
TEST(Process, WriteErrorRemovesTheOutput) {
    testfiles::TempDir dir;
    testproc::RunRequest request;
    request.file_size_limit = 100000;
    const std::string out = dir.file("out.wav");
    const auto r = vedover({"decode", "-q", vec("music_stereo_44k.m4a"), "-o", out}, request);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(out + ": File too large"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("removed"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));

    request.stdout_path = dir.file("stdout.wav");
    const auto to_stdout = vedover({"decode", "-q", vec("music_stereo_44k.m4a"), "-o", "-"}, request);
    EXPECT_EQ(to_stdout.status, 1);
    EXPECT_NE(to_stdout.err.find("standard output: File too large"), std::string::npos) << to_stdout.err;
    const Bytes wav = testmp4::read_file(dir.file("stdout.wav"));
    const size_t header = testfiles::wav_data_offset(wav);
    EXPECT_LE(wav.size(), 100000u);
    EXPECT_EQ(le32(wav, 4), header - 8 + le32(wav, header - 4));
    EXPECT_LE(header + le32(wav, header - 4), wav.size());
    EXPECT_GT(le32(wav, header - 4), 0u);
}

// With standard output and error closed, the output file must not take their place:
// no message lands in the audio.
TEST(Process, ClosedStandardStreams) {
    testfiles::TempDir dir;
    const std::string damaged = dir.file("damaged.aac");  // frames that fail: messages to write
    testmp4::write_file(damaged, testfiles::with_failing_frames(testmp4::read_file(vec("tone_mono_44k.aac"))));
    ASSERT_EQ(vedover({"decode", "-q", damaged, "-o", dir.file("want.wav")}).status, 3);
    testproc::RunRequest request;
    request.closed_fds = {1, 2};
    const auto r = vedover({"decode", damaged, "-o", dir.file("got.wav")}, request);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(testmp4::read_file(dir.file("got.wav")), testmp4::read_file(dir.file("want.wav")));
}

// `decode in.aac -o - >> in.aac` (or from standard input) would read its own output.
TEST(Process, StandardOutputOntoTheInputIsRefused) {
    testfiles::TempDir dir;
    const std::string input = dir.file("in.aac");
    std::filesystem::copy_file(vec("tone_mono_44k.aac"), input);
    const auto size = std::filesystem::file_size(input);
    for (const bool from_stdin : {false, true}) {
        testproc::RunRequest request;
        request.stdout_path = input;
        request.stdout_append = true;
        if (from_stdin) request.stdin_path = input;
        const auto r = vedover({"decode", from_stdin ? "-" : input.c_str(), "-o", "-"}, request);
        EXPECT_EQ(r.status, 1) << from_stdin;
        EXPECT_NE(r.err.find("standard output is the input itself"), std::string::npos) << r.err;
        EXPECT_EQ(std::filesystem::file_size(input), size);
    }
}
