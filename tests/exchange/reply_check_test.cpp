/*
 * Pins, character for character, the text that a server's reply or a failed connection is turned
 * into. One test runs whole replies through verdictLine, the other compares the lines that
 * transportFailureLines gives for a file name.
 */
#include "exchange/reply_check.h"

#include "platform/text_codec.h"

#include <gtest/gtest.h>

namespace ruvelta {
namespace {

struct VerdictCase {
    std::u16string reply;
    std::u16string line;
};

TEST(ReplyCheck, JudgesTheWholeReplyExactly)
{
    // Only an exact match counts: a trailing line break, a space at either end or a lower-case
    // "resultado" makes a success an error, and "0 " is not "0". The error line then repeats the
    // reply untouched, its spaces and line breaks included.
    const VerdictCase cases[] = {
        {u"[{\"Resultado\":\"1\"}]", u"     resultado: OK"},
        {u"0", u"resultado: 0 Servicio no disponible"},
        {u"", u"Error de procesamiento: "},
        {u"[{\"Resultado\":\"1\"}]\r\n", u"Error de procesamiento: [{\"Resultado\":\"1\"}]\r\n"},
        {u" [{\"Resultado\":\"1\"}] ", u"Error de procesamiento:  [{\"Resultado\":\"1\"}] "},
        {u"[{\"resultado\":\"1\"}]", u"Error de procesamiento: [{\"resultado\":\"1\"}]"},
        {u"0 ", u"Error de procesamiento: 0 "},
        {u"[{\"Resultado\":\"0\"}]", u"Error de procesamiento: [{\"Resultado\":\"0\"}]"},
        {u"Fallo: año", u"Error de procesamiento: Fallo: año"},
    };
    EXPECT_EQ(kSuccessReply.size(), 19u);
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(toUtf8(c.reply));
        EXPECT_EQ(verdictLine(c.reply), c.line);
    }
}

TEST(ReplyCheck, NamesTheFileInTheTransportFailureLines)
{
    const std::vector<std::u16string> expected = {
        u"Imposible conectar con hosting remoto. Archivo no enviado...cartera 01.txt",
        u"Verifique su conexi\u00f3n a internet",
        u"Una vez resuelto el problema detenga este servicio y reinicie la aplicaci\u00f3n",
    };
    EXPECT_EQ(transportFailureLines(u"cartera 01.txt"), expected);
}

}  // namespace
}  // namespace ruvelta
