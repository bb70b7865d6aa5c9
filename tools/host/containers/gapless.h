// Gapless playback of MP4 audio: which decoded samples the track's edit list keeps.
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
// media samples); a zero segment_duration keeps the rest of the media. Everything when
// the track has no edit.
TrimWindow edit_window(const Track &track);

// The part of one decoded frame that lies inside the window.
struct FrameSlice {
    uint32_t skip = 0;  // samples per channel to drop at the frame's start
    uint32_t keep = 0;  // samples per channel to write after them
};
FrameSlice slice_frame(const TrimWindow &window, uint64_t frame_first_sample, uint32_t frame_samples);

}  // namespace vedover::host
