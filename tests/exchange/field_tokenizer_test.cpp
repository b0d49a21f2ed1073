/*
 * Pins down how SeparaCampos cuts a line into fields: a comma outside quotes ends a field, and
 * text after the last such comma is dropped. Quotes only switch whether commas cut and don't reach
 * the output, while spaces, and commas inside quotes, become underscores. The tests cover the
 * single rules in a table, then a long line, then independence between calls.
 */
#include "exchange/field_tokenizer.h"

#include "platform/text_codec.h"

#include <gtest/gtest.h>

namespace ruvelta {
namespace {

using Fields = std::vector<std::u16string>;

struct TokenizerCase {
    std::u16string line;
    Fields fields;
};

TEST(SeparaCampos, CutsLinesByTheFieldRule)
{
    // CALLE_5__NORTE has two underscores in the middle, one for the quoted comma and one for the
    // space after it.
    const TokenizerCase cases[] = {
        {u"12,\"CALLE 5, NORTE\",3,", {u"12", u"CALLE_5__NORTE", u"3"}},
        {u"a,b,c", {u"a", u"b"}},
        {u",,", {u"", u""}},
        {u"  x ,", {u"__x_"}},
        {u"\"ab\"cd,", {u"abcd"}},
        {u"x\"y z\"w,", {u"xy_zw"}},
        {u"\"a,b", {}},
        {u"a,\"b,", {u"a"}},
        {u"", {}},
        {u"no comma here at all, \"but, only, quoted ones\"", {u"no_comma_here_at_all"}},
        {u"\"no comma outside the quotes, ever\"", {}},
        {u"   ,", {u"___"}},
        // Two quotes in a row close and reopen: both vanish, nothing is escaped.
        {u"\"a\"\"b\",", {u"ab"}},
        {u"\"a\"\",b\",", {u"a_b"}},
        {u"a\"b,c\"d,", {u"ab_cd"}},
        {u"LUZ & GAS,", {u"LUZ_&_GAS"}},
        // Everything but space, quote and comma passes as it is: tabs, accents, halves of a surrogate pair.
        {u"\tÑandú\u00e9,\U0001F600;:,", {u"\tÑandú\u00e9", u"\U0001F600;:"}},
        {u"x,\r", {u"x"}},
    };
    for (const TokenizerCase& c : cases) {
        SCOPED_TRACE(toUtf8(c.line));
        EXPECT_EQ(SeparaCampos(c.line), c.fields);
    }
}

TEST(SeparaCampos, KeepsEveryCommaTerminatedFieldOfALongLine)
{
    std::u16string line;
    Fields expected;
    for (int i = 0; i < 60; ++i) {
        const std::string field = std::to_string(i) + "f";
        line += std::u16string(field.begin(), field.end()) + u",";
        expected.emplace_back(field.begin(), field.end());
    }
    EXPECT_EQ(SeparaCampos(line), expected);
    // The tail has no closing comma, so the result must not change.
    EXPECT_EQ(SeparaCampos(line + u"tail"), expected);
}

TEST(SeparaCampos, StartsEachCallWithClosedQuotes)
{
    EXPECT_EQ(SeparaCampos(u"\"open,"), Fields{});
    // A quote state left over from the call above would hide this comma and give no field.
    EXPECT_EQ(SeparaCampos(u"a,"), Fields{u"a"});
}

}  // namespace
}  // namespace ruvelta
