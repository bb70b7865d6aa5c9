// SPDX-License-Identifier: BSD-2-Clause
// Every output byte is pinned: a hash of each vector's decoded PCM, and of damaged copies of
// the raw streams, must match the committed table (output_hashes.tsv). A change that moves
// a hash changes what the decoder outputs; run the suite with VEDOVER_WRITE_HASHES=1 to
// rewrite the table, and say why in the change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "support/manifest.h"
#include "support/raw_stream_decoder.h"
#include "support/vector_files.h"

namespace vedover::test {

namespace {

const char *const TABLE = VEDOVER_HASH_TABLE;

struct Fnv {
    uint64_t h = 1469598103934665603ull;
    void add(const void *data, size_t size) {
        const auto *p = static_cast<const uint8_t *>(data);
        for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    void add(const std::string &s) { add(s.data(), s.size() + 1); }
};

std::string hex(uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// PCM, and for every frame its status, size and message: a changed text moves the hash too.
// The multichannel open's speaker mask as well.
std::string hash_of(const DecodedStream &d, bool multichannel = false) {
    Fnv f;
    if (multichannel) f.add(&d.channel_mask, sizeof d.channel_mask);
    f.add(&d.open_status, sizeof d.open_status);
    f.add(d.open_message);
    for (const FrameResult &r : d.frames) {
        f.add(&r.status, sizeof r.status);
        f.add(&r.consumed, sizeof r.consumed);
        if (r.status != 0) f.add(r.message);
    }
    f.add(d.pcm.data(), d.pcm.size() * 2);
    return hex(f.h);
}

std::string hash_of(const DecodedPcm &d) {
    Fnv f;
    f.add(&d.failed_frames, sizeof d.failed_frames);
    f.add(d.pcm.data(), d.pcm.size() * 2);
    return hex(f.h);
}

// Damaged copies: bytes replaced at random places, and the stream cut inside a frame.
std::vector<uint8_t> damaged(std::vector<uint8_t> bytes, int kind) {
    std::mt19937 rng(4242u + static_cast<unsigned>(kind));
    if (kind == 0 || kind == 1) {
        const int count = kind == 0 ? 4 : 40;
        for (int i = 0; i < count; ++i) bytes[16 + rng() % (bytes.size() - 16)] = static_cast<uint8_t>(rng());
    } else {
        bytes.resize(bytes.size() * 3 / 5 + 3);
    }
    return bytes;
}

const char *const KIND_NAMES[] = {"flip4", "flip40", "cut"};

bool is_raw(const std::string &file) { return !is_mp4_name(file) && file.find("_ref") == std::string::npos; }

const char *const MULTICHANNEL_MANIFEST = "multichannel_manifest.tsv";
const char *const HE_MANIFEST = "he/manifest.tsv";

std::vector<std::string> vector_files(const std::vector<const char *> &manifests) {
    std::vector<std::string> files;
    for (const char *manifest : manifests)
        for (const VectorRow &row : read_manifest(vector_path(manifest))) files.push_back(row.file);
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

// The two-channel vectors through DECODER_OPEN, the multichannel ones through
// DECODER_OPEN_MULTICHANNEL (containers: through the host, which opens that way).
void add_hashes(const std::vector<std::string> &files, bool multichannel, std::map<std::string, std::string> &out) {
    const RawOpen how{multichannel ? DECODER_OPEN_MULTICHANNEL : DECODER_OPEN, 0};
    for (const std::string &file : files) {
        const std::vector<uint8_t> bytes = read_file(vector_path(file));
        if (is_raw(file)) {
            out[file] = hash_of(decode_raw_stream(bytes, how), multichannel);
            for (int kind = 0; kind < 3; ++kind)
                out[file + ":" + KIND_NAMES[kind]] = hash_of(decode_raw_stream(damaged(bytes, kind), how), multichannel);
        } else {
            out[file] = hash_of(decode_vector(file));
        }
    }
}

// The HE-AAC vectors twice: through DECODER_OPEN (the core, as before SBR was decoded) and
// through DECODER_OPEN_STREAM taking SBR the two-channel way (the full rate, entries named
// NAME@sbr), which decodes alike in every build.
void add_he_hashes(std::map<std::string, std::string> &out) {
    const RawOpen core{DECODER_OPEN, 0, 0};
    const RawOpen full{DECODER_OPEN_STREAM, 0, VEDOVER_ACCEPT_SBR};
    for (const VectorRow &row : read_manifest(vector_path(HE_MANIFEST))) {
        const std::string file = "he/" + row.file;
        const std::vector<uint8_t> bytes = read_file(vector_path(file));
        for (const auto &[suffix, how] : {std::pair<const char *, RawOpen>{"", core}, {"@sbr", full}}) {
            out[file + suffix] = hash_of(decode_raw_stream(bytes, how));
            for (int kind = 0; kind < 3; ++kind)
                out[file + suffix + ":" + KIND_NAMES[kind]] = hash_of(decode_raw_stream(damaged(bytes, kind), how));
        }
    }
}

// The parametric stereo vectors three times: the core (DECODER_OPEN), mono at the full rate
// (a host that takes SBR but not stereo from a mono core: NAME@sbr) and stereo (NAME@ps).
void add_ps_hashes(std::map<std::string, std::string> &out) {
    const RawOpen core{DECODER_OPEN, 0, 0};
    // (without more than two channels, so that a build of two channels decodes them alike)
    const RawOpen mono{DECODER_OPEN_STREAM, 0, VEDOVER_ACCEPT_SBR};
    const RawOpen stereo{DECODER_OPEN_STREAM, 0, VEDOVER_ACCEPT_SBR | VEDOVER_ACCEPT_PS_STEREO};
    for (const VectorRow &row : read_manifest(vector_path("ps/manifest.tsv"))) {
        const std::string file = "ps/" + row.file;
        const std::vector<uint8_t> bytes = read_file(vector_path(file));
        for (const auto &[suffix, how] :
             {std::pair<const char *, RawOpen>{"", core}, {"@sbr", mono}, {"@ps", stereo}}) {
            out[file + suffix] = hash_of(decode_raw_stream(bytes, how));
            for (int kind = 0; kind < 3; ++kind)
                out[file + suffix + ":" + KIND_NAMES[kind]] = hash_of(decode_raw_stream(damaged(bytes, kind), how));
        }
    }
}

// MP4 files whose configuration says SBR and PS, or denies them, over the frames of HE
// vectors: through the host, as the CLI decodes them.
void add_signalled_hashes(std::map<std::string, std::string> &out) {
    add_hashes({"he/containers/ps_m24_fine_20_multienv_aot29.m4a", "he/containers/ps_m24_fine_20_multienv_no_ps.m4a",
                "he/containers/sbr_m24_fixfix1_aot29.m4a", "he/containers/sbr_m24_fixfix1_no_sbr.m4a"},
               false, out);
}

std::map<std::string, std::string> current_hashes() {
    std::map<std::string, std::string> out;
    add_hashes(vector_files({"manifest.tsv", "pns_manifest.tsv"}), false, out);
    add_hashes(vector_files({MULTICHANNEL_MANIFEST}), true, out);
    add_he_hashes(out);
    add_ps_hashes(out);
    add_signalled_hashes(out);
    return out;
}

// A build of fewer channels refuses the multichannel vectors: their entries do not apply.
bool applies(const std::string &name) {
    return VEDOVER_MAX_CHANNELS >= 8 || name.rfind("mc_", 0) != 0;
}

std::map<std::string, std::string> committed_hashes() {
    std::map<std::string, std::string> out;
    std::ifstream in(TABLE);
    std::string name, hash;
    while (in >> name >> hash) out[name] = hash;
    return out;
}

}  // namespace

TEST(OutputHashes, EveryVectorAndDamagedCopyDecodesToItsCommittedBytes) {
    const std::map<std::string, std::string> now = current_hashes();
    if (std::getenv("VEDOVER_WRITE_HASHES") != nullptr) {
        ASSERT_GE(VEDOVER_MAX_CHANNELS, 8) << "rewrite the table from a build of 8 channels";
        std::ofstream out(TABLE);
        for (const auto &[name, hash] : now) out << name << '\t' << hash << '\n';
        GTEST_SKIP() << "wrote " << TABLE;
    }
    const std::map<std::string, std::string> table = committed_hashes();
    ASSERT_FALSE(table.empty()) << TABLE;
    for (const auto &[name, hash] : table) {
        if (!applies(name)) continue;
        const auto found = now.find(name);
        if (found == now.end()) {
            ADD_FAILURE() << name << ": in the table, not decoded";
            continue;
        }
        EXPECT_EQ(found->second, hash) << name;
    }
    for (const auto &[name, hash] : now) EXPECT_TRUE(table.count(name) || !applies(name)) << name << ": not in the table";
}

}  // namespace vedover::test
