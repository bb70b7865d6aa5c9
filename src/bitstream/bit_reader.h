// MSB-first bit reader over one host chunk, with the frame's error record.
// Past the end of the chunk the reader delivers zero bits, records
// "Failed to GetByte %d > %d" in its error record and makes it fatal; it never reads beyond.
#pragma once

#include "common/decoder_state.h"

namespace vedover {

// Points the reader at a chunk; the error record is left as it is.
void init_bit_reader(BitReader &reader, const uint8_t *buffer, int32_t size);
uint32_t GetByte(BitReader &reader);
void byte_align(BitReader &reader);
void skip_bytes(BitReader &reader, int32_t k);  // only with bits_left == 0

// Writes a fixed or formatted text into the host's message buffer (at least
// ERROR_TEXT_SIZE bytes); a null buffer is left alone.
void write_message(char *message, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Writes one of the fixed texts (common/messages.h) as it is.
void write_text(char *message, const char *text);

void report_fatal(ErrorState &error, const char *message);  // text, and fatal
void report_error(ErrorState &error, const char *message);  // text only

// GetByte for a byte inside the chunk, inline since every bit read goes through it; the end
// of the chunk and its overrun report stay with GetByte.
inline uint32_t fetch_byte(BitReader &reader) {
    if (reader.byte_position < reader.buffer_size) return reader.buffer[reader.byte_position++];
    return GetByte(reader);
}

// 1 <= n <= 32
inline uint32_t get_bits(BitReader &reader, int n) {
    while (reader.bits_left < n) {
        reader.cache = (reader.cache << 8) | fetch_byte(reader);
        reader.bits_left += 8;
    }
    reader.bits_left -= n;
    const uint32_t value = reader.bits_left >= 32 ? 0u : reader.cache >> reader.bits_left;
    return n >= 32 ? value : value & ((1u << n) - 1u);
}

// An unsigned field of the stream, 1 <= bits <= 31, as a signed value.
inline int32_t read_field(BitReader &reader, int bits) {
    return static_cast<int32_t>(get_bits(reader, bits));
}

// One bit taken straight from the cache (the sign-bit path): same effect as get_bits(1).
inline uint32_t get_bit(BitReader &reader) {
    while (reader.bits_left < 1) {
        reader.cache = (reader.cache << 8) | fetch_byte(reader);
        reader.bits_left += 8;
    }
    reader.bits_left -= 1;
    return (reader.cache >> reader.bits_left) & 1u;
}

}  // namespace vedover
