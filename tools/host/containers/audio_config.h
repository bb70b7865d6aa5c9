// SPDX-License-Identifier: BSD-2-Clause
// The AudioSpecificConfig as far as the host needs it: its first fields, making one for
// the containers that state the fields elsewhere (ADTS headers), and wrapping one into
// the esds box the decoder is opened on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/containers/container.h"

namespace vedover::host {

struct AudioConfig {
    int object_type = 0;
    int sampling_index = 0;
    int sample_rate = 0;
    int channel_configuration = 0;
};

// false when fewer bytes than the fields need.
bool parse_audio_config(const uint8_t *p, size_t n, AudioConfig &config);
// The two-byte config of an object type, sampling frequency index and channel configuration.
std::vector<uint8_t> make_audio_config(int object_type, int sampling_index, int channel_configuration);
// An esds box (from its type on) carrying `asc`, as an MP4 file would.
std::vector<uint8_t> esds_for_config(const std::vector<uint8_t> &asc);
// The track entry of an AAC track with this config.
AudioTrackInfo aac_track_info(const std::vector<uint8_t> &asc);

}  // namespace vedover::host
