#include "host/containers/track.h"

#include "host/containers/counted.h"
#include "host/containers/gapless.h"

namespace vedover::host {

bool check_track_coverage(Track &track, std::string &error) {
    const uint64_t present = track.samples.size() - track.lost_samples;
    if (track.claimed_samples > present && present == 0) {
        error = "the file holds none of the " + counted(track.claimed_samples, "frame") + " its track claims";
        return false;
    }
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

}  // namespace vedover::host
