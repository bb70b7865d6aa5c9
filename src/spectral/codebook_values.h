// SPDX-License-Identifier: BSD-2-Clause
// The values of every codeword index of the spectrum codebooks, worked out at compile time
// from the codebook's shape, with what reading their signs needs: one table read per
// codeword in place of the divisions of unpack_index and a test per value.
#pragma once

#include <array>
#include <cstdint>

#include "spectral/huffman.h"

namespace vedover {

struct CodewordValues {
    int8_t value[4];        // w, x, y, z (or y, z and two zeros)
    uint8_t sign_shift[4];  // unsigned books: the value's sign is bit sign_shift of the signs
    uint8_t sign_mask[4];   // 1 where the value is nonzero (has a sign bit), else 0
    uint8_t sign_count;     // sign bits that follow the codeword (0 for the signed books)
};

constexpr int32_t codebook_modulus(int cb) {
    return CODEBOOK_FORMS[cb].is_signed ? 2 * CODEBOOK_FORMS[cb].lav + 1 : CODEBOOK_FORMS[cb].lav + 1;
}
constexpr int32_t codebook_entries(int cb) {
    const int32_t m = codebook_modulus(cb);
    return CODEBOOK_FORMS[cb].dimension == 4 ? m * m * m * m : m * m;
}

template <int Cb>
constexpr std::array<CodewordValues, codebook_entries(Cb)> make_codeword_values() {
    constexpr CodebookForm form = CODEBOOK_FORMS[Cb];
    std::array<CodewordValues, codebook_entries(Cb)> table{};
    for (int32_t index = 0; index < codebook_entries(Cb); ++index) {
        int32_t v[4] = {0, 0, 0, 0};
        unpack_index(v, index, form.dimension, codebook_modulus(Cb), form.is_signed ? form.lav : 0);
        CodewordValues &e = table[static_cast<size_t>(index)];
        int32_t nonzero = 0;
        for (int i = 0; i < 4; ++i) {
            e.value[i] = static_cast<int8_t>(v[i]);
            nonzero += !form.is_signed && v[i] != 0;
        }
        e.sign_count = static_cast<uint8_t>(nonzero);
        // the first nonzero value's sign is the first bit read, the most significant
        for (int i = 0; i < 4; ++i) {
            if (form.is_signed || v[i] == 0) continue;
            --nonzero;
            e.sign_shift[i] = static_cast<uint8_t>(nonzero);
            e.sign_mask[i] = 1;
        }
    }
    return table;
}

template <int Cb>
inline constexpr auto CODEWORD_VALUES = make_codeword_values<Cb>();

}  // namespace vedover
