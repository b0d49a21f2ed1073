/*
 * Checks that encodeBase64 and decodeBase64 undo each other for any byte value, and that decoding
 * gives an empty optional for text that encoding would not produce.
 */
#include "platform/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace ruvelta {
namespace {

using namespace std::string_literals;

TEST(Base64, EncodesAndDecodesTheStandardVectors)
{
    // The s suffix keeps the zero byte, where a plain literal would end.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe\x00?"s, "//4APw=="},
    };
    for (const auto& [bytes, text] : vectors) {
        SCOPED_TRACE(text);
        EXPECT_EQ(encodeBase64(bytes), text);
        EXPECT_EQ(decodeBase64(text), bytes);
    }
}

TEST(Base64, RoundTripsEveryByteValue)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    EXPECT_EQ(decodeBase64(encodeBase64(bytes)), bytes);
}

TEST(Base64, RefusesTextThatIsNotCanonicalBase64)
{
    // Unused bits must be zero: Zg== decodes to f, but Zh== sets a bit that belongs to no byte.
    const std::string refused[] = {"Zg=",      "Zm9vY", "Zg=a", "Z===",     "====",  "Zm=v",
                                   "Zg==Zg==", "Zh==",  "Zm9=", "Zm9v!A==", "Zm9 v", "Zm9v\n"};
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decodeBase64(text).has_value());
    }
}

}  // namespace
}  // namespace ruvelta
