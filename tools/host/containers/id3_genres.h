// SPDX-License-Identifier: BSD-2-Clause
// The genres of ID3v1, by number, which ID3v2 genre frames may also give as "(N)".
#pragma once

namespace vedover::host {

// The name of genre `number`, or nullptr outside the table.
const char *id3_genre_name(int number);

}  // namespace vedover::host
