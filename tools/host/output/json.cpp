// SPDX-License-Identifier: BSD-2-Clause
#include "host/output/json.h"

#include <cstdio>

namespace vedover::host {

namespace {

// Length of the UTF-8 sequence at `p` (shortest form, no surrogates, at most U+10FFFF),
// 0 when the bytes are not one.
size_t utf8_length(const unsigned char *p, size_t n) {
    const unsigned c = p[0];
    size_t len = 0;
    unsigned min = 0, value = 0;
    // C0 and C1 could only start overlong two-byte forms and F5 and up lie beyond U+10FFFF, so
    // they keep length 0, as do stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) len = 2, min = 0x80, value = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, min = 0x800, value = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, min = 0x10000, value = c & 0x07;
    if (len == 0 || len > n) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        value = value << 6 | (p[i] & 0x3F);
    }
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    // `min` rejects overlong forms: E0 80 80 decodes to 0, below 0x800. C3 A9 gives 0xE9 and is
    // accepted with length 2.
    return value < min || value > 0x10FFFF || surrogate ? 0 : len;
}

}  // namespace

std::string json_string(const std::string &text) {
    std::string out = "\"";
    // Read as unsigned, since with a signed char the bytes from 0x80 up would be negative and pass
    // as control characters.
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = p[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else if (c >= 0x80) {
            const size_t len = utf8_length(p + i, text.size() - i);
            if (len == 0) {
                // Only one byte is given up, so decoding resumes at the next one; a text cut off
                // after E2 82 yields two replacements.
                out += "\\ufffd";
                ++i;
                continue;
            }
            out.append(text, i, len);
            i += len;
            continue;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out + "\"";
}

std::string json_seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

}  // namespace vedover::host
