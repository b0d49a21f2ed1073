#include "exchange/form_encoding.h"

#include <gtest/gtest.h>

namespace ruvelta {
namespace {

struct ValueCase {
    std::u16string value;
    std::string encoded;
};

TEST(FormEncoding, EncodesValues)
{
    const ValueCase cases[] = {
        {u"", ""},
        {u"abcXYZ019", "abcXYZ019"},
        {u" ", "%20"},
        {u"clave secreta", "clave%20secreta"},
        {u"*#%<>[]&=+", "%2A%23%25%3C%3E%5B%5D%26%3D%2B"},
        {u"-._,;:/?!$'()~", "-._,;:/?!$'()~"},
        {u"\"@\\^`{|}", "\"@\\^`{|}"},
        {u"\u007F", "\x7F"},
        {u"LUZ_&_GAS", "LUZ_%26_GAS"},
        {u"\u00C9", "%C3%89"},
        {u"Año", "A%C3%B1o"},
        {u"\u20AC", "%E2%82%AC"},
        {u"\t\r\n", "%09%0D%0A"},
        {std::u16string(1, u'\0'), "%00"},
        {u"\U0001F600", "%F0%9F%98%80"},
        {std::u16string{0xD83D}, "%EF%BF%BD"},
        {std::u16string{0xDE00, u'a'}, "%EF%BF%BDa"},
        {std::u16string{0xDE00, 0xD83D}, "%EF%BF%BD%EF%BF%BD"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(encodeFormValue(c.value), c.encoded);
    }
}

struct BodyCase {
    FieldList fields;
    std::string body;
};

TEST(FormEncoding, JoinsEntriesEncodingOnlyTheirValues)
{
    const BodyCase cases[] = {
        {{}, ""},
        {{u"a=1"}, "a=1"},
        {{u"a=1", u"llaveempresa=mi clave", u"vacio="}, "a=1&llaveempresa=mi%20clave&vacio="},
        {{u"k=a=b&c"}, "k=a%3Db%26c"},
        {{u"sinvalor", u"w_elimina=1"}, "sinvalor&w_elimina=1"},
        {{u"nombre=José Ñ"}, "nombre=Jos%C3%A9%20%C3%91"},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(encodeFormBody(c.fields), c.body);
    }
}

}  // namespace
}  // namespace ruvelta
