// SPDX-License-Identifier: BSD-2-Clause
// Intensity stereo gain table.
#pragma once

#include <cstdint>

namespace vedover {

// INTENSITY_SCALE[r + 3], r = -3..3: 2^(-r/4) in Q28, rounded down. Element 3 is 1.0; an
// intensity position v = 4a + r scales by 2^-a (a shift) times this entry.
extern const int32_t INTENSITY_SCALE[7];

}  // namespace vedover
