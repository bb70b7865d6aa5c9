// SPDX-License-Identifier: BSD-2-Clause
// MPEG-4 elementary stream descriptors of an esds box, and the one layout the decoder
// library reads: one-byte sizes, an ES_Descriptor without optional fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/input/bytes.h"

namespace vedover::host {

// What the decoder needs from the descriptors, as the file states it.
struct EsdsConfig {
    uint16_t es_id = 0;
    uint8_t object_type_indication = 0;
    uint8_t stream_type_byte = 0;  // streamType, upStream and the reserved bit
    uint32_t buffer_size_db = 0;   // 24 bits
    uint32_t max_bitrate = 0;
    uint32_t avg_bitrate = 0;
    std::vector<uint8_t> audio_specific_config;
};

// What the AudioSpecificConfig says about the coding, read before the decoder sees it.
struct AudioCoding {
    int object_type = 0;        // audioObjectType, escape resolved
    int core_object_type = 0;   // the AAC core's: the same, or the one an SBR/PS type names
    bool sbr = false;           // HE-AAC: object type 5 or 29, or the 0x2b7 sync extension
    bool ps = false;            // object type 29 (parametric stereo)
    bool sbr_denied = false;    // the 0x2b7 sync extension says there is no SBR (sbrPresentFlag 0)
};

// Reads the start of an AudioSpecificConfig. false with `error` when the object type is
// not one the decoder takes: its AAC core must be AAC Main, LC, SSR or LTP (1 to 4). An
// HE-AAC config with an explicit object type 5 or 29 is rewritten to the config of its
// AAC-LC core, which is what the decoder decodes.
bool check_audio_coding(std::vector<uint8_t> &audio_specific_config, AudioCoding &audio, std::string &error);
// "USAC, xHE-AAC" for 42, and so on; "" for a type without a name here.
const char *audio_object_type_name(int object_type);

// Parses an esds box from its type on ("esds", version and flags, ES_Descriptor).
// Descriptor sizes of one to four bytes and the ES_Descriptor's optional fields are read
// as the standard defines them.
bool parse_esds(ByteView esds_box, EsdsConfig &config, std::string &error);
// The esds box from its type on, in the layout the library reads: ES_Descriptor (flags 0)
// with DecoderConfigDescriptor, DecoderSpecificInfo and an SLConfigDescriptor; every size
// in one byte (four bytes 0x80 0x80 0x80 nn... only for a size above 127).
std::vector<uint8_t> canonical_esds(const EsdsConfig &config);

}  // namespace vedover::host
