// SPDX-License-Identifier: BSD-2-Clause
#include "host/containers/track.h"

#include "host/containers/counted.h"
#include "host/containers/gapless.h"

#include <algorithm>

namespace vedover::host {

bool check_track_coverage(Track &track, std::string &error) {
    // Lost units sit in `samples` as size 0 entries, so they are subtracted here: 3 samples of
    // which 3 are lost leave none present, an error if the track claims any.
    const uint64_t present = track.samples.size() - track.lost_samples;
    if (track.claimed_samples > present && present == 0) {
        error = "the file holds none of the " + counted(track.claimed_samples, "frame") + " its track claims";
        return false;
    }
    // Lost units count as held here: 90 samples, 5 of them lost, against 100 claimed reads "90 of
    // the 100".
    if (track.claimed_samples > track.samples.size())
        track.damage.push_back("the file holds " + std::to_string(track.samples.size()) + " of the " +
                               counted(track.claimed_samples, "frame") + " its track claims");
    const uint64_t decoded = decoded_samples(track);
    if (track.gapless_tag.present && !track.edit.present && track.gapless_tag.delay >= decoded)
        track.gapless_tag = GaplessTag{};  // a tag that keeps nothing of the track says nothing true of it
    if (track.edit.present && !track.samples.empty()) {
        const TrimWindow window = edit_window(track);
        if (window.count == 0 || window.first >= decoded) {
            track.damage.push_back("the edit list keeps none of the track's " + counted(decoded, "sample") +
                                   ": it is ignored");
            track.edit = Edit{};
        }
    }
    return true;
}

void read_track_to_end(Track &track) {
    // The first test keeps an empty function, that of a track read whole, from being called, which
    // would throw.
    while (track.read_more && track.read_more(track)) {
    }
    track.read_more = nullptr;
}

void drop_taken_units(Track &track, size_t n) {
    n = std::min(n, track.samples.size());
    track.samples.erase(track.samples.begin(), track.samples.begin() + static_cast<std::ptrdiff_t>(n));
    // Moves the units from one count to the other, so track_units() stays the same.
    track.taken += n;
    // Starting at the end means that with no samples left all bytes go. With offsets 300, 100 and
    // 500 left, base is 100 and they become 200, 0 and 400.
    uint64_t base = track.units.size();  // (units placed out of order keep their bytes)
    for (const Sample &s : track.samples) base = std::min(base, s.offset);
    track.units.erase(track.units.begin(), track.units.begin() + static_cast<std::ptrdiff_t>(base));
    for (Sample &s : track.samples) s.offset -= base;
}

}  // namespace vedover::host
