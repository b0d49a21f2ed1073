// The portfolio job: every line of every outbox text file is one loan, posted as a form of named fields.

#include "exchange/field_tokenizer.h"
#include "jobs/outbox_readiness.h"
#include "jobs/outbox_upload.h"

#include <array>

namespace ruvelta {

namespace {

// Form field name of each position of a portfolio line; later positions are not sent.
constexpr std::array<std::u16string_view, 56> kPortfolioFields = {
    u"idruta",       u"rutanombre",  u"llave",     u"idpromo",      u"idperiodo",   u"anual",       u"sem",
    u"idvrem",       u"fecha",       u"perpago",   u"numpagos",     u"ultimoabono", u"total",       u"aboper",
    u"impcred",      u"cargos",      u"abonos",    u"saldo",        u"impvenc",     u"rec_idrec",   u"rec_cb",
    u"rec_fecha",    u"idperson",    u"nombre",    u"callenums",    u"col",         u"mpo",         u"edo",
    u"cp",           u"telcel",      u"tel",       u"email",        u"diavisita",   u"a1_idperson", u"a1_nombre",
    u"a1_callenums", u"a1_col",      u"a1_mpo",    u"a1_edo",       u"a1_cp",       u"a1_telcel",   u"a1_tel",
    u"a1_email",     u"a2_idperson", u"a2_nombre", u"a2_callenums", u"a2_col",      u"a2_mpo",      u"a2_edo",
    u"a2_cp",        u"a2_telcel",   u"a2_tel",    u"a2_email",     u"latitud",     u"longitud",    u"notifsms",
};

// These positions are zero-based indexes into kPortfolioFields: 0 is idruta, 7 idvrem, 19
// rec_idrec and 23 nombre. A name inserted in or removed from the table shifts them, so the two
// must change together.
constexpr std::size_t kRoutePosition = 0;
constexpr std::size_t kLoanPosition = 7;
constexpr std::size_t kReceiptPosition = 19;
constexpr std::size_t kNamePosition = 23;

std::u16string entry(std::u16string_view name, std::u16string_view value)
{
    std::u16string text(name);
    text += u'=';
    return text.append(value);
}

// The loan's one-line summary, grown as its fields go by.
void addToSummary(std::u16string& summary, std::size_t position, const std::u16string& field)
{
    // The loan position assigns where the later ones append, so it must come before them in the
    // line. Values 845, 31 and N at positions 7, 19 and 23 give "ID ptmo:845 ID recibo:31 N"; a
    // line of seven fields or fewer leaves the summary empty.
    if (position == kLoanPosition)
        summary = u"ID ptmo:" + field;
    else if (position == kReceiptPosition)
        summary += u" ID recibo:" + field;
    else if (position == kNamePosition)
        summary += u" " + field;
}

}  // namespace

PortfolioUpload::PortfolioUpload(JobWindow& window, RecordExchange& exchange)
    : OutboxUpload({
        .pattern = kPortfolioFiles,
        .announcement = u"...Procesando archivo: ",
        .failureText = u" !! Error al intentar sincronizar la cartera: ",
        .setsAsideFileWithNothingToSend = false,
        .joinsRestOfSentFile = true,
    }),
      window_(window),
      exchange_(exchange)
{}

// Must run before the first line of each file. Without the clearing, a file that begins with the
// route the previous file ended on would send w_elimina=0 on its first line.
void PortfolioUpload::startFile()
{
    window_.setProgress(0);
    w_idruta.clear();
}

RecordVerdict PortfolioUpload::SubeLineaDetalle(const std::u16string& nArchivoCSV, const std::u16string& sLinea,
                                                int /*pNumLinea*/)
{
    FieldList fields;
    std::u16string summary;
    std::u16string routeId;
    const std::vector<std::u16string> values = SeparaCampos(sLinea);
    // The shorter of the two lists ends the loop: a short line posts only the fields it has, and
    // the names left over are not sent as empty ones.
    for (std::size_t position = 0; position < values.size() && position < kPortfolioFields.size(); ++position) {
        const std::u16string& value = values[position];
        fields.push_back(entry(kPortfolioFields[position], value));
        if (position == kRoutePosition)
            routeId = value;
        addToSummary(summary, position, value);
    }
    fields.push_back(entry(u"llaveempresa", window_.companyKey()));
    // w_elimina marks the first line of each run of lines of one route.
    if (routeId != w_idruta) {
        // Only the line just before is compared, so routes 5, 5, 8, 5 send 1, 0, 1, 1: a route
        // that comes back later counts as a new run.
        fields.push_back(u"w_elimina=1");
        w_idruta = routeId;
    } else {
        fields.push_back(u"w_elimina=0");
    }
    // The summary is handed over rather than logged here, because post writes it only once a reply
    // has arrived, just above the verdict's line.
    return exchange_.post(nArchivoCSV, u"/put_kdcartera", fields, u">> " + summary);
}

}  // namespace ruvelta
