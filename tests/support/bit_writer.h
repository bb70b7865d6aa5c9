// SPDX-License-Identifier: BSD-2-Clause
// Builds MSB-first bit strings for hand-made test streams.
#pragma once

#include <cstdint>
#include <vector>

namespace vedover::test {

// Shifts bits into partial_ and moves it to bytes_ once eight are in, so fields may straddle byte
// boundaries.
class BitWriter {
public:
    BitWriter &put(uint32_t value, int bits) {
        // Bits of value above the low `bits` are dropped; `bits` must not exceed 32.
        for (int i = bits - 1; i >= 0; --i) put_bit((value >> i) & 1u);
        return *this;
    }
    BitWriter &align() {
        while (used_ != 0) put_bit(0);
        return *this;
    }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out = bytes_;
        // Pads a copy, so writing can continue: after put(5, 3), 101 becomes 0xA0 here.
        if (used_ != 0) out.push_back(static_cast<uint8_t>(partial_ << (8 - used_)));
        return out;
    }
    size_t bit_count() const { return bytes_.size() * 8 + static_cast<size_t>(used_); }

private:
    void put_bit(uint32_t bit) {
        partial_ = static_cast<uint8_t>((partial_ << 1) | bit);
        if (++used_ == 8) {
            bytes_.push_back(partial_);
            partial_ = 0;
            used_ = 0;
        }
    }
    std::vector<uint8_t> bytes_;
    uint8_t partial_ = 0;
    int used_ = 0;
};

}  // namespace vedover::test
