// SPDX-License-Identifier: BSD-2-Clause
#include "host/containers/access_units.h"

#include <algorithm>

#include "host/containers/adts.h"
#include "host/containers/audio_config.h"
#include "host/containers/counted.h"

namespace vedover::host {

// Two limits apply: the single gap against the declared length, or 60 seconds if none is declared,
// and the total filled against the audio present plus 60 seconds. At 48000 Hz those 60 seconds are
// 60 * 48000 / 1024 = 2812 frames. An unknown rate makes this allowance 0.
bool fills_gap(uint64_t gap_frames, uint64_t rate, uint64_t declared_frames, uint64_t present_frames,
               uint64_t filled_frames) {
    const uint64_t limit = rate > 0 ? MAX_UNDECLARED_GAP_SECONDS * rate / 1024 : 0;
    const uint64_t longest = declared_frames > 0 ? declared_frames : limit;
    return gap_frames <= longest && filled_frames + gap_frames <= present_frames + limit;
}

std::string discontinuity_text(const char *what, uint64_t gap_frames, uint64_t rate) {
    // Cut to tenths, not rounded: 100 frames at 48000 Hz are 2133 ms, told as 2.1 s.
    const uint64_t ms = rate > 0 ? gap_frames * 1024 * 1000 / rate : 0;
    return std::string(what) + " jump by " + std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) +
           " s, more than the timeline can hold: a discontinuity, not filled with silence";
}

void set_track_config(Track &track, const std::vector<uint8_t> &asc) {
    track.in_memory = true;
    track.esds_box = esds_for_config(asc);
    AudioConfig config;
    // The timescale becomes the sample rate, so one unit lasts 1024 ticks; finish_unit_track and
    // the time alignment count on that. If the config does not parse, the timescales stay as they
    // were.
    if (parse_audio_config(asc.data(), asc.size(), config) && config.sample_rate > 0)
        track.media_timescale = track.movie_timescale = static_cast<uint32_t>(config.sample_rate);
}

void add_unit(Track &track, const uint8_t *data, size_t size) {
    // The sample must be recorded before the bytes are appended, because the current size of
    // `units` is its offset. `data` must not point into `units`, which may reallocate.
    track.samples.push_back(Sample{track.units.size(), static_cast<uint32_t>(size)});
    track.units.insert(track.units.end(), data, data + size);
}

void add_lost_unit(Track &track) {
    // Size 0 marks the lost unit: it takes up its 1024 samples of the timeline but adds no bytes.
    track.samples.push_back(Sample{track.units.size(), 0});
    ++track.lost_samples;
}

void finish_unit_track(Track &track) {
    // A larger count claimed earlier is kept.
    track.claimed_samples = std::max<uint64_t>(track.claimed_samples, track_units(track));
    track.media_duration = track_units(track) * uint64_t{1024};
    if (track.lost_samples > 0)
        track.damage.push_back(std::to_string(track.lost_samples) + " of " + std::to_string(track_units(track)) +
                               " frames lost to damaged data (replaced by silence)");
}

void drop_stream_before(ElementaryStream &es, uint64_t at, size_t &gap, size_t &time) {
    // `at` must not lie before es.base, or the subtraction wraps; past the end it is cut to the
    // bytes held. Positions still count from the stream's start afterwards, since `base` grows by
    // what was erased. Pointers from stream_at are no longer valid.
    const size_t n = static_cast<size_t>(std::min(at, stream_end(es)) - es.base);
    es.bytes.erase(es.bytes.begin(), es.bytes.begin() + static_cast<std::ptrdiff_t>(n));
    es.base += n;
    es.gaps.erase(es.gaps.begin(), es.gaps.begin() + static_cast<std::ptrdiff_t>(gap));
    es.times.erase(es.times.begin(), es.times.begin() + static_cast<std::ptrdiff_t>(time));
    gap = time = 0;
}

void begin_loss(PendingLoss &loss, uint64_t from, const StreamGap &gap) {
    // While a loss is open, further gaps add to it and keep the first start, so a run of gaps is
    // settled as one loss.
    if (!loss.active) loss.from = from;
    loss.active = true;
    loss.lost_bytes += gap.lost_bytes;
}

