#include "exchange/reply_check.h"

namespace ruvelta {

namespace {

constexpr std::u16string_view kUnavailableReply = u"0";

}  // namespace

RecordVerdict RecordVerdict::ofReply(std::u16string reply)
{
    if (reply == kSuccessReply)
        return {};
    return {Outcome::refused, std::move(reply), {}};
}

bool RecordVerdict::mayTryAgain() const
{
    return outcome == Outcome::notReached || (outcome == Outcome::refused && reply == kUnavailableReply);
}

std::u16string verdictLine(std::u16string_view resultado)
{
    if (resultado == kUnavailableReply)
        return u"resultado: 0 Servicio no disponible";
    if (resultado == kSuccessReply)
        return u"     resultado: OK";
    return u"Error de procesamiento: " + std::u16string(resultado);
}

std::vector<std::u16string> transportFailureLines(std::u16string_view nArchivoCSV)
{
    return {
        u"Imposible conectar con hosting remoto. Archivo no enviado..." + std::u16string(nArchivoCSV),
        u"Verifique su conexión a internet",
        u"Una vez resuelto el problema detenga este servicio y reinicie la aplicación",
    };
}

}  // namespace ruvelta
