// The transport's reply parser on any reply bytes, handed over in reads of a socket's size as the transport reads
// them: the reply ends with a text or a transport failure, never another exception, and the text is never longer
// than the reply. This covers the parser's limits, interim replies, chunked and close-delimited bodies, and the
// charset decoding of the body.

#include "exchange/form_client.h"
#include "fuzz_property.h"
#include "net/http_reply_parser.h"

#include <string>
#include <string_view>

using namespace ruvelta;
using namespace std::chrono_literals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view reply = fuzz::bytesOf(data, size);
    std::string_view unread = reply;
    const ReadMore readMore = [&unread](std::string& into) {
        constexpr std::size_t kSocketRead = 16384;
        if (unread.empty())
            return false;
        const std::string_view piece = unread.substr(0, kSocketRead);
        into.append(piece);
        unread.remove_prefix(piece.size());
        return true;
    };
    const BodySink keptInReply;
    try {
        const ReceivedReply received = receiveReply(keptInReply, HttpLimits{1s, 2s, 1024 * 1024}, readMore);
        const std::u16string text = decodeBody(received.reply);
        fuzz::require(text.size() <= reply.size(), "the reply text is longer than the reply");
    } catch (const TransportError&) {
    }
    return 0;
}