void pass_gaps(PendingLoss &loss, const ElementaryStream &es, size_t &gap, uint64_t at, bool counting) {
    // Gaps of zero lost bytes are passed without opening a loss. Before the first unit is known,
    // gaps are passed without any trace, as there is no timeline yet to leave a hole in.
    for (; gap < es.gaps.size() && es.gaps[gap].at <= at; ++gap)
        if (counting && es.gaps[gap].lost_bytes > 0) begin_loss(loss, es.gaps[gap].at, es.gaps[gap]);
}

void end_stream_losses(PendingLoss &loss, const ElementaryStream &es, size_t gap, bool cut_frame, Track &track) {
    bool lost = loss.active || cut_frame;
    // Gaps the position never reached count too, as data may be lost behind the last unit.
    for (; gap < es.gaps.size(); ++gap) lost = lost || es.gaps[gap].lost_bytes > 0;
    if (lost) track.damage.push_back("the audio stream ends early: its last frames are cut or missing");
    loss.active = false;
}

void end_loss(PendingLoss &loss, const ElementaryStream &es, uint64_t at, Track &track) {
    if (!loss.active) return;
    // a stream time still to come counts the units exactly; until then one stands for the loss
    const bool timed = loss.have_origin && !es.times.empty() && es.times.back().at > at;
    // The average stays 0 until a unit was read, and then the loss counts as one unit.
    const uint64_t average = loss.units > 0 ? std::max<uint64_t>(loss.unit_bytes / loss.units, 1) : 0;
    const uint64_t span = at - loss.from + loss.lost_bytes;
    // Rounded to the nearest unit: at an average of 400 bytes, a span of 1200 gives (1200 + 200) /
    // 400 = 3. With a stream time ahead the estimate is not needed, and align_to_stream_time adds
    // the rest.
    const uint64_t count = average > 0 && !timed ? std::max<uint64_t>((span + average / 2) / average, 1) : 1;
    for (uint64_t i = 0; i < count; ++i) add_lost_unit(track);
    loss.active = false;
    // Tells fill_time_gap that the next shortfall belongs to this loss, so it is not reported
    // again as a time gap.
    loss.realign = true;
    loss.lost_bytes = 0;
}

namespace {

constexpr uint64_t CLOCK_MASK = (uint64_t{1} << 33) - 1;  // the 90 kHz clock wraps at 2^33

// Lost units for a gap of `count` frames the stream times show, where it may be filled;
// else the times start again from here.
void fill_time_gap(PendingLoss &loss, const StreamTime &time, uint64_t count, Track &track) {
    const uint64_t rate = track.media_timescale;
    // Lost units are taken out, so silence already added cannot justify more silence.
    const uint64_t present = track_units(track) - track.lost_samples;
    if (!fills_gap(count, rate, 0, present, loss.filled)) {
        loss.discontinuities.push_back(discontinuity_text("the presentation times", count, rate));
        // With the origin moved here, later times are measured from after the jump and do not show
        // the same gap again.
        loss.origin = time.ticks;
        loss.origin_unit = track_units(track);
        return;
    }
    if (!loss.realign) {  // a loss the stream shows only by its times
        ++loss.time_gaps;
        loss.gap_units += count;
    }
    for (uint64_t i = 0; i < count; ++i) add_lost_unit(track);
    loss.filled += count;
}

}  // namespace

