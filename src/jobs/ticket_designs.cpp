// The ticket design job: the design file's lines are regrouped into one record per design, written back, and each
// record is posted.

#include "exchange/field_tokenizer.h"
#include "jobs/outbox_readiness.h"
#include "jobs/outbox_upload.h"

#include <algorithm>

namespace ruvelta {

namespace {

// A design's line break as the server wants it: these four characters, not a real line break.
constexpr std::u16string_view kLineBreakMarker = u"\\r\\n";
constexpr std::u16string_view kEmptyDesignLine = u"<>";

// A design file that an earlier run rewrote and left in the outbox (a record was refused) already holds records:
// every line ends with the marker and none holds a separator. Regrouped again they would yield nothing.
bool holdsRecords(const Lines& lines)
{
    return std::ranges::all_of(lines, [](const std::u16string& line) {
        return line.ends_with(kLineBreakMarker) && line.find(u';') == std::u16string::npos;
    });
}

}  // namespace

Lines PreparaLineasTexto(const Lines& StrCFG)
{
    Lines records;
    std::u16string pending;
    for (const std::u16string& line : StrCFG) {
        std::u16string piece;
        if (line == kEmptyDesignLine)
            piece = kLineBreakMarker;
        else if (!line.empty())
            piece.append(line).append(kLineBreakMarker);

        if (piece.find(u';') == std::u16string::npos) {
            pending += piece;
            continue;
        }
        std::erase(piece, u';');
        records.push_back(pending + piece);
        pending.clear();
    }
    return records;  // text after the last ';' belongs to no design
}

DesignsUpload::DesignsUpload(JobWindow& window, RecordExchange& exchange)
    : OutboxUpload({
        .pattern = kDesignFile,
        .announcement = u"...Procesando archivo de diseño: ",
        .failureText = u" !! Error al intentar sincronizar los tickets: ",
        .setsAsideFileWithNothingToSend = true,
        .joinsRestOfSentFile = false,
    }),
      window_(window),
      exchange_(exchange)
{}

std::optional<Lines> DesignsUpload::recordsOf(const Lines& lines) const
{
    return holdsRecords(lines) ? lines : PreparaLineasTexto(lines);
}

void DesignsUpload::startFile()
{
    window_.setProgress(0);
}

RecordVerdict DesignsUpload::SubeLineaDetalleTicket(const std::u16string& nArchivoCSV, const std::u16string& sLinea,
                                                    int pNumLinea)
{
    FieldList fields;
    const std::vector<std::u16string> values = SeparaCampos(sLinea);
    if (!values.empty()) {
        fields.push_back(u"nombre=" + values[0]);
        window_.appendLog(u">> " + values[0]);
    }
    if (values.size() > 1)
        fields.push_back(u"Texto=" + values[1]);
    fields.push_back(u"llaveempresa=" + window_.companyKey());
    fields.push_back(pNumLinea == 0 ? u"w_elimina=1" : u"w_elimina=0");
    return exchange_.post(nArchivoCSV, u"/put_kdtickets", fields, std::nullopt);
}

}  // namespace ruvelta
