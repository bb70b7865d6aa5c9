// SPDX-License-Identifier: BSD-2-Clause
// Checks a multichannel decode against the reference decoder's, speaker by speaker. Channel k
// of the multichannel vectors' source carries its own tone (TONES_HZ[k], in the source
// layout's speaker order), so the tone tells which speaker a channel was meant for:
//   1. each of our channels carries the tone of the speaker its WAV mask bit names (back and
//      side surround count as one for layouts with a single surround pair);
//   2. it matches the reference channel with the same tone within `max_diff` LSB and `rms` LSB,
//      over the same length (ours may end less than a frame earlier: an MP4 edit list's end).
// The reference's own mask is not needed: its channels are found by their tones.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vedover::test {

inline constexpr int TONES_HZ[8] = {220, 330, 440, 55, 660, 880, 990, 1210};
inline const char *const MASK_SPEAKERS[11] = {"FL", "FR", "FC", "LFE", "BL", "BR", "FLC", "FRC", "BC", "SL", "SR"};

struct WavFile {
    int channels = 0;
    int sample_rate = 0;
    bool extensible = false;
    uint32_t channel_mask = 0;  // 0 without WAVE_FORMAT_EXTENSIBLE
    std::vector<int16_t> samples;
    std::string error;
    size_t frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
};

inline uint32_t wav_le(const std::vector<uint8_t> &b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}

// A 16-bit PCM WAV in memory: fmt and data chunks (a data size of 0xFFFFFFFF runs to the end).
inline WavFile parse_wav(const std::vector<uint8_t> &b) {
    WavFile w;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        w.error = "not a WAV file";
        return w;
    }
    bool have_fmt = false;
    for (size_t i = 12; i + 8 <= b.size();) {
        const uint32_t size = wav_le(b, i + 4, 4);
        const size_t body = i + 8;
        const size_t end = size == 0xFFFFFFFFu || body + size > b.size() ? b.size() : body + size;
        if (std::memcmp(&b[i], "fmt ", 4) == 0 && end - body >= 16) {
            have_fmt = true;
            w.extensible = wav_le(b, body, 2) == 0xFFFE;
            w.channels = static_cast<int>(wav_le(b, body + 2, 2));
            w.sample_rate = static_cast<int>(wav_le(b, body + 4, 4));
            if (w.extensible && end - body >= 24) w.channel_mask = wav_le(b, body + 20, 4);
        } else if (std::memcmp(&b[i], "data", 4) == 0) {
            if (!have_fmt || w.channels <= 0) break;
            const size_t frame_bytes = 2 * static_cast<size_t>(w.channels);
            w.samples.resize((end - body) / frame_bytes * static_cast<size_t>(w.channels));
            std::memcpy(w.samples.data(), &b[body], w.samples.size() * 2);
            return w;
        }
        i = body + size + (size & 1);
        if (size == 0xFFFFFFFFu) break;
    }
    w.error = "no fmt or data chunk";
    return w;
}

// The speakers a mask names, in channel order; empty when it does not name `channels`.
inline std::vector<std::string> mask_speakers(uint32_t mask, int channels) {
    std::vector<std::string> names;
    for (int bit = 0; bit < 11; ++bit)
        if (mask >> bit & 1u) names.push_back(MASK_SPEAKERS[bit]);
    if (static_cast<int>(names.size()) != channels || (mask >> 11) != 0) names.clear();
    return names;
}

// Index into TONES_HZ of the strongest tone of channel `c` (Goertzel over its first 65536
// samples, Hann window); -1 for a silent channel.
inline int tone_of(const WavFile &w, int c) {
    const size_t n = std::min<size_t>(w.frames(), 65536);
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = w.samples[i * static_cast<size_t>(w.channels) + static_cast<size_t>(c)] *
               (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n)));
    int best = -1;
    double best_power = 0;
    for (int t = 0; t < 8; ++t) {
        const double coefficient = 2 * std::cos(2 * M_PI * TONES_HZ[t] / w.sample_rate);
        double s1 = 0, s2 = 0;
        for (const double v : x) {
            const double s0 = v + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        if (power > best_power) best_power = power, best = t;
    }
    return best;
}

