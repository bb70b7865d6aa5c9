// SPDX-License-Identifier: BSD-2-Clause
#include "bitstream/bit_reader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/messages.h"
#include "vedover.h"

namespace vedover {

// Keeps the state of a bit reader over one chunk and handles the cases outside the inline fast
// path: reads past the end, alignment, skips and error texts. The inline readers in the header
// fall back to fetch_checked_byte once the chunk is used up. Overruns and refusals end up in the
// reader's error record.
void init_bit_reader(BitReader &reader, const uint8_t *buffer, int32_t size) {
    reader.buffer = buffer;
    reader.buffer_size = size;
    reader.byte_position = 0;
    reader.bits_left = 0;
    reader.cache = 0;
}

uint32_t fetch_checked_byte(BitReader &reader) {
    uint32_t byte = 0;
    if (reader.byte_position < reader.buffer_size) byte = reader.buffer[reader.byte_position];
    // counts on past the end, so every further fetch reports a larger position
    if (reader.byte_position < INT32_MAX) reader.byte_position += 1;
    // For a chunk of 10 bytes the eleventh fetch moves the position to 11 and reports 11 > 10.
    if (reader.byte_position > reader.buffer_size) {
        std::snprintf(reader.error.text, sizeof reader.error.text, msg::GET_BYTE,
                      static_cast<int>(reader.byte_position), static_cast<int>(reader.buffer_size));
        reader.error.abort = 1;
        note_reason(reader.error, VEDOVER_FAIL_TRUNCATED);
    }
    return byte;
}

void byte_align(BitReader &reader) {
    if (reader.bits_left <= 8) {
        reader.cache = (reader.cache << 8) | fetch_byte(reader);
        reader.bits_left += 8;
    }
    // Drops the rest of a partly read byte: 3 bits held become 11, then 8. At least one whole byte
    // stays held, so skip_bytes must not follow directly.
    reader.bits_left &= ~7;
}

void skip_bytes(BitReader &reader, int32_t k) {
    // position only grows; a skip past the end is seen by the next fetch
    const int64_t target = static_cast<int64_t>(reader.byte_position) + (k > 0 ? k : 0);
    reader.byte_position = target > INT32_MAX ? INT32_MAX : static_cast<int32_t>(target);
}

void write_message(char *message, const char *format, ...) {
    if (message == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, ERROR_TEXT_SIZE, format, args);
    va_end(args);
}

void write_text(char *message, const char *text) { write_message(message, "%s", text); }

void report_fatal(ErrorState &error, const char *message, int32_t reason) {
    report_error(error, message, reason);
    error.abort = 1;
}

void report_error(ErrorState &error, const char *message, int32_t reason) {
    // A later text replaces an earlier one, while note_reason keeps the first reason.
    write_text(error.text, message);
    if (reason != 0) note_reason(error, reason);
}

}  // namespace vedover
