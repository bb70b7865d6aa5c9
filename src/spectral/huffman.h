// The twelve Huffman codebooks and the primitives that read codewords, signs and escapes.
#pragma once

#include "common/decoder_state.h"

namespace vedover {

inline constexpr int SCALE_FACTOR_CODEBOOK = 12;

struct CodewordDirectory;  // tables/huffman_tables.h

// Fills state.codebooks and state.pow2_quarter, then builds the layouts for the
// channel map's sample_rate_index.
void setup_codebooks(DecoderState &state);
void make_codebook(Codebook &book, const CodewordEntry *codewords, int32_t dimension,
                   int32_t lav, int32_t is_signed);
int decode_codeword(BitReader &reader, const CodewordEntry *codewords);
// Same result and the same bits consumed as decode_codeword, searching each length run of
// the table (its directory) by bisection instead of walking it entry by entry.
int decode_codeword_by_runs(BitReader &reader, const CodewordEntry *codewords,
                            const CodewordDirectory &directory);
void unpack_values(int32_t *out, int index, const Codebook &book);
void read_signs(BitReader &reader, int32_t *values, int count);
int32_t decode_escape(BitReader &reader, int32_t value);

}  // namespace vedover
