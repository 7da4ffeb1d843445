#include "decimal_form.h"

#include "decimal_text.h"

namespace ostrel {

namespace {

// A non-negative integer of up to kLimbs × 32 bits, enough for any double scaled by the powers of
// ten the conversions need (about 1230 bits at most: 10^350 shifted by 63 in the read-back). Only
// what the two conversions use: no allocation, every operation exact.
class BigInteger {
public:
    static constexpr int32_t kLimbs = 48;

    explicit BigInteger(uint64_t value) {
        limb_[0] = static_cast<uint32_t>(value);
        limb_[1] = static_cast<uint32_t>(value >> 32);
        size_ = limb_[1] != 0 ? 2 : limb_[0] != 0 ? 1 : 0;
    }

    void multiplyBy(uint32_t factor) {
        uint64_t carry = 0;
        for (int32_t i = 0; i < size_; ++i) {
            const uint64_t product = uint64_t{limb_[i]} * factor + carry;
            limb_[i] = static_cast<uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) limb_[size_++] = static_cast<uint32_t>(carry);
    }

    void multiplyByPowerOfTen(int32_t exponent) {
        for (; exponent >= 9; exponent -= 9) multiplyBy(1000000000u);
        uint32_t rest = 1;
        for (; exponent > 0; --exponent) rest *= 10;
        multiplyBy(rest);
    }

    void shiftLeft(int32_t bits) {
        if (size_ == 0 || bits == 0) return;
        const int32_t limbs = bits / 32, shift = bits % 32;
        const int32_t oldSize = size_;
        size_ += limbs + 1;
        limb_[size_ - 1] = 0;
        for (int32_t i = oldSize - 1; i >= 0; --i) {
            const uint64_t wide = uint64_t{limb_[i]} << shift;
            limb_[i + limbs + 1] |= static_cast<uint32_t>(wide >> 32);
            limb_[i + limbs] = static_cast<uint32_t>(wide);
        }
        for (int32_t i = 0; i < limbs; ++i) limb_[i] = 0;
        trim();
    }

    void shiftRightByOne() {
        for (int32_t i = 0; i < size_; ++i) {
            const uint32_t high = i + 1 < size_ ? limb_[i + 1] << 31 : 0u;
            limb_[i] = (limb_[i] >> 1) | high;
        }
        trim();
    }

    // *this −= other, for other ≤ *this.
    void subtract(const BigInteger& other) {
        int64_t borrow = 0;
        for (int32_t i = 0; i < size_; ++i) {
            const int64_t difference =
                int64_t{limb_[i]} - (i < other.size_ ? int64_t{other.limb_[i]} : 0) - borrow;
            limb_[i] = static_cast<uint32_t>(difference);
            borrow = difference < 0 ? 1 : 0;
        }
        trim();
    }

    friend int compare(const BigInteger& a, const BigInteger& b) {
        if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
        for (int32_t i = a.size_ - 1; i >= 0; --i)
            if (a.limb_[i] != b.limb_[i]) return a.limb_[i] < b.limb_[i] ? -1 : 1;
        return 0;
    }

    int32_t bitLength() const {
        if (size_ == 0) return 0;
        return 32 * (size_ - 1) + (32 - std::countl_zero(limb_[size_ - 1]));
    }
    bool isZero() const { return size_ == 0; }

    // The bits [first, first + count) as an integer, count ≤ 64.
    uint64_t bitsFrom(int32_t first, int32_t count) const {
        uint64_t bits = 0;
        for (int32_t k = count - 1; k >= 0; --k) bits = bits << 1 | bit(first + k);
        return bits;
    }
    // Whether any bit below `end` is set.
    bool anyBitBelow(int32_t end) const {
        for (int32_t i = 0; i < size_ && 32 * i < end; ++i) {
            const int32_t inLimb = end - 32 * i;
            const uint32_t mask = inLimb >= 32 ? ~0u : (1u << inLimb) - 1u;
            if ((limb_[i] & mask) != 0) return true;
        }
        return false;
    }

private:
    uint32_t bit(int32_t index) const {
        const int32_t i = index / 32;
        return i < size_ ? limb_[i] >> (index % 32) & 1u : 0u;
    }
    void trim() {
        while (size_ > 0 && limb_[size_ - 1] == 0) --size_;
    }

