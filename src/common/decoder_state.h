// SPDX-License-Identifier: BSD-2-Clause
// The records of the decoder and the per-stream context, DecoderState. Every stage reads and
// writes its part of a context through these plain records; nothing mutable lives elsewhere
// but the pool of contexts (api/handle.cpp).
#pragma once

#include <cstdint>
#include <cstring>

#include "common/cpu.h"
#include "common/ps_state.h"
#include "common/sbr_state.h"

namespace vedover {

// Channels a context holds: the build option VEDOVER_MAX_CHANNELS, 2 to 8. A two-channel
// stream decodes the same in every build; a build of 2 has the footprint of a stereo decoder.
#ifndef VEDOVER_MAX_CHANNELS
#define VEDOVER_MAX_CHANNELS 8
#endif
inline constexpr int MAX_CHANNELS = VEDOVER_MAX_CHANNELS;
static_assert(MAX_CHANNELS >= 2 && MAX_CHANNELS <= 8, "VEDOVER_MAX_CHANNELS must be 2 to 8");
// Channels of a stream opened the two-channel way (DECODER_OPEN), whose layout rules are
// the front-only ones of a stereo decoder.
inline constexpr int STEREO_CHANNELS = 2;
inline constexpr int FRAME_LENGTH = 1024;
inline constexpr int MAX_BANDS = 128;      // groups x bands of one block
inline constexpr int MAX_SECTIONS = 130;   // (bands x groups) + 1, with slack
inline constexpr int ERROR_TEXT_SIZE = 128;

// What every internal reader and stage returns: the entry point's own 0 and 1. A failing
// reader has recorded its message (in the frame's error record, or in the host's buffer).
enum Status : int32_t { STATUS_OK = 0, STATUS_FAILED = 1 };

enum ElementId : int32_t {
    ID_SCE = 0, ID_CPE = 1, ID_CCE = 2, ID_LFE = 3,
    ID_DSE = 4, ID_PCE = 5, ID_FIL = 6, ID_END = 7
};

// Extension payload types of a fill element that carry SBR data.
enum ExtensionType : uint32_t { EXT_SBR_DATA = 13, EXT_SBR_DATA_CRC = 14 };

enum WindowSequence : uint8_t {
    ONLY_LONG_SEQUENCE = 0,
    LONG_START_SEQUENCE = 1,
    EIGHT_SHORT_SEQUENCE = 2,
    LONG_STOP_SEQUENCE = 3
};

enum CodebookNumber : int32_t {
    ZERO_HCB = 0, ESC_HCB = 11, RESERVED_HCB = 12,
    NOISE_HCB = 13, INTENSITY_HCB2 = 14, INTENSITY_HCB = 15
};

enum Profile : int32_t { PROFILE_MAIN = 0, PROFILE_LC = 1, PROFILE_SSR = 2, PROFILE_LTP = 3 };

// ---- bit reader and the frame's error record -------------------------------------------
// What a failing reader deep in the decoder leaves for its caller: the message, and whether
// the failure is fatal for the frame (the element loop stops at the next element).
struct ErrorState {
    char text[ERROR_TEXT_SIZE];
    int32_t abort;
    int32_t reason;  // VEDOVER_FAIL_* of what the reader found, 0 when it named none
};

// The class (FAILURE_*) and code (VEDOVER_FAIL_*) of a failed call, as the host sees them.
struct Failure {
    int32_t failure_class;
    int32_t code;
};

struct BitReader {
    const uint8_t *buffer;
    int32_t byte_position;  // bytes fetched so far = index of the next byte to fetch
    int32_t buffer_size;
    int32_t bits_left;      // fetched bits not yet read: the lowest bits of cache
    uint32_t cache;
    ErrorState error;
};

// ---- stream headers ---------------------------------------------------------------------
struct AdtsHeader {
    int32_t syncword;
    int32_t id;
    int32_t layer;
    int32_t protection_absent;
    int32_t profile;
    int32_t sampling_frequency_index;
    int32_t private_bit;
    int32_t channel_configuration;
    int32_t original_copy;
    int32_t home;
    int32_t ident_bit;
    int32_t ident_start;
    int32_t aac_frame_length;
    int32_t adts_buffer_fullness;
    int32_t number_of_raw_data_blocks_in_frame;
    int32_t crc_check;
    int32_t frame_start;  // bytes of the chunk before the syncword; -1: the chunk has none
};

struct AdifHeader {
    char adif_id[5];
    int32_t ident_present;
    char ident[10];
    int32_t original_copy;
    int32_t home;
    int32_t bitstream_type;  // 0 constant rate, 1 variable rate
    int32_t bitrate;
};

// ---- program configuration and channel map ------------------------------------------------
struct ElementList {
    int32_t count;        // 0..15
    int32_t is_cpe[16];   // coupling list: cc_element_is_ind_sw
    int32_t tag[16];
};

struct ProgramConfig {
    int32_t profile;
    int32_t sample_rate_index;
    ElementList front, side, back, lfe, assoc_data, coupling;
    int32_t mono_mixdown_present, mono_mixdown_element_number;
    int32_t stereo_mixdown_present, stereo_mixdown_element_number;
    int32_t matrix_mixdown_idx_present, matrix_mixdown_idx, pseudo_surround_enable;
    char comment[256];    // up to 255 bytes and a terminating zero
    int32_t channel_count;
};

struct ChannelInfo {
    int32_t in_use;
    int32_t element_tag;     // a multichannel layout's channel configuration: -1, any tag
    int32_t in_pair;
    int32_t first_of_pair;
    int32_t partner;
    int32_t speaker;         // multichannel layouts: the Speaker (bitstream/speakers.h)
};

// Which element decodes into which channel slot. A stream opened the two-channel way
// places the elements of each frame in turn, as front channels; a multichannel layout
// (`multichannel` 1) is fixed for the stream, from its channel configuration or program
// configuration, and `in_use` says which slots the current frame has filled.
struct ChannelMap {
    int32_t channel_count;
    ChannelInfo channels[MAX_CHANNELS];
    int32_t no_pce;
    int32_t multichannel;
    uint32_t speaker_mask;   // multichannel layouts: the speakers of the slots
};

// A channel's place in the map as the consistency check saves it from the first frame.
struct SavedChannel {
    int32_t in_use, in_pair, first_of_pair, partner;
};

// ---- band and window layout -------------------------------------------------------------
struct SampleRateRecord {
    int32_t rate;
    int32_t long_band_count;
    const int16_t *long_band_ends;
    int32_t short_band_count;
    const int16_t *short_band_ends;
};

struct WindowInfo {
    int32_t is_long;
    int32_t num_windows;
    int32_t frame_length;
    int32_t window_length[8];
    int32_t window_bands[8];
    int32_t section_bits[8];
    const int16_t *band_end[8];
    int16_t short_band_width[16];
    int16_t block_band_end[200];
    int32_t num_groups;
    int16_t group_length[8];
};

// ---- Huffman codebooks ------------------------------------------------------------------
struct CodewordEntry {
    uint32_t index;
    int32_t length;
    uint32_t codeword;
};

struct Codebook {
    int32_t num_entries;
    int32_t dimension;
    int32_t lav;
    int32_t modulus;
    int32_t offset;
    int32_t is_signed;
    const CodewordEntry *codewords;
};

// ---- side information -------------------------------------------------------------------
struct Section {
    uint8_t sect_cb;
    uint8_t sect_end;  // exclusive, counted over the block with group stride
};

struct PulseInfo {
    int32_t present;
    int32_t number_pulse;
    int32_t pulse_start_sfb;
    int32_t pulse_offset[4];
    int32_t pulse_amp[4];
};

struct TnsFilter {
    int32_t start_band;
    int32_t end_band;     // exclusive
    int32_t order;
    int32_t direction;
    int32_t coef_compress;
    int16_t coef[32];     // raw codes of coef_res - coef_compress bits
};

struct TnsWindow {
    int32_t n_filt;
    int32_t coef_res;     // 3 or 4
    TnsFilter filters[3];
};

struct TnsInfo {
    int32_t num_windows;
    TnsWindow windows[8];
};

// ---- the stream -------------------------------------------------------------------------
// The windows of a block in groups, as ics_info gives them: built once while ics_info is read
// (a long block is one group of one window) and whole by construction, so that sections, scale
// factors, M/S, intensity and the spectral data all walk the same groups.
struct WindowGroups {
    uint8_t num_windows;      // 1 or 8
    uint8_t num_groups;       // 1 .. num_windows
    uint8_t first_window[8];  // of each group
    uint8_t group_length[8];  // windows of each group, adding up to num_windows
};

// Window g + 1 of the groups' end: the window after the last one of group g.
inline int32_t group_end(const WindowGroups &groups, int32_t g) {
    return groups.first_window[g] + groups.group_length[g];
}

// What ics_info and the M/S mask read. One record per channel stream, and one for both
// channels of a pair with a common window.
struct IcsInfo {
    uint8_t window_sequence;
    uint8_t window_shape;
    uint8_t max_sfb;
    uint8_t ms_mask_present;
    WindowGroups groups;
    uint8_t ms_used[MAX_BANDS];
};

// The stream's configuration: set by open, renewed by each ADTS header and by a program
// configuration.
struct StreamConfig {
    int32_t is_adts;
    int32_t output_channels;
    int32_t profile;
    int32_t sample_rate_index;  // 0..15; 16: a rate outside the table
    int32_t multichannel_open;  // opened with DECODER_OPEN_MULTICHANNEL
    uint32_t channel_mask;      // speakers of the output channels, which follow in mask order
    CpuPath cpu_path;           // the kernels' path, chosen at open (0: the portable one)
    int32_t sample_rate;        // of the core, as open reports it
    int32_t accept_sbr;         // the host takes SBR at the full rate (VEDOVER_ACCEPT_SBR)
    int32_t accept_ps_stereo;   // the host takes two channels from a mono core (VEDOVER_ACCEPT_PS_STEREO)
    int32_t format;             // STREAM_ADIF, STREAM_ADTS or STREAM_ESDS (access units)
    int32_t sbr_signalled;      // the configuration says SBR (object type 5 or 29, or its sync extension)
    int32_t sbr_absent;         // its sync extension says no SBR (sbrPresentFlag 0): SBR data is ignored
    int32_t ps_signalled;       // the configuration says parametric stereo (object type 29, or 0x548)
    int32_t ps_absent;          // its PS sync extension says no parametric stereo: PS data is ignored
    int32_t stereo_from_open;   // stereo from a mono core said by the configuration and taken by the host
};

// Noise substitution's generator state when a stream starts.
inline constexpr uint32_t NOISE_SEED = 0x13579BDFu;

// What one frame hands to the next, but the overlap. Small: a decode call keeps a copy of it
// (and of the configuration) and puts the copy back when the frame fails, so that a failed
// call leaves the stream as it was.
struct StreamHistory {
    int32_t frame_counter;                       // frames decoded since open
    int32_t sbr_payloads_seen;                   // SBR extension payloads skipped since open
    int32_t ps_payloads_seen;                    // SBR payloads of a mono element with PS extended data
    int32_t selected_pce_tag;                    // program in use; negative: none yet
    SavedChannel saved_channels[MAX_CHANNELS];   // layout of the first frame
    ChannelMap channel_map;                      // kept while a program configuration fixes it
    uint8_t previous_shape[MAX_CHANNELS];        // window shape of each channel's last frame
    uint32_t noise_state;                        // random generator of noise substitution
};

// One channel's side information in the current frame.
struct ChannelFrame {
    IcsInfo own;          // the channel's own ics_info, or its pair's common one (first channel)
    const IcsInfo *ics;   // the record this channel decodes with: own, or its partner's
    uint8_t band_codebook[MAX_BANDS];
    int16_t scale_factors[MAX_BANDS];
    PulseInfo pulse;
    TnsInfo tns;
    uint32_t noise_seeds[MAX_BANDS];  // generator state before each noise band, per window and band
};

// The frame being decoded.
struct FrameData {
    BitReader reader;     // with the frame's error record
    int32_t sbr_payloads; // SBR extension payloads among the frame's fill elements
    AdtsHeader adts_header;
    ProgramConfig pce;
    ChannelFrame channels[MAX_CHANNELS];
    // each channel's coefficients, then (in place) its time samples
    int32_t spectrum[MAX_CHANNELS][FRAME_LENGTH];
    // spectral band replication of the frame, for a host that takes it
    int32_t sbr_element_slot;  // first channel of the last SCE or CPE read; -1 none (or an LFE)
    uint8_t sbr_read[MAX_CHANNELS];  // an SBR payload was read for the element of this first channel
    SbrElementFrame sbr[MAX_CHANNELS];
    int32_t sbr_output[MAX_CHANNELS][SBR_OUTPUT_LENGTH];
};

// Spectral band replication of a stream that a host takes at the full rate. Large, so kept
// out of StreamHistory: written only once a frame's core has decoded, so a failed call
// leaves it as it was.
struct SbrStream {
    int32_t active;            // output at twice the core rate, 2048 samples per channel
    int32_t frames_concealed;  // frames whose SBR data was damaged or missing
    SbrElementHistory element[MAX_CHANNELS];  // by the element's first channel
    SbrChannelState channel[MAX_CHANNELS];
};

// One stream: everything the decoder changes while it decodes, grouped by how long it lives.
struct DecoderState {
    StreamConfig config;
    StreamHistory history;
    // the second half of each channel's last block, history too; only the filterbank of a
    // frame that has been read whole writes it, so a failed call never touches it
    int32_t overlap[MAX_CHANNELS][FRAME_LENGTH];
    FrameData frame;
    SbrStream sbr;
    PsStream ps;           // parametric stereo, for a host that takes stereo from a mono core
    Failure last_failure;  // of the last failed decode since open
};

// A context as a new stream starts it: nothing decoded, no program selected, no error, each
// channel with its own ics_info.
inline void reset_decoder_state(DecoderState &state) {
    std::memset(&state, 0, sizeof state);
    state.history.selected_pce_tag = -1;
    state.history.noise_state = NOISE_SEED;
    for (ChannelFrame &channel : state.frame.channels) channel.ics = &channel.own;
}

}  // namespace vedover
