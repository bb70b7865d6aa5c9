/*
 * Walks an FLV file tag by tag and gathers its AAC access units into a track. Audio tags are read
 * into memory, while the rest are skipped. The sequence header must come before the frames, since
 * it supplies the track's configuration. Truncation and inconsistent tags do not stop a usable
 * track from being returned; they are noted as damage.
 */
#include "host/flv.h"

#include <vector>

#include "host/access_units.h"
#include "host/audio_config.h"
#include "host/bytes.h"

namespace vedover::host {

namespace {

constexpr size_t FILE_HEADER_SIZE = 9;
constexpr size_t TAG_HEADER_SIZE = 11;
constexpr size_t PREVIOUS_TAG_SIZE = 4;
constexpr uint8_t AUDIO_TAG = 8;
constexpr uint8_t VIDEO_TAG = 9;
constexpr uint8_t SCRIPT_TAG = 18;
constexpr int AAC_FORMAT = 10;

const char *sound_format_name(int format) {
    switch (format) {
    case 2:
    case 14: return "mp3";
    case AAC_FORMAT: return "aac";
    case 11: return "speex";
    case 0:
    case 3: return "pcm";
    default: return "flv audio";
    }
}

}  // namespace

bool looks_like_flv(const uint8_t *p, size_t n) {
    return n >= FILE_HEADER_SIZE && p[0] == 'F' && p[1] == 'L' && p[2] == 'V' && p[3] == 1 && be32(p + 5) >= FILE_HEADER_SIZE;
}

bool read_flv(StreamBuffer &stream, Mp4Track &track, ContainerInfo &info, std::string &error) {
    info.name = "flv";
    const size_t n = fill_stream_buffer(stream, FILE_HEADER_SIZE);
    if (!looks_like_flv(window_data(stream), n)) {
        error = "damaged FLV header";
        return false;
    }
    // The header states its own length, and a previous-tag size field follows it before the first
    // tag. The sum is made in 64 bits so that a huge stated length cannot wrap.
    skip_stream_bytes(stream, be32(window_data(stream) + 5) + uint64_t{PREVIOUS_TAG_SIZE});
    bool have_config = false, cut = false;
    uint64_t early_frames = 0, odd_tags = 0;
    std::vector<uint8_t> tag;
    for (;;) {
        const size_t got = fill_stream_buffer(stream, TAG_HEADER_SIZE);
        // Ending exactly between two tags is the normal end; a partial tag header counts as a cut.
        if (got == 0) break;
        if (got < TAG_HEADER_SIZE) {
            cut = true;
            break;
        }
        // The pointer refers to the stream's window, so the header fields are taken out before the
        // stream moves on.
        const uint8_t *h = window_data(stream);
        const uint8_t type = h[0] & 0x1F;
        const bool encrypted = (h[0] & 0x20) != 0;
        const uint32_t size = be24(h + 1);
        skip_stream_bytes(stream, TAG_HEADER_SIZE);
        if (type != AUDIO_TAG && type != VIDEO_TAG && type != SCRIPT_TAG) ++odd_tags;
        const bool audio = type == AUDIO_TAG && !encrypted && size != 0;
        if (!audio ? skip_stream_bytes(stream, size) != size : !read_stream_exact(stream, size, tag)) {
            cut = true;
            break;
        }
        // each tag is followed by its own size: a mismatch shows a damaged tag header
        std::vector<uint8_t> previous;
        if (!read_stream_exact(stream, PREVIOUS_TAG_SIZE, previous)) {
            cut = true;
            // An audio tag's body is already complete here, so it is still used although the file
            // ends in the size field after it.
            if (!audio) break;
        } else if (be32(previous.data()) != size + TAG_HEADER_SIZE) {
            // The stored size covers the tag header too: a body of 200 bytes must be followed by
            // 211.
            ++odd_tags;
        }
        if (!audio) continue;
        const int format = tag[0] >> 4;
        // The first audio tag fills in the track entry whatever its codec, so that the error below
        // can name a codec other than AAC.
        if (info.tracks.empty()) {
            info.tracks.push_back(AudioTrackInfo{sound_format_name(format), format == AAC_FORMAT, 0, 0});
            info.chosen_track = 0;
        }
        // A tag of one byte has no packet type to read, so it is dropped like another codec's.
        if (format != AAC_FORMAT || tag.size() < 2) {  // another codec once AAC has begun: damage
            odd_tags += have_config ? 1 : 0;
            continue;
        }
        if (tag[1] == 0) {  // sequence header: the AudioSpecificConfig
            const std::vector<uint8_t> asc(tag.begin() + 2, tag.end());
            if (!have_config) set_track_config(track, asc);
            else if (esds_for_config(asc) != track.esds_box) ++odd_tags;  // another stream from here: not followed
            have_config = true;
        } else if (have_config) {
            // The two leading bytes, format and packet type, are not part of the access unit.
            add_unit(track, tag.data() + 2, tag.size() - 2);
        } else {
            ++early_frames;
        }
    }
    // Checked first, because a read error also looks like a file that ends early.
    if (!stream.error.empty()) {
        error = "read error: " + stream.error;
        return false;
    }
    if (!have_config) {
        error = info.tracks.empty() || info.tracks[0].is_aac ? "no AAC sequence header in the FLV file"
                                                             : "the FLV file's audio is " + info.tracks[0].codec + ", not AAC";
        return false;
    }
    if (cut) track.damage.push_back("the FLV file ends inside a tag");
    if (odd_tags > 0) track.damage.push_back(std::to_string(odd_tags) + " damaged tag headers");
    if (early_frames > 0)
        track.damage.push_back(std::to_string(early_frames) + " AAC frames before the sequence header were skipped");
    finish_unit_track(track);
    return true;
}

}  // namespace vedover::host