    uint32_t limb_[kLimbs] = {};
    int32_t size_ = 0;
};

// floor(numerator / denominator) for a quotient below 2^bits (bits ≤ 64); `numerator` is left
// holding the remainder.
uint64_t divide(BigInteger& numerator, const BigInteger& denominator, int32_t bits) {
    BigInteger shifted = denominator;
    shifted.shiftLeft(bits - 1);
    uint64_t quotient = 0;
    for (int32_t k = 0; k < bits; ++k) {
        quotient <<= 1;
        if (compare(numerator, shifted) >= 0) {
            numerator.subtract(shifted);
            quotient |= 1;
        }
        shifted.shiftRightByOne();
    }
    return quotient;
}

// Where an exact value lies against the halfway point between two neighbours it is rounded to.
enum class Rest { None, BelowHalf, Half, AboveHalf };

bool roundsUp(Rest rest, bool oddBelow) {
    return rest == Rest::AboveHalf || (rest == Rest::Half && oddBelow);
}

// floor(log10(2^n)) for |n| ≤ 1650, possibly one too small for negative n (the callers correct).
int32_t floorLog10OfPowerOfTwo(int32_t n) {
    return (n * 78913) >> 18;
}

uint32_t powerOfTen32(int32_t exponent) {
    uint32_t power = 1;
    for (int32_t k = 0; k < exponent; ++k) power *= 10;
    return power;
}

// floor(value × 10^scale) for value = mantissa × 2^binaryExponent, with where the dropped part
// lies; the quotient must stay below 2^40.
uint64_t scaledFloor(uint64_t mantissa, int32_t binaryExponent, int32_t scale, Rest& rest) {
    BigInteger numerator(mantissa);
    if (scale > 0) numerator.multiplyByPowerOfTen(scale);
    if (binaryExponent > 0) numerator.shiftLeft(binaryExponent);
    const int32_t twos = binaryExponent < 0 ? -binaryExponent : 0;
    if (scale >= 0) {
        // The denominator is 2^twos: the quotient and the rest are bits of the numerator.
        const uint64_t quotient = numerator.bitsFrom(twos, 40);
        if (twos == 0) {
            rest = Rest::None;
        } else {
            const bool half = numerator.bitsFrom(twos - 1, 1) != 0;
            const bool below = numerator.anyBitBelow(twos - 1);
            rest = !half ? (below ? Rest::BelowHalf : Rest::None)
                         : (below ? Rest::AboveHalf : Rest::Half);
        }
        return quotient;
    }
    BigInteger denominator(1);
    denominator.multiplyByPowerOfTen(-scale);
    denominator.shiftLeft(twos);
    const uint64_t quotient = divide(numerator, denominator, 40);
    if (numerator.isZero()) {
        rest = Rest::None;
    } else {
        numerator.shiftLeft(1);
        const int order = compare(numerator, denominator);
        rest = order < 0 ? Rest::BelowHalf : order == 0 ? Rest::Half : Rest::AboveHalf;
    }
    return quotient;
}

// The bits of the double nearest to quotient × 2^exponent, where quotient has bit 63 set and
// `inexact` says that the exact value lies a little above it (below the next integer).
uint64_t doubleBitsNear(uint64_t quotient, int32_t exponent, bool inexact) {
    const int32_t leading = 63 + exponent;  // the binary exponent of the value
    // Normal doubles keep 53 bits; below 2^-1022 the unit is 2^-1074.
    const int32_t shift = leading >= -1022 ? 11 : 11 + (-1022 - leading);
    if (shift > 64) return 0;
    uint64_t kept;
    Rest rest;
    if (shift == 64) {
        kept = 0;
        rest = quotient > (1ull << 63) || (quotient == (1ull << 63) && inexact) ? Rest::AboveHalf
               : quotient == (1ull << 63)                                       ? Rest::Half
                                                                                : Rest::BelowHalf;
    } else {
        kept = quotient >> shift;
        const uint64_t dropped = quotient & ((1ull << shift) - 1);
        const uint64_t half = 1ull << (shift - 1);
        rest = dropped > half || (dropped == half && inexact) ? Rest::AboveHalf
               : dropped == half                              ? Rest::Half
                                                              : Rest::BelowHalf;
    }
    if (roundsUp(rest, (kept & 1) != 0)) ++kept;
    // A subnormal is its kept bits; a carry into bit 52 makes it the smallest normal, as the
    // encoding has it. A normal's carry into bit 53 moves into the exponent field likewise.
    if (shift > 11) return kept;
    const uint64_t biased = static_cast<uint64_t>(leading + 1023);
    const uint64_t bits = (biased << 52) + kept - (1ull << 52);
    return bits >= 0x7FF0000000000000ull ? 0x7FF0000000000000ull : bits;
}

// The powers of ten a double holds exactly, for the read-back's fast path.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int32_t kLargestExactPower = 22;

}  // namespace

DecimalForm decimalFormOf(double value, int32_t digits) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    DecimalForm form{(bits >> 63) != 0, 0, 0};
    const int32_t biased = static_cast<int32_t>(bits >> 52 & 0x7FF);
    uint64_t mantissa = bits & ((1ull << 52) - 1);
    if (biased == 0 && mantissa == 0) return form;
    int32_t binaryExponent = -1074;
    if (biased != 0) {
        mantissa |= 1ull << 52;
        binaryExponent = biased - 1075;
    }
    const int32_t leading = binaryExponent + 63 - std::countl_zero(mantissa);
    const uint32_t lowest = powerOfTen32(digits - 1), beyond = powerOfTen32(digits);
    int32_t exponent = floorLog10OfPowerOfTwo(leading);
    for (;;) {
        Rest rest;
        uint64_t significand = scaledFloor(mantissa, binaryExponent, digits - 1 - exponent, rest);
        if (significand >= beyond) {
            ++exponent;
            continue;
        }
        if (significand < lowest) {
            --exponent;
            continue;
        }
        if (roundsUp(rest, (significand & 1) != 0)) ++significand;
        if (significand == beyond) {
            significand = lowest;
            ++exponent;
        }
        form.significand = static_cast<uint32_t>(significand);
        form.exponent = exponent;
        return form;
    }
}

