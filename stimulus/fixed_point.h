#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>

// Unsigned binary fixed point for the sine and cosine: one 64-bit integer
// word above `FractionWords` 64-bit fraction words. Products and quotients
// are truncated, so each is below the exact value by less than one unit of
// the last place; the callers count those units to bound the total error.
// The precision is part of the type, so that a copy or a product costs only
// the words it has.
namespace mlstim {

template <int FractionWords>
class FixedPoint {
public:
    static_assert(FractionWords >= 1);

    FixedPoint() = default;

    static constexpr int fractionWords() { return FractionWords; }
    // Word 0 is the lowest fraction word, word fractionWords() the integer.
    std::uint64_t word(int i) const { return m_words[i]; }
    std::uint64_t& word(int i) { return m_words[i]; }

    bool isZero() const
    {
        for (int i = 0; i <= FractionWords; ++i)
            if (m_words[i] != 0)
                return false;
        return true;
    }

    friend bool operator<(const FixedPoint& a, const FixedPoint& b)
    {
        for (int i = FractionWords; i >= 0; --i)
            if (a.m_words[i] != b.m_words[i])
                return a.m_words[i] < b.m_words[i];
        return false;
    }

    void add(const FixedPoint& other)
    {
        unsigned carry = 0;
        for (int i = 0; i <= FractionWords; ++i) {
            const unsigned __int128 sum = static_cast<unsigned __int128>(m_words[i]) + other.m_words[i] + carry;
            m_words[i] = static_cast<std::uint64_t>(sum);
            carry = static_cast<unsigned>(sum >> 64);
        }
        assert(carry == 0);
    }

    // Requires *this >= other.
    void subtract(const FixedPoint& other)
    {
        unsigned borrow = 0;
        for (int i = 0; i <= FractionWords; ++i) {
            const std::uint64_t a = m_words[i];
            const std::uint64_t b = other.m_words[i];
            m_words[i] = a - b - borrow;
            borrow = (a < b || (a == b && borrow != 0)) ? 1 : 0;
        }
        assert(borrow == 0);
    }

    // Adds or takes away `units` of the last place; false when taking away
    // would go below zero.
    void addUnits(std::uint64_t units)
    {
        for (int i = 0; i <= FractionWords && units != 0; ++i) {
            m_words[i] += units;
            units = m_words[i] < units ? 1 : 0;
        }
        assert(units == 0);
    }
    bool subtractUnits(std::uint64_t units)
    {
        for (int i = 0; i <= FractionWords && units != 0; ++i) {
            const std::uint64_t before = m_words[i];
            m_words[i] = before - units;
            units = before < units ? 1 : 0;
        }
        return units == 0;
    }

    // The product, truncated; its integer part fits its word.
    FixedPoint times(const FixedPoint& other) const
    {
        constexpr int n = FractionWords + 1;
        std::array<std::uint64_t, 2 * n> product{};
        for (int i = 0; i < n; ++i) {
            if (m_words[i] == 0)
                continue;
            std::uint64_t carry = 0;
            for (int j = 0; j < n; ++j) {
                const unsigned __int128 t = static_cast<unsigned __int128>(m_words[i]) * other.m_words[j]
                    + product[i + j] + carry;
                product[i + j] = static_cast<std::uint64_t>(t);
                carry = static_cast<std::uint64_t>(t >> 64);
            }
            product[i + n] = carry;
        }
        FixedPoint result;
        for (int i = 0; i < n; ++i)
            result.m_words[i] = product[i + FractionWords];
        assert(product[2 * n - 1] == 0);
        return result;
    }

    // The quotient by a small whole number, truncated.
    void divideBy(std::uint64_t divisor)
    {
        std::uint64_t remainder = 0;
        for (int i = FractionWords; i >= 0; --i) {
            const unsigned __int128 part = (static_cast<unsigned __int128>(remainder) << 64) | m_words[i];
            m_words[i] = static_cast<std::uint64_t>(part / divisor);
            remainder = static_cast<std::uint64_t>(part % divisor);
        }
    }

    // The index of the highest set bit, counted from the lowest fraction bit;
    // -1 for zero.
    int highestBit() const
    {
        for (int i = FractionWords; i >= 0; --i)
            if (m_words[i] != 0)
                return 64 * i + 63 - std::countl_zero(m_words[i]);
        return -1;
    }

    // The 64 bits from bit `low` upwards (bits below 0 or above the top read
    // as 0).
    std::uint64_t bitsFrom(int low) const
    {
        const int word = low >= 0 ? low / 64 : -((-low + 63) / 64);
        const int shift = low - 64 * word;
        const auto at = [this](int i) -> std::uint64_t { return i >= 0 && i <= FractionWords ? m_words[i] : 0; };
        std::uint64_t result = at(word) >> shift;
        if (shift != 0)
            result |= at(word + 1) << (64 - shift);
        return result;
    }

    // Whether any bit below bit `below` is set.
    bool anyBitBelow(int below) const
    {
        for (int i = 0; i <= FractionWords && 64 * i < below; ++i) {
            const int inWord = below - 64 * i;
            const std::uint64_t mask = inWord >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << inWord) - 1;
            if ((m_words[i] & mask) != 0)
                return true;
        }
        return false;
    }

private:
    std::array<std::uint64_t, FractionWords + 1> m_words{};
};

} // namespace mlstim