// Called before the unit is added, so the track's unit count is the index this unit will get. If
// several times were passed since the last call, the latest one is used.
void align_to_stream_time(PendingLoss &loss, const ElementaryStream &es, uint64_t at, Track &track) {
    const StreamTime *time = nullptr;
    while (loss.time < es.times.size() && es.times[loss.time].at <= at) time = &es.times[loss.time++];
    if (time == nullptr) return;
    // Dropping lasts until a new time arrives, which then decides afresh.
    loss.dropping = false;
    if (!loss.have_origin) {
        loss.have_origin = true;
        loss.origin = loss.last_ticks = time->ticks;
        loss.origin_unit = track_units(track);
        return;
    }
    const uint64_t rate = track.media_timescale;
    // Masking keeps the difference right across the wrap: from 2^33 - 1000 to 920 is a step of
    // 1920.
    const uint64_t step = (time->ticks - loss.last_ticks) & CLOCK_MASK;
    if (rate == 0) return;
    // A step over half the clock's range is read as a move backwards.
    if (step == 0 || step > CLOCK_MASK / 2) {  // the same time again, or back: audio read already
        const uint64_t back = (loss.last_ticks - time->ticks) & CLOCK_MASK;
        // Up to 60 s back, 5400000 ticks, counts as a repeat. last_ticks is left at the furthest
        // time reached, so units stay dropped until a time passes it.
        if (back <= MAX_UNDECLARED_GAP_SECONDS * 90000) {
            loss.dropping = true;
            ++loss.repeated_times;
            return;
        }
        loss.discontinuities.push_back("the presentation times go back by " + std::to_string(back / 90000) +
                                       " s: a discontinuity");
        // Too far back for a repeat: the audio is kept and the timeline restarts at this unit.
        loss.origin = loss.last_ticks = time->ticks;
        loss.origin_unit = track_units(track);
        return;
    }
    loss.last_ticks = time->ticks;
    const uint64_t elapsed = (time->ticks - loss.origin) & CLOCK_MASK;
    // Half a unit is added to round to the nearest. At 48000 Hz a unit lasts 1920 ticks, so 19200
    // ticks after the origin expect 10 units; with 8 in the track, 2 are filled. Counting from the
    // origin keeps rounding errors from adding up. A track with more units than expected is left
    // alone.
    const uint64_t expected = loss.origin_unit + (elapsed * rate + 90000 * 512) / (90000 * 1024);
    if (track_units(track) < expected) fill_time_gap(loss, *time, expected - track_units(track), track);
    loss.realign = false;
}

void tell_time_damage(const PendingLoss &loss, Track &track) {
    if (loss.time_gaps > 0)
        track.damage.push_back(counted(loss.time_gaps, "PES packet") + (loss.time_gaps == 1 ? " starts" : " start") +
                               " later than the audio before ends: " + counted(loss.gap_units, "frame") +
                               " between lost");
    if (loss.repeated_times > 0)
        track.damage.push_back(counted(loss.repeated_times, "PES packet") + (loss.repeated_times == 1 ? " repeats" : " repeat") +
                               " audio already read: " + counted(loss.repeated_units, "frame") + " of it dropped");
    track.damage.insert(track.damage.end(), loss.discontinuities.begin(), loss.discontinuities.end());
}

namespace {

// These fields must agree for frames of one stream; the frame length is left out because it varies
// from frame to frame.
bool same_stream(const AdtsFrameHeader &a, const AdtsFrameHeader &b) {
    return a.id == b.id && a.profile == b.profile && a.sampling_frequency_index == b.sampling_frequency_index &&
           a.channel_configuration == b.channel_configuration;
}

// A whole frame at `at` of the stream's kind (any kind while `first` is unset).
bool frame_at(const ElementaryStream &es, uint64_t at, const AdtsFrameHeader *first, AdtsFrameHeader &h) {
    const uint64_t end = stream_end(es);
    // at < end is tested first, since end - at would wrap otherwise. The whole frame must lie in
    // the bytes held, so its payload can be copied at once.
    return at < end && parse_adts_header(stream_at(es, at), static_cast<size_t>(end - at), h) &&
           h.frame_length >= h.header_length && h.frame_length <= end - at && (first == nullptr || same_stream(*first, h));
}

// A frame at `at` that a second one follows, or that ends the stream.
bool believed_frame_at(const ElementaryStream &es, uint64_t at, const AdtsFrameHeader *first, AdtsFrameHeader &h) {
    AdtsFrameHeader next;
    // The second header is compared with the candidate itself, so two matching headers are needed
    // even while the stream's first frame is unknown.
    return frame_at(es, at, first, h) &&
           ((es.ended && at + h.frame_length == stream_end(es)) || frame_at(es, at + h.frame_length, &h, next));
}

// Bytes past a position that tell whether a frame starts there: a frame, the header after it.
constexpr uint64_t ADTS_LOOKAHEAD = 2 * MAX_ADTS_FRAME + ADTS_HEADER_SIZE + 2;

}  // namespace

