// SPDX-License-Identifier: BSD-2-Clause
// Parametric stereo: the parameters one frame's payload gives (delta decoded, still indices),
// what parsing carries from frame to frame, and the state of the stereo synthesis (hybrid
// filterbank history, decorrelator delay lines, transient detector, last mixing matrices).
// Read by sbr/ps_payload.cpp, used by sbr/ps_stereo.cpp, kept per stream in the DecoderState.
#pragma once

#include <cstdint>

#include "common/pseudo_float.h"

namespace vedover {

inline constexpr int PS_MAX_ENVELOPES = 5;     // 4 coded, and one more a VAR frame may need
inline constexpr int PS_MAX_PAR = 34;          // parameter bands
inline constexpr int PS_MAX_PHASE_PAR = 17;    // parameter bands with phase (IPD/OPD)
inline constexpr int PS_SLOTS = 32;            // QMF slots per frame
inline constexpr int PS_QMF_BANDS = 64;
inline constexpr int PS_MAX_BANDS = 91;        // hybrid bands and QMF bands above them (34 config)
inline constexpr int PS_HYBRID_TAPS = 13;
inline constexpr int PS_HYBRID_DELAY = 6;      // slots the hybrid filters look back and ahead
inline constexpr int PS_HYBRID_QMF = 5;        // QMF bands the hybrid filters may split
inline constexpr int PS_DELAY_LENGTH = 14;     // the longest plain delay of the decorrelator
inline constexpr int PS_LINKS = 3;             // all-pass links
inline constexpr int PS_LINK_LENGTH = 5;       // the longest link delay
inline constexpr int PS_ALLPASS_BANDS = 50;    // bands with all-pass links (34 config; 30 for 20)
inline constexpr int PS_MAX_SPLIT = 32;        // hybrid bands the split QMF bands give (34 config)
inline constexpr int PS_HYBRID_SPAN = PS_SLOTS + 2 * PS_HYBRID_DELAY;  // split slots a frame reads

// The part of ps_data a header sets; frames without a header reuse it.
struct PsHeader {
    uint8_t enable_iid, iid_mode;   // iid_mode 0..5: 10/20/34 bands, 3..5 on the fine grid
    uint8_t enable_icc, icc_mode;   // icc_mode 0..5: 10/20/34 bands, 3..5 mixing procedure B
    uint8_t enable_ext;
};

// One frame's parameters. Borders are QMF slots: envelope e covers the slots after
// border[e] - 1 up to border[e + 1] - 1 ... with border[e] the last slot of envelope e
// (ascending, the last one 31). Values are indices: iid on its grid (-7..7 or -15..15),
// icc 0..7, ipd and opd 0..7, each at the resolution the frame codes them in.
struct PsFrameData {
    uint8_t present;                // a payload was read whole
    uint8_t damaged;                // a payload was there but could not be used
    uint8_t held;                   // the frame coded no envelope: the last parameters hold
    PsHeader header;
    uint8_t enable_ipdopd;
    uint8_t num_env;
    uint8_t border[PS_MAX_ENVELOPES];
    int8_t iid[PS_MAX_ENVELOPES][PS_MAX_PAR];
    int8_t icc[PS_MAX_ENVELOPES][PS_MAX_PAR];
    int8_t ipd[PS_MAX_ENVELOPES][PS_MAX_PHASE_PAR];
    int8_t opd[PS_MAX_ENVELOPES][PS_MAX_PHASE_PAR];
};

// What the parser carries from frame to frame: the header, and the last envelope's values
// (the base of delta coding in time) with the band counts they were coded at.
struct PsHistory {
    uint8_t header_seen;
    PsHeader header;
    uint8_t iid_bands, icc_bands, phase_bands;
    int8_t iid[PS_MAX_PAR];
    int8_t icc[PS_MAX_PAR];
    int8_t ipd[PS_MAX_PHASE_PAR];
    int8_t opd[PS_MAX_PHASE_PAR];
};

// The stereo synthesis of one stream. Zeroed at open; ps_reset sets its starting values.
struct PsState {
    uint8_t started;                 // ps_reset has run
    uint8_t use34;                   // the configuration the history belongs to
    // the last PS_HYBRID_DELAY slots of the split QMF bands, oldest first
    int32_t input_history[PS_HYBRID_DELAY][PS_HYBRID_QMF][2];
    // decorrelator, per band: its plain delay's last inputs (as many as the band's delay) and
    // each link's last values (as many as the link's delay), oldest first
    int32_t delay[PS_MAX_BANDS][PS_DELAY_LENGTH][2];
    int32_t link[PS_ALLPASS_BANDS][PS_LINKS][PS_LINK_LENGTH][2];
    // transient detector per parameter band
    PFloat peak_decay[PS_MAX_PAR];
    PFloat smooth_energy[PS_MAX_PAR];
    PFloat smooth_peak_diff[PS_MAX_PAR];
    // mixing matrix (h11, h12, h21, h22) as (re, im) in Q30 at the end of the last frame
    int32_t h_last[PS_MAX_PAR][4][2];
    // phase indices of the last two envelopes per band, newest first
    int8_t ipd_hist[PS_MAX_PHASE_PAR][2];
    int8_t opd_hist[PS_MAX_PHASE_PAR][2];
};

// Parametric stereo of a stream whose host takes two channels from a mono core: the
// parser's history, the synthesis' state, the frame's mono QMF matrix (the left channel's
// once the synthesis has run) with the split bands' lookahead, and the right channel's
// matrix (large, so kept here rather than on the stack).
struct PsStream {
    int32_t active;            // the output is stereo: a frame has carried PS data
    int32_t frames_concealed;  // frames whose PS data was damaged
    PsHistory history;
    PsState state;
    int32_t mono[PS_SLOTS][PS_QMF_BANDS][2];
    int32_t lookahead[PS_HYBRID_DELAY][PS_QMF_BANDS][2];  // the next slots of the split bands
    int32_t right[PS_SLOTS][PS_QMF_BANDS][2];
};

}  // namespace vedover
