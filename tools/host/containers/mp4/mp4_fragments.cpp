// SPDX-License-Identifier: BSD-2-Clause
#include "host/containers/mp4/mp4_fragments.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "host/containers/access_units.h"
#include "host/containers/counted.h"
#include "host/containers/mp4/mp4_box.h"

namespace vedover::host {

namespace {

// tfhd flags
constexpr uint32_t BASE_DATA_OFFSET = 0x1;
constexpr uint32_t SAMPLE_DESCRIPTION_INDEX = 0x2;
constexpr uint32_t DEFAULT_DURATION = 0x8;
constexpr uint32_t DEFAULT_SIZE = 0x10;
constexpr uint32_t DEFAULT_FLAGS = 0x20;
constexpr uint32_t DEFAULT_BASE_IS_MOOF = 0x20000;
// trun flags
constexpr uint32_t DATA_OFFSET = 0x1;
constexpr uint32_t FIRST_SAMPLE_FLAGS = 0x4;
constexpr uint32_t SAMPLE_DURATION = 0x100;
constexpr uint32_t SAMPLE_SIZE = 0x200;

// The low 24 bits of the first word are the flags. A body under four bytes gives 0, as if no
// optional field were there, so callers still check the size themselves.
uint32_t full_box_flags(const Box &box) { return box.body.size >= 4 ? be32(box.body.data) & 0xFFFFFF : 0; }

// The fields of a tfhd that the samples need.
struct TrackFragment {
    uint32_t track_id = 0;
    bool has_base = false;
    uint64_t base = 0;
    bool base_is_moof = false;
    uint32_t duration = 0;
    uint32_t size = 0;
};

// Adds up the bytes that the flags ask for before reading any, then walks the optional fields in
// their fixed order. Flags 0x39 need 28 bytes: 8 fixed, 8 for the base offset and 4 for each of
// the other three.
bool read_tfhd(const Box &box, const FragmentDefaults &d, TrackFragment &t) {
    const uint32_t flags = full_box_flags(box);
    // Version and flags, then the track id: these eight bytes are there whatever the flags say.
    size_t need = 8;
    for (const uint32_t f : {BASE_DATA_OFFSET, SAMPLE_DESCRIPTION_INDEX, DEFAULT_DURATION, DEFAULT_SIZE, DEFAULT_FLAGS})
        if ((flags & f) != 0) need += f == BASE_DATA_OFFSET ? 8 : 4;
    if (box.body.size < need) return false;
    const uint8_t *p = box.body.data + 4;
    t.track_id = be32(p);
    p += 4;
    t.has_base = (flags & BASE_DATA_OFFSET) != 0;
    if (t.has_base) t.base = be64(p), p += 8;
    // Not used here, but it must be stepped over or the duration would be read from its place.
    if ((flags & SAMPLE_DESCRIPTION_INDEX) != 0) p += 4;
    // A value in the fragment's header goes before the default that the trex gave for the track.
    t.duration = (flags & DEFAULT_DURATION) != 0 ? be32(p) : d.sample_duration;
    if ((flags & DEFAULT_DURATION) != 0) p += 4;
    t.size = (flags & DEFAULT_SIZE) != 0 ? be32(p) : d.sample_size;
    t.base_is_moof = (flags & DEFAULT_BASE_IS_MOOF) != 0;
    return true;
}

void damaged(FragmentReader &r, const std::string &what) { r.track.damage.push_back(what); }

// Adds one sample; false when it does not lie in the file or the samples hold more
// bytes than the file.
bool add_sample(FragmentReader &r, uint64_t offset, uint32_t size, uint32_t duration) {
    // The offset is checked first, so the subtraction cannot wrap below zero.
    if (offset > r.file_size || size > r.file_size - offset) return false;
    r.sample_bytes += size;
    // The sample count is bounded as well as the bytes: samples of size 0 add no bytes, and a run
    // with a huge count could otherwise grow the list almost without end.
    if (r.sample_bytes > r.file_size || r.track.samples.size() >= r.file_size) {
        damaged(r, "the movie fragments place more sample bytes than the file holds");
        return false;
    }
    r.track.samples.push_back(Sample{offset, size});
    r.track.media_duration += duration;
    return true;
}

// The samples of one trun, from `data` on; `data` ends after them. false to stop.
bool read_trun(FragmentReader &r, const Box &box, const TrackFragment &t, uint64_t base, uint64_t &data) {
    const uint32_t flags = full_box_flags(box);
    const ByteView b = box.body;
    // The fixed part is version, flags and count. The two optional words after it move the start
    // of the per-sample table to 12 or 16.
    size_t at = 8 + ((flags & DATA_OFFSET) != 0 ? 4 : 0) + ((flags & FIRST_SAMPLE_FLAGS) != 0 ? 4 : 0);
    if (b.size < at) {
        damaged(r, "damaged track run (trun)");
        return false;
    }
    const uint32_t count = be32(b.data + 4);
    // The offset is signed: 0xFFFFFFF0 means 16 bytes before the base. A sum below zero wraps to a
    // huge position, which add_sample refuses. Without this field the run goes on where the one
    // before it ended.
    if ((flags & DATA_OFFSET) != 0) data = base + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(be32(b.data + 8))));
    // Each of the four flag bits 0x100 to 0x800 adds one 4-byte field to every entry: flags 0x300
    // make entries of 8 bytes, and no bits mean no table at all.
    const size_t entry = 4 * static_cast<size_t>(std::popcount(flags & 0xF00));
    // Counted before the checks below, so that samples which are then refused still show as
    // claimed.
    r.track.claimed_samples += count;
    // Dividing the room avoids multiplying a count from the file. An entry size of 0 skips the
    // test, since such a run takes all its values from the defaults.
    if (entry != 0 && (b.size - at) / entry < count) {
        damaged(r, "a track run (trun) lists more samples than it holds");
        return false;
    }
    if (entry != 0 && (b.size - at) / entry > count) damaged(r, "a track run (trun) holds more samples than it counts");
    for (uint32_t i = 0; i < count; ++i, at += entry) {
        const uint8_t *p = b.data + at;
        const uint32_t duration = (flags & SAMPLE_DURATION) != 0 ? be32(p) : t.duration;
        if ((flags & SAMPLE_DURATION) != 0) p += 4;
        const uint32_t size = (flags & SAMPLE_SIZE) != 0 ? be32(p) : t.size;
        if (!add_sample(r, data, size, duration)) return false;
        // `data` belongs to the caller, so the next run can continue from here.
        data += size;
    }
    return true;
}

