// SPDX-License-Identifier: BSD-2-Clause
// The decoder library's fixed messages in words a user understands.
#pragma once

#include <cstdint>
#include <string>

namespace vedover::host {

// "no ADTS frame header here (Sychronization word error for ADTS !!)": a plain sentence with the
// library's own text in parentheses; a text the table does not know stays as it is.
std::string plain_message(const std::string &library_text);
// A failed frame's text worded by the library's reason code (VEDOVER_FAIL_*), which tells
// damage from a tool the decoder lacks; by its text as above where the code is 0 or unknown.
std::string plain_failure(const std::string &library_text, int32_t failure_code);

// "HE-AAC stream: decoding its AAC-LC core only, 24000 Hz (SBR/PS not decoded)"; with the
// reason where the stream itself rules SBR out: its configuration says there is none
// (`sbr_denied`), or its core is above 48 kHz, which SBR does not double.
std::string he_aac_warning(int core_sample_rate, bool sbr_denied = false);

}  // namespace vedover::host
