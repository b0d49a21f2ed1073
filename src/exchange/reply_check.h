#pragma once
// How a server's reply to a post is judged and reported.

#include <string>
#include <string_view>
#include <vector>

namespace ruvelta {

// The only reply that means the server took the record.
inline constexpr std::u16string_view kSuccessReply = u"[{\"Resultado\":\"1\"}]";

// The log line for a reply text: "     resultado: OK", "resultado: 0 Servicio no disponible" or
// "Error de procesamiento: " + the reply.
std::u16string verdictLine(std::u16string_view resultado);

// The three log lines for a post that got no reply text, naming the file being sent.
std::vector<std::u16string> transportFailureLines(std::u16string_view nArchivoCSV);

}  // namespace ruvelta