// The decode time a track fragment starts at (tfdt) against the durations read so far:
// fragments that are missing leave a jump, filled with lost frames (silence, said so).
bool follow_decode_time(FragmentReader &r, ByteView traf, const TrackFragment &t) {
    // Every path returns true: a decode time that does not fit is noted or filled, but does not
    // end the track. Without a usable tfdt the samples simply follow on.
    Box tfdt;
    if (!find_child(traf, fourcc("tfdt"), tfdt)) return true;
    const bool v1 = full_box_version(tfdt) == 1;
    if (tfdt.body.size < (v1 ? 12u : 8u)) return true;
    const uint64_t time = v1 ? be64(tfdt.body.data + 4) : be32(tfdt.body.data + 4);
    const uint64_t so_far = r.track.media_duration;
    if (!r.have_origin && r.lost_before && time >= r.stated_origin + so_far) {
        r.have_origin = true;  // the fragments lost before this one are measured from the stated start
        r.origin = r.stated_origin;
    }
    // Without an origin, the first time not below the length read so far sets it. With one, a
    // smaller time restarts the timeline: the origin wraps in unsigned arithmetic, and adding the
    // length later wraps it back. At length 5000 and time 1000, the next 1024 units lead to an
    // expected 2024.
    if (!r.have_origin || time < so_far) {
        r.have_origin = r.have_origin || time >= so_far;
        if (r.have_origin) r.origin = time - so_far;
        return true;
    }
    const uint64_t expected = r.origin + so_far;
    // Taken and cleared at once, so a jump is compared with the next decode time only. The same
    // difference twice means that the timeline really moved, and the origin moves with it.
    const uint64_t jump = std::exchange(r.jump, 0);
    if (jump > 0 && time - expected == jump) {  // the timeline went on from the jump: it goes on from here
        r.origin += jump;
        return true;
    }
    if (time == expected) return true;
    if (time < expected) {
        damaged(r, "movie fragments overlap in time");
        return true;
    }
    // A duration of 0 would divide by zero below.
    const uint64_t per_frame = t.duration != 0 ? t.duration : 1024;
    // Rounds to the nearest whole frame: with 1024 per frame a gap of 2500 gives 2, and one of 500
    // gives 0 and fills nothing.
    const uint64_t missing = (time - expected + per_frame / 2) / per_frame;
    const uint64_t present = r.track.samples.size() - r.track.lost_samples;
    const uint64_t declared = r.declared_duration / per_frame;
    if (!fills_gap(missing, r.track.media_timescale, declared, present, r.filled)) {
        damaged(r, discontinuity_text("the movie fragments' decode times", missing, r.track.media_timescale));
        // Nothing is filled for this gap. The next fragment shows whether the timeline stays
        // moved.
        r.jump = time - expected;
        return true;
    }
    // The lost units go in before the fragment's own samples. Count and duration grow with them,
    // so the next expected time already includes the silence.
    for (uint64_t i = 0; i < missing; ++i) add_lost_unit(r.track);
    r.filled += missing;
    r.track.claimed_samples += missing;
    r.track.media_duration += missing * per_frame;
    if (missing > 0)
        damaged(r, "movie fragments are missing: " + counted(missing, "frame") + " of their time " +
                       (missing == 1 ? "is" : "are") + " silence");
    return true;
}

}  // namespace

