// SPDX-License-Identifier: BSD-2-Clause
// Writing one JSON object, member by member, for `vedover info --json`.
#pragma once

#include <cstdint>
#include <string>

namespace vedover::host {

// `text` as a JSON string: quoted, with quotes, backslashes and control characters
// escaped, and bytes that are not UTF-8 replaced by U+FFFD (tags come in any encoding).
std::string json_string(const std::string &text);

// Members of an object or items of an array, separated by commas.
struct JsonList {
    std::string text;
    void add(const std::string &json_value) { text += (text.empty() ? "" : ",") + json_value; }
    void add(const std::string &key, const std::string &json_value) { add(json_string(key) + ":" + json_value); }
};

inline std::string json_object(const JsonList &members) { return "{" + members.text + "}"; }
inline std::string json_array(const JsonList &items) { return "[" + items.text + "]"; }
inline std::string json_number(int64_t v) { return std::to_string(v); }
// Seconds with millisecond precision.
std::string json_seconds(double seconds);

}  // namespace vedover::host
