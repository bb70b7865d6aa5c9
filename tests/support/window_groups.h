// SPDX-License-Identifier: BSD-2-Clause
// Window groupings for tests, from the groups' ends as the grouping bits give them.
#pragma once

#include <initializer_list>

#include "common/decoder_state.h"

namespace vedover::test {

// Groups of an eight-window block ending at the given windows (the last end is 8; entries
// after it are ignored).
template <typename Ends>
WindowGroups short_groups(const Ends &ends) {
    WindowGroups groups{};
    groups.num_windows = 8;
    int first = 0;
    for (int end : ends) {
        groups.first_window[groups.num_groups] = static_cast<uint8_t>(first);
        groups.group_length[groups.num_groups++] = static_cast<uint8_t>(end - first);
        first = end;
        if (end >= 8) break;
    }
    return groups;
}

inline WindowGroups short_groups(std::initializer_list<int> ends) {
    return short_groups<std::initializer_list<int>>(ends);
}

}  // namespace vedover::test