uint64_t nearestDoubleBits(bool negative, uint32_t significand, int32_t exponent) {
    const uint64_t sign = negative ? 1ull << 63 : 0;
    if (significand == 0) return sign;
    if (exponent >= -kLargestExactPower && exponent <= kLargestExactPower) {
        // Both operands exact, so the one rounding of the product or quotient is the correct one.
        const double exact = static_cast<double>(static_cast<int32_t>(significand));
        const double nearest =
            exponent >= 0 ? exact * kExactPowers[exponent] : exact / kExactPowers[-exponent];
        return sign | std::bit_cast<uint64_t>(nearest);
    }
    // Far outside the double range the answer is plain; inside it, the exact quotient.
    if (exponent > 320) return sign | 0x7FF0000000000000ull;
    if (exponent < -350) return sign;
    BigInteger numerator(significand);
    BigInteger denominator(1);
    if (exponent > 0)
        numerator.multiplyByPowerOfTen(exponent);
    else
        denominator.multiplyByPowerOfTen(-exponent);
    // Scaled by a power of two so that numerator / denominator lies in [2^63, 2^64): the bit
    // lengths give it within a factor of two, one comparison settles it.
    int32_t scale = 63 - (numerator.bitLength() - denominator.bitLength());
    BigInteger lowest = denominator;
    lowest.shiftLeft(63 + (scale < 0 ? -scale : 0));
    BigInteger scaled = numerator;
    scaled.shiftLeft(scale > 0 ? scale : 0);
    if (compare(scaled, lowest) < 0) ++scale;
    if (scale > 0)
        numerator.shiftLeft(scale);
    else
        denominator.shiftLeft(-scale);
    const uint64_t quotient = divide(numerator, denominator, 64);
    return sign | doubleBitsNear(quotient, -scale, !numerator.isZero());
}

ThreeDigitForm threeDigitFormOf(double value) {
    const DecimalForm form = decimalFormOf(value, 3);
    return {form.negative, static_cast<int32_t>(form.significand), form.exponent};
}

char* writeExponentForm(char* out, double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    if (!isFinite(value)) {
        if ((bits & ((1ull << 52) - 1)) != 0) return writeText(out, "nan");
        return writeText(out, (bits >> 63) != 0 ? "-inf" : "inf");
    }
    const DecimalForm form = decimalFormOf(value, 2);
    if (form.negative) *out++ = '-';
    *out++ = static_cast<char>('0' + form.significand / 10);
    *out++ = '.';
    *out++ = static_cast<char>('0' + form.significand % 10);
    *out++ = 'e';
    *out++ = form.exponent < 0 ? '-' : '+';
    const int32_t magnitude = form.exponent < 0 ? -form.exponent : form.exponent;
    if (magnitude < 10) *out++ = '0';
    return writeDecimal(out, magnitude);
}

}  // namespace ostrel
