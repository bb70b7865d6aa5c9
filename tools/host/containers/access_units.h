// SPDX-License-Identifier: BSD-2-Clause
// Tracks whose access units a reader gathers in memory (MPEG-TS, LOAS, Matroska, FLV),
// and the cutting of an elementary stream of ADTS frames into access units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/containers/adts.h"
#include "host/containers/track.h"

namespace vedover::host {

// An elementary stream as a container delivers it, held from `base` on (the bytes before
// are cut into units already): its bytes, and the positions where data was lost between
// them (continuity errors), in increasing order. Positions count from the stream's start.
struct StreamGap {
    uint64_t at = 0;          // where the lost data was
    uint64_t lost_bytes = 0;  // how much, as far as the container can tell
};

// A presentation time the container gives for the unit that starts at or after `at`.
struct StreamTime {
    uint64_t at = 0;
    uint64_t ticks = 0;  // 90 kHz
};

struct ElementaryStream {
    std::vector<uint8_t> bytes;
    uint64_t base = 0;    // stream position of bytes[0]
    bool ended = false;   // no more bytes follow
    std::vector<StreamGap> gaps;
    std::vector<StreamTime> times;  // in increasing order of `at`; may be empty
};

inline uint64_t stream_end(const ElementaryStream &es) { return es.base + es.bytes.size(); }
inline const uint8_t *stream_at(const ElementaryStream &es, uint64_t at) {
    return es.bytes.data() + static_cast<size_t>(at - es.base);
}
// Drops the bytes before `at`, and the gaps and times before the indices `gap` and
// `time`, which are moved to count from what is kept.
void drop_stream_before(ElementaryStream &es, uint64_t at, size_t &gap, size_t &time);

// The damage of a stream cut into units: where the unit that a gap cut began, and what
// was lost there. Units are counted lost when the stream is found again.
struct PendingLoss {
    bool active = false;
    bool realign = false;  // a loss was counted: the next stream time corrects the count
    size_t time = 0;       // index of the next stream time
    bool have_origin = false;
    uint64_t origin = 0;   // ticks of the first stream time
    uint64_t origin_unit = 0;  // and the unit it belongs to
    uint64_t from = 0;
    uint64_t lost_bytes = 0;
    uint64_t unit_bytes = 0;  // of the units read so far, for the average size
    uint64_t units = 0;
    // the stream times against the units: the last time, and what did not follow
    uint64_t last_ticks = 0;
    bool dropping = false;        // the units up to the next stream time repeat earlier ones
    uint64_t repeated_times = 0;  // stream times (PES) that repeat or go back: their units dropped
    uint64_t repeated_units = 0;
    uint64_t time_gaps = 0;       // stream times that jump ahead: the frames between are lost
    uint64_t gap_units = 0;
    uint64_t filled = 0;          // lost units added for jumps and counted losses
    std::vector<std::string> discontinuities;
};

// A gap cut the unit that began at `from`.
void begin_loss(PendingLoss &loss, uint64_t from, const StreamGap &gap);
// Steps `gap` past the gaps at or before `at`; those that lost data begin a loss
// (when `counting`: once the stream's first unit is known).
void pass_gaps(PendingLoss &loss, const ElementaryStream &es, size_t &gap, uint64_t at, bool counting);
// At the end of the stream: a loss still open, or data lost after the last unit, is
// told in the damage; no units stand in for what may never have been there.
void end_stream_losses(PendingLoss &loss, const ElementaryStream &es, size_t gap, bool cut_frame, Track &track);
// The stream is found again at `at`: adds the lost units (at least one) the bytes from
// the cut unit to here, and those lost in the gap, stand for; just one when a stream
// time to come will count them.
void end_loss(PendingLoss &loss, const ElementaryStream &es, uint64_t at, Track &track);
// Before the unit at `at` of an in-memory track: at each stream time given for this
// position, adds lost units until the unit count agrees with it (1024 samples a unit)
// where the gap may be filled (fills_gap), and sets `loss.dropping` for the units of a
// time that repeats or goes back, which repeat audio already read.
void align_to_stream_time(PendingLoss &loss, const ElementaryStream &es, uint64_t at, Track &track);
// At the end: what the stream times showed, in the track's damage.
void tell_time_damage(const PendingLoss &loss, Track &track);

// Silence stands in for a gap in a container's timestamps only where the timeline can
// hold it: a gap longer than the duration the container declares for the track (or, when
// it declares none, than MAX_UNDECLARED_GAP_SECONDS, for live captures) is a discontinuity,
// told and not filled; and all the silence filled in never passes the audio present by
// more than that limit, so no input yields more than a bounded multiple of its own size.
inline constexpr uint64_t MAX_UNDECLARED_GAP_SECONDS = 60;
// Whether a gap of `gap_frames` frames at `rate` may be filled, with `declared_frames` the
// track's declared length (0: none), `present_frames` the frames read and `filled_frames`
// those filled so far.
bool fills_gap(uint64_t gap_frames, uint64_t rate, uint64_t declared_frames, uint64_t present_frames,
               uint64_t filled_frames);
// One sentence about a gap that is not filled.
std::string discontinuity_text(const char *what, uint64_t gap_frames, uint64_t rate);

// Units a reader that reads as the decoding goes adds at each read: what it holds in
// memory at a time is about this many frames, whatever the length of the stream.
inline constexpr size_t UNITS_PER_READ = 64;

// Makes `track` an in-memory track decoded with this AudioSpecificConfig.
void set_track_config(Track &track, const std::vector<uint8_t> &asc);
void add_unit(Track &track, const uint8_t *data, size_t size);
// A unit known to be lost: silence stands in for it, and it is counted as damage.
void add_lost_unit(Track &track);
// Sets the claimed count and duration once every unit is in, and says what was lost.
void finish_unit_track(Track &track);

// Cutting an elementary stream of ADTS frames into raw access units, with the config of
// its first frame, as its bytes arrive. A frame is believed where a second header follows
// it (or the stream ends); a frame cut by a gap is lost.
struct AdtsSplit {
    AdtsFrameHeader first;
    bool have_first = false, in_sync = false, cut_at_end = false;
    PendingLoss loss;
    size_t gap = 0;         // index of the next gap after the position
    uint64_t at = 0;        // the position reached
    uint64_t skipped = 0;   // bytes after the first frame that are not frames
};
// Cuts the frames from `split.at` on as far as the bytes held can tell (all of them once
// the stream has ended), then drops the bytes before the position.
void split_adts_more(AdtsSplit &split, ElementaryStream &es, Track &track);
// After the last bytes: what was lost at the end, and the track's totals. false (with
// `error`) when no frame was found.
bool finish_adts_split(AdtsSplit &split, const ElementaryStream &es, Track &track, std::string &error);

}  // namespace vedover::host
