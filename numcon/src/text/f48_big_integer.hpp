// SPDX-License-Identifier: MIT
// A nonnegative integer of fixed capacity for the exact decimal conversions:
// only what they need, multiplying by and dividing by small numbers, shifting
// and reading the top 64 bits. Dividing by 10 again and again is exact for the
// floor: floor(floor(x / a) / b) = floor(x / (a * b)).
#pragma once

#include <bit>
#include <cstdint>

namespace numcon::detail {

class F48BigInteger {
  public:
    // 1536 bits: a 201-digit significand times 2^870 at most, the largest
    // product the decimal reader forms.
    static constexpr int capacity = 48;

    explicit F48BigInteger(uint64_t v = 0) {
        limb_[0] = static_cast<uint32_t>(v);
        limb_[1] = static_cast<uint32_t>(v >> 32);
        size_ = limb_[1] ? 2 : limb_[0] ? 1 : 0;
    }

    bool is_zero() const { return size_ == 0; }

    void multiply_add(uint32_t factor, uint32_t addend) {
        uint64_t carry = addend;
        for (int i = 0; i < size_; ++i) {
            const uint64_t t = uint64_t{limb_[i]} * factor + carry;
            limb_[i] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        if (carry) limb_[size_++] = static_cast<uint32_t>(carry);
    }

    // Returns the remainder.
    uint32_t divide(uint32_t divisor) {
        uint64_t rest = 0;
        for (int i = size_ - 1; i >= 0; --i) {
            const uint64_t t = (rest << 32) | limb_[i];
            limb_[i] = static_cast<uint32_t>(t / divisor);
            rest = t % divisor;
        }
        while (size_ > 0 && limb_[size_ - 1] == 0)
            --size_;
        return static_cast<uint32_t>(rest);
    }

    void multiply_pow10(int n) {
        for (; n >= 9; n -= 9)
            multiply_add(1000000000u, 0);
        multiply_add(pow10_small(n), 0);
    }
    void divide_pow10(int n) {
        for (; n >= 9; n -= 9)
            divide(1000000000u);
        divide(pow10_small(n));
    }

    void shift_left(int bits) {
        if (size_ == 0 || bits == 0) return;
        const int words = bits / 32;
        const int rest = bits % 32;
        int top = size_ + words;
        limb_[top] = 0;
        for (int i = size_ - 1; i >= 0; --i) {
            const uint64_t t = uint64_t{limb_[i]} << rest;
            limb_[i + words + 1] |= static_cast<uint32_t>(t >> 32);
            limb_[i + words] = static_cast<uint32_t>(t);
        }
        for (int i = 0; i < words; ++i)
            limb_[i] = 0;
        size_ = limb_[top] ? top + 1 : top;
    }

    int bit_length() const {
        if (size_ == 0) return 0;
        return 32 * size_ - std::countl_zero(limb_[size_ - 1]);
    }

    // Bit n (0 = least significant).
    bool bit(int n) const { return n >= 0 && n / 32 < size_ && ((limb_[n / 32] >> (n % 32)) & 1); }

    // The 64 bits of floor(this / 2^from) above `from` (from < 0: the value
    // shifted up by -from), cut to 64 bits.
    uint64_t window(int from) const {
        uint64_t r = 0;
        for (int n = from + 63; n >= from; --n)
            r = (r << 1) | (bit(n) ? 1 : 0);
        return r;
    }
    // The top 64 bits, cut; with fewer bits the value shifted up to 64 bits.
    uint64_t top_bits() const { return window(bit_length() - 64); }

    // Whether every bit below the top `count` is zero.
    bool exact_in_top(int count) const {
        for (int n = bit_length() - count - 1; n >= 0; --n)
            if (bit(n)) return false;
        return true;
    }

  private:
    static uint32_t pow10_small(int n) {
        uint32_t p = 1;
        while (n-- > 0)
            p *= 10;
        return p;
    }

    // One limb more than the capacity for the shift's top word.
    uint32_t limb_[capacity + 1] = {};
    int size_ = 0;
};

} // namespace numcon::detail
