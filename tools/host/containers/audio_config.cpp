// SPDX-License-Identifier: BSD-2-Clause
#include "host/containers/audio_config.h"

#include "host/containers/adts.h"
#include "host/containers/esds.h"
#include "host/input/bit_reader.h"

namespace vedover::host {

// Converts between AudioSpecificConfig bytes and the few fields the host uses. Parsing fills the
// fields as it goes and reports only at the end whether the bits sufficed, so the values count
// only on true. The track entry is built from such a parse, and the esds wrapper carries the
// config bytes unchanged.
bool parse_audio_config(const uint8_t *p, size_t n, AudioConfig &config) {
    BitReader b{p, n};
    config.object_type = static_cast<int>(b.get(5));
    // 31 is an escape: six more bits follow, so 31 then 10 means type 42.
    if (config.object_type == 31) config.object_type = 32 + static_cast<int>(b.get(6));
    config.sampling_index = static_cast<int>(b.get(4));
    config.sample_rate = config.sampling_index == 15 ? static_cast<int>(b.get(24)) : adts_sample_rate(config.sampling_index);
    config.channel_configuration = static_cast<int>(b.get(4));
    return b.ok;
}

std::vector<uint8_t> make_audio_config(int object_type, int sampling_index, int channel_configuration) {
    // Fields of 5, 4 and 4 bits sit above three zero bits: type 2, index 4, channels 2 give
    // 0x1210.
    const unsigned v = static_cast<unsigned>(object_type & 31) << 11 | static_cast<unsigned>(sampling_index & 15) << 7 |
                       static_cast<unsigned>(channel_configuration & 15) << 3;
    return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

std::vector<uint8_t> esds_for_config(const std::vector<uint8_t> &asc) {
    EsdsConfig config;
    config.es_id = 1;
    config.object_type_indication = 0x40;  // MPEG-4 audio
    config.stream_type_byte = 0x15;        // audio stream
    config.audio_specific_config = asc;
    return canonical_esds(config);
}

AudioTrackInfo aac_track_info(const std::vector<uint8_t> &asc) {
    AudioTrackInfo info{"aac", true, 0, 0};
    AudioConfig config;
    if (parse_audio_config(asc.data(), asc.size(), config)) {
        info.sample_rate = config.sample_rate;
        // Configuration 7 stands for eight channels; the other values pass through as the count.
        info.channels = config.channel_configuration == 7 ? 8 : config.channel_configuration;
    }
    return info;
}

}  // namespace vedover::host
