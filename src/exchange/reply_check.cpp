/*
 * Words the log lines for a server's reply and for a post that got none.
 */
#include "exchange/reply_check.h"

namespace ruvelta {

std::u16string verdictLine(std::u16string_view resultado)
{
    if (resultado == u"0")
        return u"resultado: 0 Servicio no disponible";
    // The whole text must match exactly; even an extra space in the reply makes it a processing
    // error, quoted in full below.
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
