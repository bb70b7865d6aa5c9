// SPDX-License-Identifier: BSD-2-Clause
// MSB-first bit reader over one host chunk, with the frame's error record.
// Past the end of the chunk the reader delivers zero bits, records
// "Failed to GetByte %d > %d" in its error record and makes it fatal; it never reads beyond.
#pragma once

#include <bit>
#include <cstring>

#include "common/decoder_state.h"
#include "vedover.h"

namespace vedover {

// Points the reader at a chunk; the error record is left as it is.
void init_bit_reader(BitReader &reader, const uint8_t *buffer, int32_t size);
// The next byte of the chunk; past its end a zero byte, with the overrun recorded as fatal.
uint32_t fetch_checked_byte(BitReader &reader);
void byte_align(BitReader &reader);
void skip_bytes(BitReader &reader, int32_t k);  // only with bits_left == 0

// Writes a fixed or formatted text into the host's message buffer (at least
// ERROR_TEXT_SIZE bytes); a null buffer is left alone.
void write_message(char *message, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Writes one of the fixed texts (common/messages.h) as it is.
void write_text(char *message, const char *text);

// The reason (VEDOVER_FAIL_*) of a failure that leaves its text to the caller. The first
// reason of a frame is kept: what follows it is often its consequence.
inline void note_reason(ErrorState &error, int32_t reason) {
    if (error.reason == 0) error.reason = reason;
}
// The text, and the reason when the reader can name one.
void report_fatal(ErrorState &error, const char *message, int32_t reason = 0);  // and fatal
void report_error(ErrorState &error, const char *message, int32_t reason = 0);

// fetch_checked_byte for a byte inside the chunk, inline since every bit read goes through it; the end
// of the chunk and its overrun report stay with fetch_checked_byte.
inline uint32_t fetch_byte(BitReader &reader) {
    if (reader.byte_position < reader.buffer_size) return reader.buffer[reader.byte_position++];
    return fetch_checked_byte(reader);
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

// Whether a fetch has gone past the end of the chunk.
inline bool past_end(const BitReader &reader) { return reader.byte_position > reader.buffer_size; }

// ---- look-ahead, for the codeword decoders --------------------------------------------------
// The held bits and the next two bytes of the chunk as one window of `ahead` bits (the next
// bit most significant), taken without fetching.
struct BitWindow {
    uint64_t bits;
    int32_t ahead;
};

// False when the reader holds more than 16 bits or the chunk has fewer than two bytes left.
inline bool peek_window(const BitReader &reader, BitWindow &window) {
    const int32_t at = reader.byte_position;
    if (reader.bits_left > 16 || at >= reader.buffer_size - 1) return false;
    window.bits = (uint64_t{reader.cache} << 16) | (uint32_t{reader.buffer[at]} << 8) |
                  reader.buffer[at + 1];
    window.ahead = reader.bits_left + 16;
    return true;
}

// The first n bits of a window, 1 <= n <= 16.
inline uint32_t window_bits(const BitWindow &window, int32_t n) {
    return static_cast<uint32_t>(window.bits >> (window.ahead - n)) & ((1u << n) - 1u);
}

// Consumes the first `length` bits of a window taken by peek_window from this reader's
// current state; the reader then stands as get_bits(length) leaves it.
inline void consume_window(BitReader &reader, const BitWindow &window, int32_t length) {
    const int32_t unread = window.ahead - length;
    reader.bits_left = unread & 7;
    reader.byte_position = reader.byte_position + 2 - unread / 8;
    reader.cache = static_cast<uint32_t>(window.bits >> (unread & ~7));
}

// Fetches the bytes the chunk still has until at least n bits are held (n <= 24); never past
// the end, so nothing is reported. Returns the bits held.
inline int32_t fill_within_chunk(BitReader &reader, int32_t n) {
    while (reader.bits_left < n && reader.byte_position < reader.buffer_size) {
        reader.cache = (reader.cache << 8) | reader.buffer[reader.byte_position];
        reader.byte_position += 1;
        reader.bits_left += 8;
    }
    return reader.bits_left;
}

// The next n held bits (1 <= n <= bits held), not consumed.
inline uint32_t peek_held(const BitReader &reader, int32_t n) {
    return (reader.cache >> (reader.bits_left - n)) & ((1u << n) - 1u);
}

// Consumes n held bits and hands back the whole bytes still held, so that the reader stands
// as get_bits(n) leaves it.
inline void skip_held(BitReader &reader, int32_t n) {
    reader.bits_left -= n;
    while (reader.bits_left >= 8) {
        reader.cache >>= 8;
        reader.bits_left -= 8;
        reader.byte_position -= 1;
    }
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

// A run of reads by bit position, for the spectral data's hot loop: the reader's state as the
// number of bits consumed, and the next bits as one 64-bit big-endian load while at least 8
// bytes of the chunk are left (peek_ready). close_bit_run puts back the state that get_bits
// leaves after the same reads: the bytes holding consumed bits fetched, fewer than 8 bits held
// (past the end of the chunk, as fetch_checked_byte counts on, zero bits).
struct BitRun {
    const uint8_t *buffer;
    int64_t position;  // bits consumed from the start of the chunk
    int64_t size;      // bytes in the chunk
};

inline BitRun open_bit_run(const BitReader &reader) {
    return {reader.buffer, int64_t{reader.byte_position} * 8 - reader.bits_left, reader.buffer_size};
}

inline bool peek_ready(const BitRun &run) { return (run.position >> 3) + 8 <= run.size; }

// The next 57 or more bits, first one most significant (peek_ready only).
inline uint64_t peek_bits(const BitRun &run) {
    uint64_t v;
    std::memcpy(&v, run.buffer + (run.position >> 3), sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v << (run.position & 7);
}

// The bit run as a 64-bit buffer, for runs of reads where the chunk is known to hold them and
// 16 bytes after them: the next bytes are loaded before the reads that precede their use
// (load_ahead), so the load is not on the chain from one codeword's length to the next
// codeword. The buffer holds the stream's next `count` bits at the top; below them come
// later bits of the stream or zeros, never other bits. After a refill it holds 56 or more.
struct BitBuffer {
    uint64_t bits;
    int32_t count;
    int64_t next_byte;  // the first byte of the chunk after the `count` bits
};

inline uint64_t load_be64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

// 49 or more bits from the run's position on (8 bytes of the chunk).
inline BitBuffer open_bit_buffer(const BitRun &run) {
    const int64_t byte = run.position >> 3;
    const int32_t skip = static_cast<int32_t>(run.position & 7);
    return {load_be64(run.buffer + byte) << skip, 56 - skip, byte + 7};
}

// The 8 bytes after the buffered bits, for the next refill (16 bytes from the position
// where the buffer was opened or refilled last).
inline uint64_t load_ahead(const BitRun &run, const BitBuffer &buffer) {
    return load_be64(run.buffer + buffer.next_byte);
}

inline void consume_buffered(BitBuffer &buffer, int32_t n) {
    buffer.bits <<= n;
    buffer.count -= n;
}

// Tops the buffer up to 56 or more bits with `ahead`, the load_ahead taken since the last
// refill: whole bytes are counted, the bits after them are the stream's own.
inline void refill_buffer(BitBuffer &buffer, uint64_t ahead) {
    buffer.bits |= ahead >> buffer.count;
    const int32_t bytes = (63 - buffer.count) >> 3;
    buffer.next_byte += bytes;
    buffer.count += 8 * bytes;
}

// 56 or more bits from the run's position on, as after a refill (16 bytes of the chunk).
inline BitBuffer open_full_bit_buffer(const BitRun &run) {
    BitBuffer buffer = open_bit_buffer(run);
    refill_buffer(buffer, load_ahead(run, buffer));
    return buffer;
}

inline void close_bit_buffer(const BitBuffer &buffer, BitRun &run) {
    run.position = buffer.next_byte * 8 - buffer.count;
}

inline void close_bit_run(const BitRun &run, BitReader &reader) {
    const int64_t bytes = (run.position + 7) >> 3;
    reader.byte_position = static_cast<int32_t>(bytes);
    reader.bits_left = static_cast<int32_t>(bytes * 8 - run.position);
    uint32_t cache = 0;  // the last bytes fetched; past the end of the chunk those are 0
    for (int64_t i = bytes > 4 ? bytes - 4 : 0; i < bytes; ++i)
        cache = (cache << 8) | (i < run.size ? run.buffer[i] : 0u);
    reader.cache = cache;
}

}  // namespace vedover
