// The twelve Huffman codebooks and the primitives that read codewords, signs and escapes.
#pragma once

#include "common/decoder_state.h"

namespace vedover {

inline constexpr int SCALE_FACTOR_CODEBOOK = 12;

struct CodewordLookup;  // tables/huffman_tables.h

// Fills state.codebooks and state.pow2_quarter, then builds the layouts for the
// channel map's sample_rate_index.
void setup_codebooks(DecoderState &state);
void make_codebook(Codebook &book, const CodewordEntry *codewords, int32_t dimension,
                   int32_t lav, int32_t is_signed);
int decode_codeword(BitReader &reader, const CodewordEntry *codewords);
// Same result and the same reader state afterwards as decode_codeword; codewords up to
// HCB_LOOKUP_BITS long come from the codebook's lookup row (HCB_LOOKUP), longer ones and
// those at the very end of the chunk from the walk.
int decode_codeword_fast(BitReader &reader, const CodewordEntry *codewords,
                         const CodewordLookup *lookup);
void unpack_values(int32_t *out, int index, const Codebook &book);
void read_signs(BitReader &reader, int32_t *values, int count);
int32_t decode_escape(BitReader &reader, int32_t value);

}  // namespace vedover
