#pragma once
// The server's database: companies and their key digests, the portfolio rows and ticket designs that the desktop
// program posts, and the receipts waiting to be downloaded. One SQLite file; every change is one transaction.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace ruvelta::server {

// The form names of a portfolio line, in the order of its fields.
inline constexpr std::array<std::string_view, 56> kPortfolioFieldNames = {
    "idruta",    "rutanombre",  "llave",     "idpromo",      "idperiodo", "anual",        "sem",      "idvrem",
    "fecha",     "perpago",     "numpagos",  "ultimoabono",  "total",     "aboper",       "impcred",  "cargos",
    "abonos",    "saldo",       "impvenc",   "rec_idrec",    "rec_cb",    "rec_fecha",    "idperson", "nombre",
    "callenums", "col",         "mpo",       "edo",          "cp",        "telcel",       "tel",      "email",
    "diavisita", "a1_idperson", "a1_nombre", "a1_callenums", "a1_col",    "a1_mpo",       "a1_edo",   "a1_cp",
    "a1_telcel", "a1_tel",      "a1_email",  "a2_idperson",  "a2_nombre", "a2_callenums", "a2_col",   "a2_mpo",
    "a2_edo",    "a2_cp",       "a2_telcel", "a2_tel",       "a2_email",  "latitud",      "longitud", "notifsms",
};
inline constexpr std::size_t kRouteField = 0;  // idruta

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Another connection held the database for longer than this store may wait; trying again later may succeed.
class StoreBusy : public StoreError {
public:
    using StoreError::StoreError;
};

using CompanyId = std::int64_t;

struct Company {
    CompanyId id = 0;
    std::string name;
    std::string createdAt;
};

// A portfolio line as received: the value of each field that was sent, nothing for a field that was not.
using PortfolioFields = std::array<std::optional<std::string>, kPortfolioFieldNames.size()>;

struct PortfolioRow {
    std::int64_t id = 0;
    std::string receivedAt;
    PortfolioFields fields;
};

struct Design {
    std::optional<std::string> name;
    std::optional<std::string> text;
};

struct StoredDesign {
    std::int64_t id = 0;
    std::string receivedAt;
    Design design;
};

struct Receipt {
    std::int64_t id = 0;
    std::string text;
    std::string createdAt;
    std::optional<std::string> handedOverAt;
};

using BatchId = std::int64_t;

// The receipts of one download, as they were handed over together.
struct ReceiptBatch {
    BatchId id = 0;
    std::vector<Receipt> receipts;
};

struct StoredBatch {
    BatchId id = 0;
    std::string handedOverAt;
    std::optional<std::string> requeuedAt;
    std::vector<std::int64_t> receiptIds;
};

class Store {
public:
    // Opens the file, creating it and its tables when missing. Throws StoreError. Later, a statement that finds
    // the database held by another connection waits at most busyWait, then throws StoreBusy.
    explicit Store(const std::filesystem::path& file, std::chrono::milliseconds busyWait = std::chrono::seconds(5));
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Throws StoreError when the name or the key is taken, std::invalid_argument when either is unusable.
    CompanyId addCompany(std::string_view name, std::string_view key);
    std::optional<CompanyId> companyByKey(std::string_view key);
    std::optional<CompanyId> companyByName(std::string_view name);
    std::vector<Company> companies();

    // With replaceRoute, the company's rows of the same route (idruta, or rows without one when it is absent)
    // are removed first.
    void putPortfolioRow(CompanyId company, const PortfolioFields& fields, bool replaceRoute);
    // Every row of the company, or those of one route, in the order received.
    std::vector<PortfolioRow> portfolio(CompanyId company, const std::optional<std::string>& route = {});

    // With replaceAll, the company's designs are removed first.
    void putDesign(CompanyId company, const Design& design, bool replaceAll);
    std::vector<StoredDesign> designs(CompanyId company);

    // Pieces must be UTF-8 without ';', line breaks or NUL: the download joins them with ';' and the desktop
    // program turns every ';' and line break into a new line. Throws std::invalid_argument otherwise.
    void addReceipts(CompanyId company, const std::vector<std::string>& pieces);
    // The company's receipts not yet handed over, oldest first, marked as handed over in the same transaction and
    // recorded as one batch (none when nothing is pending).
    std::optional<ReceiptBatch> claimPendingReceipts(CompanyId company);
    // Undoes a claim whose reply never left the server: its receipts are pending again, the batch is forgotten.
    void releaseBatch(BatchId batch);
    // Puts a batch's receipts back in the queue, for a client that lost what it received; the batch stays listed
    // as requeued. Throws std::invalid_argument for an unknown batch or one requeued already.
    void requeueBatch(BatchId batch);
    std::vector<Receipt> receipts(CompanyId company);
    std::vector<StoredBatch> batches(CompanyId company);

private:
    sqlite3* db_ = nullptr;
};

}  // namespace ruvelta::server