struct SpeakerCheck {
    bool ok = false;
    int max_diff = 0;
    double rms = 0;
    std::string problems;
};

inline bool same_surround(const std::string &a, const std::string &b) {
    const auto pair = [](const std::string &s) { return s == "BL" || s == "SL" ? 'L' : s == "BR" || s == "SR" ? 'R' : 0; };
    return pair(a) != 0 && pair(a) == pair(b);
}

// `layout`: the source's speakers in tone order (5.1 = FL FR FC LFE BL BR).
inline SpeakerCheck check_speakers(const WavFile &ours, const WavFile &ref, const std::vector<std::string> &layout,
                                   int max_diff = 1, double rms = 0.289) {
    SpeakerCheck r;
    const std::vector<std::string> names = mask_speakers(ours.channel_mask, ours.channels);
    if (ours.channels != static_cast<int>(layout.size()) || ref.channels != ours.channels) {
        r.problems = "channels " + std::to_string(ours.channels) + ", reference " + std::to_string(ref.channels);
        return r;
    }
    if (names.empty()) {
        r.problems = "no usable channel mask (" + std::to_string(ours.channel_mask) + ")";
        return r;
    }
    // the reference decoder keeps the end of an MP4 track that its edit list cuts
    if (ours.frames() > ref.frames() || ref.frames() - ours.frames() >= 1024)
        r.problems += "length " + std::to_string(ours.frames()) + ", reference " + std::to_string(ref.frames()) + "; ";
    int surrounds = 0;
    for (const std::string &s : layout) surrounds += s == "BL" || s == "BR" || s == "SL" || s == "SR";
    std::vector<int> ref_tones(static_cast<size_t>(ref.channels));
    for (int j = 0; j < ref.channels; ++j) ref_tones[static_cast<size_t>(j)] = tone_of(ref, j);
    const size_t n = std::min(ours.frames(), ref.frames());
    for (int c = 0; c < ours.channels; ++c) {
        const int tone = tone_of(ours, c);
        const std::string meant = tone < 0 ? "silence" : layout[static_cast<size_t>(tone)];
        const std::string &name = names[static_cast<size_t>(c)];
        if (name != meant && !(surrounds == 2 && same_surround(name, meant)))
            r.problems += "channel " + std::to_string(c) + " is marked " + name + " but carries the " + meant + " tone; ";
        int j = 0;
        while (j < ref.channels && ref_tones[static_cast<size_t>(j)] != tone) ++j;
        if (j == ref.channels) {
            r.problems += "no reference channel carries channel " + std::to_string(c) + "'s tone; ";
            continue;
        }
        double squares = 0;
        for (size_t i = 0; i < n; ++i) {
            const int d = std::abs(ours.samples[i * static_cast<size_t>(ours.channels) + static_cast<size_t>(c)] -
                                   ref.samples[i * static_cast<size_t>(ref.channels) + static_cast<size_t>(j)]);
            r.max_diff = std::max(r.max_diff, d);
            squares += static_cast<double>(d) * d;
        }
        r.rms = std::max(r.rms, n ? std::sqrt(squares / static_cast<double>(n)) : 0.0);
    }
    if (r.max_diff > max_diff || r.rms > rms)
        r.problems += "max " + std::to_string(r.max_diff) + " rms " + std::to_string(r.rms);
    r.ok = r.problems.empty();
    return r;
}

// The source layouts of the multichannel manifest, in tone order.
inline std::vector<std::string> source_layout(const std::string &name) {
    if (name == "4.0") return {"FL", "FR", "FC", "BC"};
    if (name == "5.1") return {"FL", "FR", "FC", "LFE", "BL", "BR"};
    if (name == "7.1") return {"FL", "FR", "FC", "LFE", "BL", "BR", "SL", "SR"};
    return {};
}

}  // namespace vedover::test
