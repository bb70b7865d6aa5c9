// The decoder library's fixed messages in words a user understands.
#pragma once

#include <string>

namespace vedover::host {

// "unsupported coding tool (Failed to call huffdecode)": a plain sentence with the
// library's own text in parentheses; a text the table does not know stays as it is.
std::string plain_message(const std::string &library_text);

}  // namespace vedover::host