// Can be called again as bytes arrive: the position, sync state and losses live in `sp`. Each turn
// settles the gaps up to the position, tests for a frame there, and then skips a byte, restarts at
// a gap, or takes the frame.
void split_adts_more(AdtsSplit &sp, ElementaryStream &es, Track &track) {
    AdtsFrameHeader h{};
    PendingLoss &loss = sp.loss;
    const uint64_t end = stream_end(es);
    // Until the stream ends, a position waits for enough bytes to judge it, so the cuts do not
    // depend on how the data was portioned.
    while (sp.at < end && (es.ended || sp.at + ADTS_LOOKAHEAD <= end)) {
        const uint64_t at = sp.at;
        pass_gaps(loss, es, sp.gap, at, sp.have_first);
        // In sync, one matching header is enough; after a break, a second must confirm it, since
        // payload bytes can look like a header.
        const bool ok = sp.in_sync ? frame_at(es, at, &sp.first, h)
                                   : believed_frame_at(es, at, sp.have_first ? &sp.first : nullptr, h);
        if (!ok && sp.in_sync && parse_adts_header(stream_at(es, at), static_cast<size_t>(end - at), h) &&
            h.frame_length > end - at) {
            sp.cut_at_end = true;  // the last frame: the stream ends inside it
            sp.at = end;
            break;
        }
        if (!ok) {
            sp.in_sync = false;
            // Bytes before the first frame are not counted as damage.
            sp.skipped += sp.have_first ? 1 : 0;
            ++sp.at;
            continue;
        }
        if (!sp.have_first) {
            sp.first = h;
            sp.have_first = true;
            // The header's profile is the audio object type less one: profile 1 is type 2, AAC-LC.
            set_track_config(track, make_audio_config(h.profile + 1, h.sampling_frequency_index, h.channel_configuration));
        }
        if (sp.gap < es.gaps.size() && es.gaps[sp.gap].at < at + h.frame_length) {  // cut by lost data
            begin_loss(loss, at, es.gaps[sp.gap]);
            // pass_gaps left only gaps beyond `at`, so this moves forward. The frame's length
            // cannot be followed across the gap, so the search resumes there and needs two headers
            // again.
            sp.at = es.gaps[sp.gap].at;
            sp.in_sync = false;
            continue;
        }
        // Order matters: end_loss puts its units in first, then the stream time tops up the count,
        // and the frame follows, so the silence lands before it.
        end_loss(loss, es, at, track);
        align_to_stream_time(loss, es, at, track);
        sp.at += h.frame_length;
        sp.in_sync = true;
        if (loss.dropping) {  // a repeat of audio already read
            ++loss.repeated_units;
            continue;
        }
        // The unit is stored without its ADTS header, since the track's config carries those
        // settings.
        add_unit(track, stream_at(es, at) + h.header_length, h.frame_length - h.header_length);
        // The header is included here because end_loss divides a span of stream bytes, headers and
        // all, by this average.
        loss.unit_bytes += h.frame_length;
        ++loss.units;
    }
    // Both indices restart at 0 along with the trimmed lists.
    drop_stream_before(es, sp.at, sp.gap, loss.time);
}

// Call it after split_adts_more has run with es.ended set; otherwise frames still waiting for
// their lookahead are left out.
bool finish_adts_split(AdtsSplit &sp, const ElementaryStream &es, Track &track, std::string &error) {
    if (!sp.have_first) {
        error = "no ADTS frame in the audio stream";
        return false;
    }
    end_stream_losses(sp.loss, es, sp.gap, sp.cut_at_end, track);
    tell_time_damage(sp.loss, track);
    if (sp.skipped > 0)
        track.damage.push_back(counted(sp.skipped, "byte") + " of the audio stream " + (sp.skipped == 1 ? "is" : "are") +
                               " not in a frame");
    // Comes last so the totals cover the finished list of units.
    finish_unit_track(track);
    return true;
}

}  // namespace vedover::host
