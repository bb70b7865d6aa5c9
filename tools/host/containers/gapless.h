// SPDX-License-Identifier: BSD-2-Clause
// Gapless playback of MP4 audio: which decoded samples the track's edit list keeps, or
// where it has none, its iTunSMPB tag.
#pragma once

#include <cstdint>

#include "host/containers/track.h"

namespace vedover::host {

inline constexpr uint64_t UNLIMITED = UINT64_MAX;

// Per-channel sample range of the decoded stream to write: [first, first + count).
struct TrimWindow {
    uint64_t first = 0;
    uint64_t count = UNLIMITED;
};

// Converts a duration from one timescale to another, rounding to nearest (saturating).
uint64_t rescale(uint64_t value, uint32_t from_timescale, uint32_t to_timescale);
// The edit list's window: drop media_time priming samples, keep segment_duration (in
// media samples); a zero segment_duration keeps the rest of the media. Without an edit,
// the gapless tag's: drop its delay, keep its valid samples (where it gives none, all
// that its padding leaves of the track's frames). Everything when the track has neither.
TrimWindow edit_window(const Track &track);

// Samples per channel in the track's access units, of 1024 each.
inline uint64_t decoded_samples(const Track &track) { return track.samples.size() * uint64_t{1024}; }

// The window in another timescale (an edit list's media samples as samples of an output at
// another rate); unchanged when either is 0.
TrimWindow rescale_window(const TrimWindow &window, uint32_t from_timescale, uint32_t to_timescale);

// The part of one decoded frame that lies inside the window.
struct FrameSlice {
    uint32_t skip = 0;  // samples per channel to drop at the frame's start
    uint32_t keep = 0;  // samples per channel to write after them
};
FrameSlice slice_frame(const TrimWindow &window, uint64_t frame_first_sample, uint32_t frame_samples);

}  // namespace vedover::host
