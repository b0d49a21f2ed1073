/*
 * Turns bytes into base64 text and back, three bytes to four characters, through a 24-bit group
 * filled from the top. The encoder indexes the alphabet, and the decoder looks characters up in a
 * reverse table built from it at compile time. The decoder accepts only text the encoder could
 * have produced, so a byte string has exactly one text.
 */
#include "platform/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace ruvelta {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kNotBase64 = -1;

constexpr std::array<int, 256> makeDecodeTable()
{
    std::array<int, 256> table{};
    table.fill(kNotBase64);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
    return table;
}

constexpr std::array<int, 256> kDecodeTable = makeDecodeTable();

}  // namespace

std::string encodeBase64(std::string_view bytes)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < count ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // A lone byte gives two characters and two '=': "M" makes the group 0x4D0000 and so
        // "TQ==".
        for (std::size_t k = 0; k < 4; ++k)
            text += k <= count ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return text;
}

std::optional<std::string> decodeBase64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool lastGroup = i + 4 == text.size();
        // Only '=' at the end of the last group is padding; elsewhere the table rejects it.
        const std::size_t padding = lastGroup ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int value = k < 4 - padding ? kDecodeTable[static_cast<unsigned char>(text[i + k])] : 0;
            if (value == kNotBase64)
                return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        const std::size_t count = 3 - padding;
        // "TR==" makes the group 0x4D1000, whose low 16 bits are not zero, so it is refused
        // although its first byte is also "M".
        if ((group & ((1u << (8 * padding)) - 1)) != 0)  // bits below the last byte must be zero
            return std::nullopt;
        for (std::size_t k = 0; k < count; ++k)
            bytes += static_cast<char>((group >> (16 - 8 * k)) & 0xFF);
    }
    return bytes;
}

}  // namespace ruvelta
