/*
 * Runs the administration commands against the store. A table maps each command word to its
 * argument count and its handler; runAdminCommand checks the count before it calls the handler, so
 * handlers index line.arguments without checking again. Commands on an existing company turn its
 * name into an id first, and the listing commands build one JSON array and print it whole.
 * Failures leave as exceptions, as nothing here catches them.
 */
#include "admin.h"

#include "company_keys.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <functional>
#include <istream>
#include <ostream>

namespace ruvelta::server {

namespace {

using Json = nlohmann::ordered_json;

// The two fields are read together: {1, true} accepts one argument or more, {1, false} exactly
// one. Options are not part of the count.
struct AdminCommand {
    std::size_t arguments;  // exact count of positional arguments, or...
    bool moreAllowed;       // ...at least that many
    std::function<void(const CommandLine&, Store&, std::istream&, std::ostream&)> run;
};

std::string readLine(std::istream& in)
{
    std::string line;
    // getline removes the '\n' but leaves the '\r' of a CRLF line, so "abc\r\n" comes back as
    // "abc". At the end of the input the result is empty, just as for a blank line.
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Throws for an unknown name, so a mistyped company is reported as an error and does not look like
// one with an empty list.
CompanyId companyNamed(Store& store, const std::string& name)
{
    const auto company = store.companyByName(name);
    if (!company)
        throw std::invalid_argument("no company is named \"" + name + "\"");
    return *company;
}

// An absent value becomes null, so the key still appears in the printed object.
Json optionalText(const std::optional<std::string>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

void print(std::ostream& out, const Json& json)
{
    // With the replace handler, stored bytes that are not UTF-8 print as U+FFFD; the default
    // handler would throw and lose the whole listing.
    out << json.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

void addCompany(const CommandLine& line, Store& store, std::istream& in, std::ostream& out)
{
    const bool keyGiven = line.flag("--key-stdin");
    const std::string key = keyGiven ? readLine(in) : generateCompanyKey();
    // The store comes before the output: when it throws, no key has been printed for a company
    // that was not added.
    store.addCompany(line.arguments[0], key);
    if (!keyGiven)
        out << key << '\n';
}

void addReceipts(const CommandLine& line, Store& store, std::istream& in, std::ostream&)
{
    // Looked up first, so an unknown company fails before standard input is read.
    const CompanyId company = companyNamed(store, line.arguments[0]);
    std::vector<std::string> pieces(line.arguments.begin() + 1, line.arguments.end());
    if (pieces.empty()) {
        // The read after the last newline yields an empty text and ends the loop; the test for
        // empty pieces drops it along with blank lines. "a\n\nb\n" gives a and b.
        while (in) {
            std::string piece = readLine(in);
            if (!piece.empty())
                pieces.push_back(std::move(piece));
        }
    }
    store.addReceipts(company, pieces);
}

void listCompanies(const CommandLine&, Store& store, std::istream&, std::ostream& out)
{
    // Starts as an array, so that an empty result prints [] and not null.
    Json list = Json::array();
    for (const auto& company : store.companies())
        list.push_back({{"id", company.id}, {"name", company.name}, {"created_at", company.createdAt}});
    print(out, list);
}

void listPortfolio(const CommandLine& line, Store& store, std::istream&, std::ostream& out)
{
    Json list = Json::array();
    // Without --route the store receives nullopt, otherwise the text as typed.
    for (const auto& row : store.portfolio(companyNamed(store, line.arguments[0]), line.option("--route"))) {
        Json fields = Json::object();  // only the fields that were sent
        // The index ties each value to its name, so row.fields and kPortfolioFieldNames must keep
        // the same order.
        for (std::size_t i = 0; i < row.fields.size(); ++i)
            if (row.fields[i])
                fields[std::string(kPortfolioFieldNames[i])] = *row.fields[i];
        list.push_back({{"id", row.id}, {"received_at", row.receivedAt}, {"fields", fields}});
    }
    print(out, list);
}

void listDesigns(const CommandLine& line, Store& store, std::istream&, std::ostream& out)
{
    Json list = Json::array();
    for (const auto& stored : store.designs(companyNamed(store, line.arguments[0])))
        list.push_back({{"id", stored.id},
                        {"received_at", stored.receivedAt},
                        {"nombre", optionalText(stored.design.name)},
                        {"Texto", optionalText(stored.design.text)}});
    print(out, list);
}

void listReceipts(const CommandLine& line, Store& store, std::istream&, std::ostream& out)
{
    Json list = Json::array();
    for (const auto& receipt : store.receipts(companyNamed(store, line.arguments[0])))
        list.push_back({{"id", receipt.id},
                        {"text", receipt.text},
                        {"created_at", receipt.createdAt},
                        {"handed_over_at", optionalText(receipt.handedOverAt)}});
    print(out, list);
}

void listBatches(const CommandLine& line, Store& store, std::istream&, std::ostream& out)
{
    Json list = Json::array();
    for (const auto& batch : store.batches(companyNamed(store, line.arguments[0])))
        list.push_back({{"id", batch.id},
                        {"handed_over_at", batch.handedOverAt},
                        {"requeued_at", optionalText(batch.requeuedAt)},
                        {"receipts", batch.receiptIds}});
    print(out, list);
}

void requeueBatch(const CommandLine& line, Store& store, std::istream&, std::ostream&)
{
    const std::string& text = line.arguments[0];
    BatchId batch = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), batch);
    // The whole text must be one positive number. "12x" stops before its end, an empty or too
    // large one sets ec, and "0" parses but fails the last test. from_chars takes no leading space
    // or '+' either.
    if (ec != std::errc() || end != text.data() + text.size() || batch <= 0)
        throw UsageError("requeue-batch needs a batch number, not \"" + text + "\"");
    store.requeueBatch(batch);
}

const std::map<std::string, AdminCommand>& adminCommands()
{
    // Both functions below read this table, so an entry here is enough to make a command known and
    // runnable; kUsageText is kept separately.
    static const std::map<std::string, AdminCommand> commands = {
        {"add-company", {1, false, addCompany}},  {"add-receipts", {1, true, addReceipts}},
        {"companies", {0, false, listCompanies}}, {"portfolio", {1, false, listPortfolio}},
        {"designs", {1, false, listDesigns}},     {"receipts", {1, false, listReceipts}},
        {"batches", {1, false, listBatches}},     {"requeue-batch", {1, false, requeueBatch}},
    };
    return commands;
}

}  // namespace

bool isAdminCommand(const std::string& command)
{
    return adminCommands().contains(command);
}

void runAdminCommand(const CommandLine& line, Store& store, std::istream& in, std::ostream& out)
{
    const auto found = adminCommands().find(line.command);
    // Checked here too, so a caller need not have asked isAdminCommand first.
    if (found == adminCommands().end())
        throw UsageError("unknown command " + line.command);
    const AdminCommand& command = found->second;
    const std::size_t count = line.arguments.size();
    // For add-receipts {1, true}, no argument is refused, while one or four pass; for companies
    // {0, false}, a single one is already too many.
    if (count < command.arguments || (!command.moreAllowed && count > command.arguments))
        throw UsageError("wrong number of arguments for " + line.command);
    command.run(line, store, in, out);
}

}  // namespace ruvelta::server
