// SPDX-License-Identifier: BSD-2-Clause
#include "host/containers/readers.h"

#include "host/containers/flv.h"
#include "host/containers/loas.h"
#include "host/containers/matroska.h"
#include "host/containers/mp4/mp4.h"
#include "host/containers/mpegts.h"

namespace vedover::host {

namespace {

bool read_mp4(ReaderInput &input, Track &track, ContainerInfo &info, std::string &error) {
    return read_mp4_track(input.file, track, error, &info);
}

// A reader that goes through the stream once, gathering its access units.
template <bool (*READ)(StreamBuffer &, Track &, ContainerInfo &, std::string &)>
bool read_stream(ReaderInput &input, Track &track, ContainerInfo &info, std::string &error) {
    return READ(input.stream, track, info, error) && check_track_coverage(track, error);
}

// In the order they are probed. The raw streams the decoder reads itself have a name
// and words but no probe.
const ContainerReader READERS[] = {
    {"mp4", "MP4", looks_like_mp4, read_mp4, true, true},
    {"mpegts", "MPEG transport stream", looks_like_mpegts, read_stream<open_mpegts_stream>, false, false},
    {"loas", "LOAS/LATM", looks_like_loas, read_stream<open_loas_stream>, false, false},
    {"matroska", "Matroska", looks_like_matroska, read_stream<open_matroska_stream>, false, false},
    {"flv", "FLV", looks_like_flv, read_stream<open_flv_stream>, false, false},
    {"adts", "ADTS", nullptr, nullptr, false, false},
    {"adif", "ADIF", nullptr, nullptr, false, false},
};

}  // namespace

const ContainerReader *find_reader(const uint8_t *head, size_t n, bool before_tags) {
    for (const ContainerReader &r : READERS)
        if (r.probe != nullptr && r.before_tags == before_tags && r.probe(head, n)) return &r;
    return nullptr;
}

const char *container_words(const std::string &name) {
    for (const ContainerReader &r : READERS)
        if (name == r.name) return r.words;
    return "unknown";
}

}  // namespace vedover::host
