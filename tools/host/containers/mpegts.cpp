// SPDX-License-Identifier: BSD-2-Clause
#include "host/containers/mpegts.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "host/containers/access_units.h"
#include "host/containers/counted.h"
#include "host/containers/loas.h"
#include "host/input/bytes.h"

namespace vedover::host {

namespace {

constexpr uint8_t SYNC_BYTE = 0x47;
constexpr uint8_t ADTS_STREAM = 0x0F;
constexpr uint8_t LATM_STREAM = 0x11;

struct Demux {
    int pmt_pid = -1;
    bool pmt_read = false;
    int audio_pid = -1;
    uint8_t audio_type = 0;
    int last_cc = -1;
    bool in_pes = false;
    uint64_t pes_left = 0;  // payload bytes the PES header promises and not yet seen
    uint64_t continuity_errors = 0;
    uint64_t sync_losses = 0;
    bool cut = false;  // the stream ends inside a packet
    std::vector<uint32_t> early_packets = std::vector<uint32_t>(8192);  // per PID, before the program map
    uint64_t lost_early = 0;   // audio packets that came before the program map named them
    bool clean_start = false;  // the input starts with its tables, not in the middle of a broadcast
    uint64_t before_first_pes = 0;  // audio packets before the first PES start
    bool pes_seen = false;
    uint64_t outside_pes = 0;  // audio packets outside a PES after the first one began
    uint8_t last_payload[TS_PACKET_SIZE] = {};  // of the last audio packet, to tell a repeat
    size_t last_payload_size = 0;
    uint64_t damaged_counters = 0;  // a counter that repeats on new data: taken as the next
    ElementaryStream es;
};

// The section of a PSI packet payload (after its pointer field), or an empty view.
ByteView psi_section(ByteView payload) {
    if (payload.size < 1 || 1u + payload.data[0] + 3 > payload.size) return ByteView{};
    const uint8_t *s = payload.data + 1 + payload.data[0];
    const size_t room = payload.size - 1 - payload.data[0];
    const size_t length = 3 + (be16(s + 1) & 0xFFF);
    return length <= room && length >= 12 ? ByteView{s, length} : ByteView{};
}

void read_pat(Demux &d, ByteView payload) {
    const ByteView s = psi_section(payload);
    if (s.size == 0 || s.data[0] != 0x00) return;
    for (size_t at = 8; at + 4 + 4 <= s.size; at += 4)  // the CRC closes the section
        if (be16(s.data + at) != 0) {
            d.pmt_pid = static_cast<int>(be16(s.data + at + 2) & 0x1FFF);
            return;
        }
}

bool is_program_map(ByteView payload) {
    const ByteView s = psi_section(payload);
    return s.size > 0 && s.data[0] == 0x02;
}

const char *audio_codec(uint8_t stream_type) {
    switch (stream_type) {
    case 0x03:
    case 0x04: return "mp2";
    case ADTS_STREAM:
    case LATM_STREAM: return "aac";
    case 0x81: return "ac-3";
    case 0x87: return "e-ac-3";
    default: return nullptr;
    }
}

void read_pmt(Demux &d, ByteView payload, ContainerInfo &info) {
    const ByteView s = psi_section(payload);
    if (s.size == 0 || s.data[0] != 0x02) return;
    d.pmt_read = true;
    size_t at = 12 + (be16(s.data + 10) & 0xFFF);
    for (; at + 5 + 4 <= s.size; at += 5 + (be16(s.data + at + 3) & 0xFFF)) {
        const uint8_t type = s.data[at];
        const char *codec = audio_codec(type);
        if (codec == nullptr) continue;
        const bool aac = type == ADTS_STREAM || type == LATM_STREAM;
        const bool wanted = info.wanted_track < 0 || info.wanted_track == static_cast<int>(info.tracks.size());
        if (aac && wanted && d.audio_pid < 0) {
            d.audio_pid = static_cast<int>(be16(s.data + at + 1) & 0x1FFF);
            d.lost_early = d.early_packets[static_cast<size_t>(d.audio_pid)];
            d.audio_type = type;
            info.chosen_track = static_cast<int>(info.tracks.size());
        }
        info.tracks.push_back(AudioTrackInfo{codec, aac, 0, 0});
    }
}

// Where the PES payload starts in the first packet of a PES packet, or 0 when it is not
// one; its presentation time in `times` when it has one.
size_t pes_payload_start(ByteView p, uint64_t es_at, std::vector<StreamTime> &times) {
    if (p.size < 9 || p.data[0] != 0 || p.data[1] != 0 || p.data[2] != 1) return 0;
    const size_t start = 9 + p.data[8];
    if (start > p.size) return 0;
    const uint8_t *t = p.data + 9;
    if ((p.data[7] & 0x80) != 0 && start >= 14)
        times.push_back(StreamTime{es_at, uint64_t{(t[0] >> 1) & 7u} << 30 | uint64_t{t[1]} << 22 |
                                              uint64_t{t[2]} >> 1 << 15 | uint64_t{t[3]} << 7 | uint64_t{t[4]} >> 1});
    return start;
}

// A packet sent twice carries the same payload; the same counter on another payload is
// a damaged counter, and the packet is the next one.
bool repeats_last(const Demux &d, ByteView payload) {
    return payload.size == d.last_payload_size && std::equal(payload.data, payload.data + payload.size, d.last_payload);
}

void keep_payload(Demux &d, ByteView payload) {
    d.last_payload_size = payload.size;
    std::copy(payload.data, payload.data + payload.size, d.last_payload);
}

void read_audio_packet(Demux &d, bool unit_start, bool discontinuity, int cc, ByteView payload) {
    if (d.last_cc >= 0 && cc == d.last_cc && !discontinuity) {
        if (repeats_last(d, payload)) return;  // a repeated packet
        ++d.damaged_counters;
        cc = (d.last_cc + 1) & 15;
    }
    keep_payload(d, payload);
    if (d.last_cc >= 0 && cc != ((d.last_cc + 1) & 15) && !discontinuity) {
        ++d.continuity_errors;
        const uint64_t packets = static_cast<unsigned>(cc - d.last_cc - 1) & 15u;
        d.es.gaps.push_back(StreamGap{stream_end(d.es), packets * (TS_PACKET_SIZE - 4)});
    }
    d.last_cc = cc;
    if (unit_start) {
        if (d.pes_left > 0) d.es.gaps.push_back(StreamGap{stream_end(d.es), d.pes_left});  // the last PES was cut
        d.pes_left = 0;
        const size_t start = pes_payload_start(payload, stream_end(d.es), d.es.times);
        d.in_pes = start != 0;
        if (!d.in_pes) {
            d.es.gaps.push_back(StreamGap{stream_end(d.es), 0});
            return;
        }
        const uint64_t length = be16(payload.data + 4);  // 0: unbounded
        d.pes_left = length > start - 6 ? length - (start - 6) : 0;
        payload.data += start;
        payload.size -= start;
    }
    if (!d.in_pes) {
        ++(d.pes_seen ? d.outside_pes : d.before_first_pes);
        return;
    }
    d.pes_seen = true;
    d.es.bytes.insert(d.es.bytes.end(), payload.data, payload.data + payload.size);
    d.pes_left -= std::min<uint64_t>(d.pes_left, payload.size);
}

void read_packet(Demux &d, const uint8_t *p, ContainerInfo &info) {
    const int pid = static_cast<int>(be16(p + 1) & 0x1FFF);
    const bool unit_start = (p[1] & 0x40) != 0;
    const int control = p[3] >> 4 & 3;
    size_t at = 4;
    bool discontinuity = false;
    if ((control & 2) != 0) {
        discontinuity = p[4] > 0 && (p[5] & 0x80) != 0;
        at = 5 + size_t{p[4]};
    }
    if ((control & 1) == 0 || at > TS_PACKET_SIZE) return;
    const ByteView payload{p + at, TS_PACKET_SIZE - at};
    // a program map met before the program association (lost, or not yet come) is read too
    const bool map_first = d.pmt_pid < 0 && pid != 0 && unit_start && is_program_map(payload);
    if (map_first) d.pmt_pid = pid;
    if (pid == 0 && unit_start && d.pmt_pid < 0) read_pat(d, payload);
    else if (pid == d.pmt_pid && unit_start && !d.pmt_read) read_pmt(d, payload, info);
    else if (pid == d.audio_pid) read_audio_packet(d, unit_start, discontinuity, p[3] & 15, payload);
    else if (!d.pmt_read) ++d.early_packets[static_cast<size_t>(pid)];
}

}  // namespace

// Sync bytes every 188 bytes; with four packets in view one of them may be damaged (the
// reader steps over it), as long as the first or the second starts a packet.
bool looks_like_mpegts(const uint8_t *p, size_t n) {
    if (n < TS_PACKET_SIZE + 1) return false;
    int seen = 0, missing = 0;
    for (size_t at = 0; at < n && at <= 3 * TS_PACKET_SIZE; at += TS_PACKET_SIZE) (p[at] == SYNC_BYTE ? seen : missing)++;
    return missing == 0 || (seen == 3 && missing == 1 && (p[0] == SYNC_BYTE || p[TS_PACKET_SIZE] == SYNC_BYTE));
}

namespace {

// The demultiplexer and the cutting of its audio into units, as the packets arrive.
struct TsRead {
    Demux d;
    ContainerInfo *info = nullptr;
    bool first = true;
    bool ended = false;
    AdtsSplit adts;
    LoasSplit latm;
};

// Reads the next packet into the elementary stream; false at the end of the stream.
bool read_next_packet(TsRead &t, StreamBuffer &stream) {
    Demux &d = t.d;
    const size_t n = fill_stream_buffer(stream, TS_PACKET_SIZE);
    if (n < TS_PACKET_SIZE) {
        d.cut = n > 0;
        return false;
    }
    const uint8_t *p = window_data(stream);
    if (p[0] != SYNC_BYTE) {  // lost sync: search the next packet start
        ++d.sync_losses;
        if (d.es.gaps.empty() || d.es.gaps.back().at != stream_end(d.es)) d.es.gaps.push_back(StreamGap{stream_end(d.es), 0});
        skip_stream_bytes(stream, 1);
        return true;
    }
    if (t.first) d.clean_start = (be16(p + 1) & 0x1FFF) < 0x20;  // PAT, SDT and the like
    t.first = false;
    read_packet(d, p, *t.info);
    skip_stream_bytes(stream, TS_PACKET_SIZE);
    return true;
}

bool is_latm(const TsRead &t) { return t.d.audio_type == LATM_STREAM; }
bool have_config(const TsRead &t) { return is_latm(t) ? t.latm.mux.present : t.adts.have_first; }

void split_more(TsRead &t, Track &track) {
    if (t.d.audio_pid < 0) return;
    if (is_latm(t)) split_loas_more(t.latm, t.d.es, track);
    else split_adts_more(t.adts, t.d.es, track);
}

// Elementary stream bytes gathered before they are cut into units.
constexpr size_t TS_BATCH = size_t{1} << 15;

// Reads packets until the audio's config is known and `units` more units are in the
// track, or the stream ends (then false, the last bytes cut).
bool read_ts_units(TsRead &t, StreamBuffer &stream, Track &track, size_t units) {
    const size_t want = track.samples.size() + units;
    while (!t.ended && (!have_config(t) || track.samples.size() < want)) {
        for (size_t held = t.d.es.bytes.size(); t.d.es.bytes.size() < held + TS_BATCH;)
            if (!read_next_packet(t, stream)) {
                t.ended = true;
                break;
            }
        if (t.ended) {
            Demux &d = t.d;
            if (d.pes_left > 0 || d.cut) d.es.gaps.push_back(StreamGap{stream_end(d.es), d.pes_left});
            d.es.ended = true;
        }
        split_more(t, track);
    }
    return !t.ended;
}

// What the demultiplexer saw, once the stream has ended.
void tell_ts_damage(const Demux &d, Track &track) {
    if (d.continuity_errors > 0)
        track.damage.push_back(counted(d.continuity_errors, "continuity error") + " in the audio stream");
    if (d.cut) track.damage.push_back("the transport stream ends inside a packet");
    // a capture that begins in the middle of a broadcast: what came before its tables and
    // its first PES start is no loss; in a stream that starts with its tables it is
    std::vector<std::string> &early = d.clean_start ? track.damage : track.notes;
    const char *why = d.clean_start ? " and are lost" : " (the capture began there)";
    if (d.lost_early > 0)
        early.push_back(counted(d.lost_early, "packet") + " of the audio stream came before its program map" +
                        (d.clean_start ? (d.lost_early == 1 ? " and is lost" : " and are lost") : why));
    if (d.before_first_pes > 0)
        early.push_back(counted(d.before_first_pes, "packet") + " of the audio stream" +
                        (d.before_first_pes == 1 ? " lies" : " lie") + " outside a PES packet, before the first one" +
                        why);
    if (d.damaged_counters > 0)
        track.notes.push_back(counted(d.damaged_counters, "audio packet") +
                              " repeat the continuity counter of the one before on new data: taken as the next");
    if (d.outside_pes > 0)
        track.damage.push_back(counted(d.outside_pes, "packet") + " of the audio stream" +
                               (d.outside_pes == 1 ? " lies" : " lie") + " outside a PES packet");
    if (d.sync_losses > 0)
        track.damage.push_back(counted(d.sync_losses, "byte") + " between packets without a sync byte");
}

bool finish_ts(TsRead &t, Track &track, std::string &error) {
    const bool ok = is_latm(t) ? finish_loas_split(t.latm, t.d.es, track, error)
                               : finish_adts_split(t.adts, t.d.es, track, error);
    if (ok) tell_ts_damage(t.d, track);
    return ok;
}

}  // namespace

bool open_mpegts_stream(StreamBuffer &stream, Track &track, ContainerInfo &info, std::string &error) {
    info.name = "mpegts";
    auto t = std::make_shared<TsRead>();
    t->info = &info;
    const bool more = read_ts_units(*t, stream, track, 1);
    if (!stream.error.empty()) {
        error = "read error: " + stream.error;
        return false;
    }
    if (t->d.audio_pid < 0) {
        error = info.tracks.empty() ? "no program with audio in the transport stream"
                                    : "no AAC audio stream (stream type 0x0F or 0x11) in the transport stream";
        return false;
    }
    if (!more) return finish_ts(*t, track, error);
    // (the container's info and the stream live as long as the track is read)
    track.read_more = [t, &stream](Track &tr) {
        if (read_ts_units(*t, stream, tr, UNITS_PER_READ)) return true;
        std::string ignored;  // the config is known: the end has no error left to give
        finish_ts(*t, tr, ignored);
        return false;
    };
    return true;
}

bool read_mpegts(StreamBuffer &stream, Track &track, ContainerInfo &info, std::string &error) {
    if (!open_mpegts_stream(stream, track, info, error)) return false;
    read_track_to_end(track);
    return stream.error.empty() || (error = "read error: " + stream.error, false);
}

}  // namespace vedover::host
