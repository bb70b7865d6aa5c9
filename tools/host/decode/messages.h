// The decoder library's fixed messages in words a user understands.
#pragma once

#include <string>

namespace vedover::host {

// "unsupported coding tool (Failed to call huffdecode)": a plain sentence with the
// library's own text in parentheses; a text the table does not know stays as it is.
std::string plain_message(const std::string &library_text);

// "HE-AAC stream: decoding its AAC-LC core only, 24000 Hz (SBR/PS not decoded)"
std::string he_aac_warning(int core_sample_rate);

}  // namespace vedover::host
