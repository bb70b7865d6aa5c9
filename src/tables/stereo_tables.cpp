// SPDX-License-Identifier: BSD-2-Clause
#include "tables/stereo_tables.h"

namespace vedover {

// Position 5 shifts by 1 and takes element 4, about 0.841.
const int32_t INTENSITY_SCALE[7] = {
    451452825, 379625062, 319225354, 268435456, 225726412, 189812531, 159612677,
};

}  // namespace vedover
