// SPDX-License-Identifier: BSD-2-Clause
// The records of spectral band replication (HE-AAC): what the SBR payload of a fill element
// gives for one element's channels in one frame, the band tables its header derives, and
// what the replication of the high band carries from frame to frame. Read by
// sbr/sbr_payload.cpp, used by sbr/sbr_channel.cpp, kept per stream in the DecoderState.
#pragma once

#include <cstdint>

#include "common/pseudo_float.h"

namespace vedover {

inline constexpr int SBR_QMF_BANDS = 64;          // synthesis bands; analysis has 32
inline constexpr int SBR_TIME_SLOTS = 16;         // per 1024-sample core frame
inline constexpr int SBR_SLOTS = 32;              // QMF slots per frame (2 per time slot)
inline constexpr int SBR_MAX_ENVELOPES = 5;
inline constexpr int SBR_MAX_NOISE_ENVELOPES = 2;
inline constexpr int SBR_MAX_NOISE_BANDS = 5;
inline constexpr int SBR_MAX_PATCHES = 6;
inline constexpr int SBR_OUTPUT_LENGTH = 2048;    // samples per channel per frame at the full rate

enum SbrFrameClass : uint8_t { SBR_FIXFIX = 0, SBR_FIXVAR = 1, SBR_VARFIX = 2, SBR_VARVAR = 3 };

// sbr_header, with the defaults of its two optional parts filled in where they are absent.
struct SbrHeader {
    uint8_t amp_res;
    uint8_t start_freq, stop_freq, xover_band;
    uint8_t freq_scale, alter_scale, noise_bands;                         // header_extra_1
    uint8_t limiter_bands, limiter_gains, interpol_freq, smoothing_mode;  // header_extra_2
};

// The band tables a header derives (all in QMF band numbers), and the patches of the HF
// generator; rebuilt whenever a header changes a field they depend on.
struct SbrBandTables {
    uint8_t valid;             // 0: the header gave no usable tables; the high band is left out
    uint8_t k0, k2, kx, m;     // m = k2 - kx, the bands the high band covers
    uint8_t n_master, n_high, n_low, n_noise, n_limiter;
    uint8_t f_master[SBR_QMF_BANDS + 1];
    uint8_t f_high[SBR_QMF_BANDS + 1];
    uint8_t f_low[SBR_QMF_BANDS + 1];
    uint8_t f_noise[SBR_MAX_NOISE_BANDS + 1];
    uint8_t f_limiter[SBR_QMF_BANDS + 1];
    uint8_t num_patches;
    uint8_t patch_subbands[SBR_MAX_PATCHES];
    uint8_t patch_start[SBR_MAX_PATCHES];
};

// sbr_grid of one channel: borders in time slots, absolute within the frame.
struct SbrGrid {
    uint8_t frame_class;                                  // SbrFrameClass
    uint8_t num_envelopes, num_noise_envelopes;           // L_E, L_Q
    uint8_t borders[SBR_MAX_ENVELOPES + 1];               // t_E
    uint8_t noise_borders[SBR_MAX_NOISE_ENVELOPES + 1];   // t_Q
    uint8_t freq_res[SBR_MAX_ENVELOPES];                  // 1: the high table, 0: the low one
    int8_t transient_envelope;                            // l_A, -1 for none
};

// One channel's SBR data of one frame after delta decoding, still in the quantised domain:
// envelope values in steps of amp_res (1.5 dB or 3 dB; for the second channel of a coupled
// pair, balance values), noise floor values likewise. Dequantisation and coupling are the
// replication's own (sbr/sbr_channel.cpp).
struct SbrChannelData {
    SbrGrid grid;
    uint8_t reset;                                        // 1: the first frame after the band tables changed
    uint8_t amp_res;                                      // as this frame codes its envelopes
    uint8_t invf_mode[SBR_MAX_NOISE_BANDS];
    uint8_t add_harmonic_flag;
    uint8_t add_harmonic[SBR_QMF_BANDS];                  // per band of the high table
    int16_t envelope[SBR_MAX_ENVELOPES][SBR_QMF_BANDS];
    int16_t noise[SBR_MAX_NOISE_ENVELOPES][SBR_MAX_NOISE_BANDS];
};

// One element's SBR payload of one frame.
struct SbrElementData {
    uint8_t present;           // a payload for this element was read whole and checked
    uint8_t damaged;           // a payload was there but could not be used (CRC, value, length)
    uint8_t coupling;          // bs_coupling of a pair
    uint8_t channels;          // 1 or 2
    int32_t unread_bits;       // bits of a payload read whole left after its last field (its fill)
    // bits [extended_begin, extended_end) of the chunk: the payload's extended data after its
    // size field (parametric stereo among it); empty when it has none
    int64_t extended_begin, extended_end;
    SbrChannelData channel[2];
};

// What the parse of one element keeps from frame to frame: its header and the tables it
// derives, and each channel's last envelope and noise floor (for delta coding in time) with
// the resolution of that envelope.
struct SbrElementHistory {
    uint8_t header_seen;       // a header has been read: payloads can be decoded
    SbrHeader header;
    SbrBandTables tables;
    uint8_t last_freq_res[2];
    int16_t last_envelope[2][SBR_QMF_BANDS];
    int16_t last_noise[2][SBR_MAX_NOISE_BANDS];
};

// One element's SBR in the frame being decoded: the payload's data, and what the element's
// history becomes when the frame decodes.
struct SbrElementFrame {
    SbrElementData data;
    SbrElementHistory next;
};

// ---- the replication's own state, carried from frame to frame for one channel -------------
// (analysis and synthesis filterbank history, the low band's last slots for the HF generator,
// chirp factors, smoothing history, noise and sinusoid indices, the previous frame's data for
// concealment). Owned by sbr/sbr_channel.cpp; zeroed when a stream opens or its SBR resets.
inline constexpr int SBR_ANALYSIS_BANDS = 32;
inline constexpr int SBR_ANALYSIS_HISTORY = 320;  // core samples the analysis window spans
inline constexpr int SBR_SYNTHESIS_HISTORY = 1280;   // values the synthesis window spans
inline constexpr int SBR_HF_GEN_DELAY = 8;        // slots of the previous frame the low band keeps
inline constexpr int SBR_HF_ADJ_DELAY = 2;        // slots between generation and output
inline constexpr int SBR_LOW_SLOTS = SBR_SLOTS + SBR_HF_GEN_DELAY;  // 40
inline constexpr int SBR_HIGH_SLOTS = 40;         // covers a last border of 19 time slots + delay
inline constexpr int SBR_SMOOTH_HISTORY = 4;      // slots of gains the smoothing filter looks back

struct SbrChannelState {
    int32_t analysis_x[SBR_ANALYSIS_HISTORY];     // core samples, newest first
    // the synthesis bank's values (as synthesis_transform gives them, sbr/sbr_kernels.h),
    // newest first between frames, a ring within one (sbr/sbr_qmf.h)
    int32_t synthesis_v[SBR_SYNTHESIS_HISTORY];
    // X_low: slot 0..7 the previous frame's last slots, 8..39 this frame's; (re, im)
    int32_t x_low[SBR_LOW_SLOTS][SBR_ANALYSIS_BANDS][2];
    // The high band: generated (X_high), then adjusted in place (Y); slot s is the frame's QMF
    // slot s - SBR_HF_ADJ_DELAY. Slots past 32 carry into the next frame.
    int32_t y[SBR_HIGH_SLOTS][SBR_QMF_BANDS][2];
    // gains and noise levels of the last SBR_SMOOTH_HISTORY slots, per band above kx, oldest first
    PFloat gain_history[SBR_SMOOTH_HISTORY][SBR_QMF_BANDS];
    PFloat noise_history[SBR_SMOOTH_HISTORY][SBR_QMF_BANDS];
    int32_t bw[SBR_MAX_NOISE_BANDS];              // chirp factors of the last frame, Q31
    uint8_t invf_mode[SBR_MAX_NOISE_BANDS];       // the last frame's inverse-filtering levels
    uint8_t sine_mapped[SBR_QMF_BANDS];           // sinusoids of the last envelope, per band - kx
    int32_t noise_index;                          // f_IndexNoise, 0..511
    int32_t sine_index;                           // f_IndexSine, 0..3
    uint8_t started;                              // a frame has been replicated since the reset
    uint8_t history_valid;                        // the smoothing history holds real gains
    uint8_t last_transient;                       // the last frame's l_A was its last envelope
    uint8_t last_border;                          // the last frame's t_E(L_E), in time slots
    uint8_t kx, m;                                // the tables the history belongs to
    uint8_t have_data;                            // last_data holds a frame's data
    uint8_t last_data_coupled;                    // last_data came with a coupled pair
    uint8_t concealed_run;                        // frames concealed in a row since the last good data
    SbrChannelData last_data;                     // for concealment
    SbrChannelData last_pair;
    // work of the frame, kept here rather than on the stack: the data a concealed frame uses
    // (this channel's and its coupled partner's), the dequantised envelopes and noise floors
    SbrChannelData concealed, concealed_pair;
    PFloat energy[SBR_MAX_ENVELOPES][SBR_QMF_BANDS];
    PFloat noise[SBR_MAX_NOISE_ENVELOPES][SBR_MAX_NOISE_BANDS];
};

}  // namespace vedover