// False only when there is no mvex. When it has no trex for the track, the result is still true,
// with both defaults left at 0.
bool read_fragment_defaults(ByteView moov_body, uint32_t track_id, FragmentDefaults &defaults) {
    Box mvex;
    if (!find_child(moov_body, fourcc("mvex"), mvex)) return false;
    defaults = FragmentDefaults{track_id, 0, 0, false};
    size_t base = 0;
    Box trex;
    ByteView rest = mvex.body;
    int tracks = 0;
    while (next_box(rest, base, trex)) {
        // 24 bytes cover all the fields of a trex, so the reads at 12 and 16 below stay inside it.
        if (trex.type != fourcc("trex") || trex.body.size < 24) continue;
        ++tracks;
        if (be32(trex.body.data + 4) == track_id) {
            defaults.sample_duration = be32(trex.body.data + 12);
            defaults.sample_size = be32(trex.body.data + 16);
        }
    }
    defaults.only_track = tracks == 1;
    return true;
}

// Walks the track fragments in file order and appends samples as it goes. Those added before a
// failure stay in the track.
bool read_fragment(FragmentReader &r, ByteView moof_body, uint64_t moof_offset) {
    size_t base_offset = 0;
    Box traf;
    uint64_t data_end = moof_offset;  // where the data of the previous track fragment ended
    bool holds_track = false;
    while (next_box(moof_body, base_offset, traf)) {
        if (traf.type == fourcc("moof") || traf.type == fourcc("mdat")) {  // its size takes in what follows it
            damaged(r, "the size of the movie fragment at byte " + std::to_string(moof_offset) + " is wrong");
            return false;
        }
        if (traf.type != fourcc("traf")) continue;
        Box tfhd;
        TrackFragment t;
        if (!find_child(traf.body, fourcc("tfhd"), tfhd) || !read_tfhd(tfhd, r.defaults, t)) {
            damaged(r, "damaged track fragment header (tfhd)");
            return false;
        }
        holds_track = holds_track || t.track_id == r.defaults.track_id;
        // This has to come before the runs: it compares the time with the duration read so far,
        // and any silence must lie ahead of the new samples.
        if (t.track_id == r.defaults.track_id && !follow_decode_time(r, traf.body, t)) return false;
        // An explicit base offset wins, then the flag that names the moof as base. With neither,
        // the data follows on from the previous track fragment, or from the moof for the first
        // one.
        const uint64_t base = t.has_base ? t.base : t.base_is_moof ? moof_offset : data_end;
        uint64_t data = base;
        size_t run_offset = 0;
        Box trun;
        ByteView runs = traf.body;
        bool any_run = false;
        while (next_box(runs, run_offset, trun)) {
            if (trun.type != fourcc("trun") || t.track_id != r.defaults.track_id) continue;
            any_run = true;
            if (!read_trun(r, trun, t, base, data)) return false;
        }
        // Bytes left in `runs` mean that the walk stopped at a box it could not read, so later
        // runs may be hidden behind it.
        if (t.track_id == r.defaults.track_id && (!any_run || runs.size != 0)) {
            damaged(r, "a track fragment (traf) of the movie fragment at byte " + std::to_string(moof_offset) +
                           " is damaged: its samples are lost");
            return false;
        }
        data_end = data;
    }
    if (moof_body.size != 0) {
        damaged(r, "the movie fragment at byte " + std::to_string(moof_offset) + " holds a damaged box");
        return false;
    }
    // Reached only when the whole moof was read, so a fragment that failed on the way is not
    // counted.
    r.fragments += holds_track ? 1 : 0;
    if (!holds_track && r.defaults.only_track)
        damaged(r, "the movie fragment at byte " + std::to_string(moof_offset) + " holds no samples of the track");
    return true;
}

}  // namespace vedover::host
