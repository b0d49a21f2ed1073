#pragma once
// How a server's reply to a post is judged and reported.

#include "net/transport_error.h"

#include <string>
#include <string_view>
#include <vector>

namespace ruvelta {

// The only reply that means the server took the record.
inline constexpr std::u16string_view kSuccessReply = u"[{\"Resultado\":\"1\"}]";

// What became of one record: the server took it, refused it with its reply, or was not reached.
struct RecordVerdict {
    enum class Outcome { accepted, refused, notReached };
    Outcome outcome = Outcome::accepted;
    std::u16string reply;                                   // refused: the server's words
    TransportFailure cause = TransportFailure::connection;  // not reached: why

    static RecordVerdict ofReply(std::u16string reply);
    static RecordVerdict notReachedFor(TransportFailure cause) { return {Outcome::notReached, {}, cause}; }
    bool accepted() const { return outcome == Outcome::accepted; }
    // The server could not be reached, or said it is not available ("0"), rather than refusing the record: the same
    // record may well be taken later.
    bool mayTryAgain() const;
};

// The log line for a reply text: "     resultado: OK", "resultado: 0 Servicio no disponible" or
// "Error de procesamiento: " + the reply.
std::u16string verdictLine(std::u16string_view resultado);

// The three log lines for a post that got no reply text, naming the file being sent.
std::vector<std::u16string> transportFailureLines(std::u16string_view nArchivoCSV);

}  // namespace ruvelta
