// SPDX-License-Identifier: BSD-2-Clause
// A count with its noun in the right number, for the messages the readers and the decode
// loop write: "1 packet", "3 packets".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vedover::host {

inline std::string counted(uint64_t n, std::string_view noun) {
    std::string text = std::to_string(n);
    text += ' ';
    text += noun;
    if (n != 1) text += 's';
    return text;
}

}  // namespace vedover::host
