#include "request_handler.h"

#include "form_decoding.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <utility>

namespace ruvelta::server {

namespace {

constexpr std::string_view kPortfolioPath = "/put_kdcartera";
constexpr std::string_view kDesignPath = "/put_kdtickets";
constexpr std::string_view kReceiptsPath = "/get_kdcartera/";
constexpr std::string_view kCompanyKeyField = "llaveempresa";
constexpr std::string_view kReplaceField = "w_elimina";
constexpr std::array<std::string_view, 2> kDesignFieldNames = {"nombre", "Texto"};

// A request that ends in an error status; the message becomes the reply's plain-text body.
struct Refusal {
    unsigned status;
    std::string message;
};

Reply plainText(unsigned status, std::string message)
{
    return {status, "text/plain; charset=utf-8", std::move(message) + "\n", {}, {}};
}

// The desktop program shows any reply other than the success reply in its log, behind "Error de procesamiento: ".
// A body of the success reply's shape says there what is wrong with the key, in the user's language. A bare "0"
// would be logged as "Servicio no disponible", and an error status as a connection failure: both would send the
// user looking in the wrong place.
Reply keyRefusal(std::string_view companyKey)
{
    const std::string reason = companyKey.empty() ? "Falta la llave de empresa" : "Llave de empresa no válida";
    return {200, "text/html; charset=utf-8", R"([{"Resultado":"0","Error":")" + reason + R"("}])", {}, {}};
}

Reply accepted()
{
    return {200, "text/html; charset=utf-8", std::string(kSuccessReply), {}, {}};
}

std::string lowerAscii(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool isFormContentType(std::string_view contentType)
{
    std::string_view mediaType = contentType.substr(0, contentType.find(';'));
    while (!mediaType.empty() && (mediaType.back() == ' ' || mediaType.back() == '\t'))
        mediaType.remove_suffix(1);
    return lowerAscii(mediaType) == "application/x-www-form-urlencoded";
}

// The fields of an upload form: the record's own (each at most once, none required), then the company key and
// the replace flag (both required).
struct Upload {
    std::map<std::string, std::string, std::less<>> fields;
    std::string companyKey;
    bool replace = false;
};

Upload readUpload(const IncomingRequest& request, std::span<const std::string_view> recordFieldNames)
{
    if (!isFormContentType(request.contentType))
        throw Refusal{415, "the body must be application/x-www-form-urlencoded"};
    std::optional<std::string> companyKey, replace;
    Upload upload;
    for (auto& field : parseForm(request.body)) {
        const bool known =
            std::find(recordFieldNames.begin(), recordFieldNames.end(), field.name) != recordFieldNames.end();
        bool fresh = true;
        if (known)
            fresh = upload.fields.emplace(field.name, std::move(field.value)).second;
        else if (field.name == kCompanyKeyField)
            fresh = !std::exchange(companyKey, std::move(field.value));
        else if (field.name == kReplaceField)
            fresh = !std::exchange(replace, std::move(field.value));
        else
            throw MalformedRequest("unknown form field \"" + field.name + "\"");
        if (!fresh)
            throw MalformedRequest("form field \"" + field.name + "\" sent twice");
    }
    if (!companyKey)
        throw MalformedRequest("the form has no \"llaveempresa\" field");
    if (!replace || (*replace != "0" && *replace != "1"))
        throw MalformedRequest("the form needs \"w_elimina\" with the value 0 or 1");
    upload.companyKey = std::move(*companyKey);
    upload.replace = *replace == "1";
    return upload;
}

std::optional<std::string> take(std::map<std::string, std::string, std::less<>>& fields, std::string_view name)
{
    const auto found = fields.find(name);
    if (found == fields.end())
        return std::nullopt;
    return std::move(found->second);
}

std::optional<std::string_view> queryValue(const FormFields& query, std::string_view name)
{
    for (const auto& field : query)
        if (field.name == name)
            return field.value;
    return std::nullopt;
}

}  // namespace

Reply RequestHandler::handle(const IncomingRequest& request)
{
    const std::size_t queryStart = std::min(request.target.find('?'), request.target.size());
    const std::string_view path = request.target.substr(0, queryStart);
    const std::string_view query = request.target.substr(std::min(queryStart + 1, request.target.size()));
    const auto route = [&](std::string_view method, auto&& respond) {
        if (request.method != method) {
            Reply reply = plainText(405, "this address takes " + std::string(method) + " requests only");
            reply.allow = method;
            return reply;
        }
        return respond();
    };
    try {
        if (path == kPortfolioPath)
            return route("POST", [&] { return putPortfolio(request); });
        if (path == kDesignPath)
            return route("POST", [&] { return putDesign(request); });
        if (path == kReceiptsPath || path == kReceiptsPath.substr(0, kReceiptsPath.size() - 1))
            return route("GET", [&] { return getReceipts(query); });
        return plainText(404, "no such address");
    } catch (const Refusal& refusal) {
        return plainText(refusal.status, refusal.message);
    } catch (const MalformedRequest& malformed) {
        return plainText(400, std::string("malformed request: ") + malformed.what());
    } catch (const StoreBusy&) {
        // Waiting longer would hold up every other connection: the client may simply try again.
        return plainText(503, "the database is busy; nothing was changed, try again shortly");
    } catch (const std::exception& failure) {
        std::clog << "request failed: " << failure.what() << std::endl;
        return plainText(500, "the server could not store or read the data; nothing was changed");
    }
}

Reply RequestHandler::putPortfolio(const IncomingRequest& request)
{
    Upload upload = readUpload(request, kPortfolioFieldNames);
    const auto company = store_.companyByKey(upload.companyKey);
    if (!company)
        return keyRefusal(upload.companyKey);
    PortfolioFields fields;
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields[i] = take(upload.fields, kPortfolioFieldNames[i]);
    store_.putPortfolioRow(*company, fields, upload.replace);
    return accepted();
}

Reply RequestHandler::putDesign(const IncomingRequest& request)
{
    Upload upload = readUpload(request, kDesignFieldNames);
    const auto company = store_.companyByKey(upload.companyKey);
    if (!company)
        return keyRefusal(upload.companyKey);
    store_.putDesign(*company, {take(upload.fields, "nombre"), take(upload.fields, "Texto")}, upload.replace);
    return accepted();
}

Reply RequestHandler::getReceipts(std::string_view query)
{
    const FormFields parameters = parseForm(query);
    const std::string_view companyKey = queryValue(parameters, kCompanyKeyField).value_or("");
    const auto company = store_.companyByKey(companyKey);
    if (!company)
        return plainText(403, companyKey.empty() ? "the company key is missing" : "unknown company key");

    // procesados=1 hands the receipts over; without it they are only shown.
    Reply reply{200, "text/plain; charset=utf-8", {}, {}, {}};
    std::vector<Receipt> receipts;
    if (queryValue(parameters, "procesados") == "1") {
        if (auto batch = store_.claimPendingReceipts(*company)) {
            receipts = std::move(batch->receipts);
            reply.undoIfUnsent = [this, id = batch->id] { store_.releaseBatch(id); };
        }
    } else {
        receipts = store_.receipts(*company);
        std::erase_if(receipts, [](const Receipt& receipt) { return receipt.handedOverAt.has_value(); });
    }

    // The desktop program reads the file without a byte order mark in the Windows code page; the mark makes it
    // read the text as UTF-8, accents included.
    for (const auto& receipt : receipts)
        reply.body += (reply.body.empty() ? "\xEF\xBB\xBF" : ";") + receipt.text;
    return reply;
}

}  // namespace ruvelta::server
