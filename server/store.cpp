/*
 * Keeps companies, their uploaded portfolio rows and designs, and their receipts in one SQLite
 * database, through a single connection. Opening it brings the schema up to date, and the writing
 * methods wrap their statements in a Transaction that rolls back unless commit() is reached. A
 * receipt is pending while its handed_over_at is NULL: claiming stamps it and records it in a
 * batch, releasing erases that batch, and requeueing clears the stamps but keeps the batch as
 * history. Failures reported by SQLite become StoreBusy, which a caller may retry, or StoreError.
 */
#include "store.h"

#include "company_keys.h"
#include "form_decoding.h"

#include <sqlite3.h>

namespace ruvelta::server {

namespace {

// 1: companies, portfolio rows, designs, receipts. 2: hand-over batches.
constexpr int kSchemaVersion = 2;
// An SQL expression, not a value: it is spliced into column defaults and statements, and SQLite
// evaluates it when a row is written.
constexpr const char* kUtcNow = "strftime('%Y-%m-%dT%H:%M:%SZ','now')";

// Extended result codes keep the primary code in their low byte. SQLITE_BUSY_SNAPSHOT, for
// example, is 517, and 517 & 0xFF is 5, SQLITE_BUSY, so every kind of busy becomes StoreBusy.
[[noreturn]] void raise(int resultCode, const std::string& message)
{
    if ((resultCode & 0xFF) == SQLITE_BUSY)
        throw StoreBusy(message);
    throw StoreError(message);
}

// Must run straight after the failing call, because SQLite keeps the code and message of the
// connection's latest call.
[[noreturn]] void fail(sqlite3* db, const std::string& what)
{
    raise(sqlite3_errcode(db), what + ": " + sqlite3_errmsg(db));
}

void execute(sqlite3* db, const std::string& sql)
{
    char* message = nullptr;
    if (const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message); result != SQLITE_OK) {
        // Copied before the buffer is freed, since raise() throws and leaves no later chance to
        // free it.
        const std::string reason = message ? message : "unknown error";
        sqlite3_free(message);
        raise(result, "database statement failed: " + reason);
    }
}

// A prepared statement; values are always bound, never spliced into the SQL.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) : db_(db)
    {
        // The destructor doesn't run when a constructor throws, but SQLite leaves the pointer null
        // when preparing fails, so nothing leaks.
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK)
            fail(db, "cannot prepare a database statement");
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, while result columns count from 0. SQLite refuses to bind to a
    // statement that has been stepped and not reset, so reuse goes through run().
    Statement& bind(int index, std::int64_t value)
    {
        check(sqlite3_bind_int64(statement_, index, value));
        return *this;
    }
    Statement& bind(int index, std::string_view value)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once. Callers rely on it when they bind
        // a temporary, such as a key digest, that is gone before step().
        check(sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // A std::string converts equally well to string_view and to optional, so without this overload
    // such a call would be ambiguous.
    Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    // An absent value is stored as NULL and an empty string as empty text, so the two stay
    // distinct when read back through optionalText().
    Statement& bind(int index, const std::optional<std::string>& value)
    {
        if (value)
            return bind(index, std::string_view(*value));
        check(sqlite3_bind_null(statement_, index));
        return *this;
    }

    // True while a row is available.
    bool step()
    {
        const int result = sqlite3_step(statement_);
        if (result == SQLITE_ROW)
            return true;
        if (result != SQLITE_DONE)
            fail(db_, "database statement failed");
        return false;
    }
    // Runs to the end and makes the statement ready for new values.
    void run()
    {
        while (step()) {
        }
        // Reset keeps the old bindings: a parameter that isn't bound again carries its previous
        // value into the next run. A failed step() throws before this point, and the destructor
        // then finalizes the statement.
        sqlite3_reset(statement_);
    }

    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    std::optional<std::string> optionalText(int column) const
    {
        if (sqlite3_column_type(statement_, column) == SQLITE_NULL)
            return std::nullopt;
        // The text is fetched before its size, so that the byte count belongs to the UTF-8 form.
        // Passing the size also keeps NUL bytes inside the value.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
    }
    std::string text(int column) const { return optionalText(column).value_or(std::string()); }

private:
    void check(int result)
    {
        if (result != SQLITE_OK)
            fail(db_, "cannot bind a database value");
    }

    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

// Everything between construction and commit() lands together or not at all.
class Transaction {
public:
    // IMMEDIATE takes the write lock at the start, so what a transaction reads can't be changed by
    // another process before it writes, and a lock conflict shows up before any change.
    // Transactions don't nest: a second BEGIN on the connection fails.
    explicit Transaction(sqlite3* db) : db_(db) { execute(db_, "BEGIN IMMEDIATE"); }
    ~Transaction()
    {
        // Calls SQLite directly because execute() may throw, which a destructor must not do. An
        // error here is ignored; SQLite may already have rolled back by itself.
        if (!committed_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit()
    {
        execute(db_, "COMMIT");
        // Set after COMMIT has succeeded, so a commit that fails still ends in a rollback.
        committed_ = true;
    }

private:
    sqlite3* db_;
    bool committed_ = false;
};

// Adds quotes but escapes none inside the name, so it suits the fixed field names and not
// arbitrary input.
std::string quoted(std::string_view name)
{
    return '"' + std::string(name) + '"';
}

// Each name brings its own leading comma, so the result must follow another column: names a and b
// give , "a", "b".
std::string portfolioColumns()
{
    std::string columns;
    for (const auto name : kPortfolioFieldNames)
        columns += ", " + quoted(name);
    return columns;
}

// Builds the version 1 tables, with one nullable text column per portfolio field. The field list
// shapes new databases only: prepareSchema() doesn't alter an existing portfolio_rows table when
// the list changes.
std::string createSchemaSql()
{
    std::string portfolioTable =
        "CREATE TABLE portfolio_rows ("
        " id INTEGER PRIMARY KEY,"
        " company INTEGER NOT NULL REFERENCES companies(id),"
        " received_at TEXT NOT NULL DEFAULT ("
        + std::string(kUtcNow) + ")";
    for (const auto name : kPortfolioFieldNames)
        portfolioTable += ", " + quoted(name) + " TEXT";
    portfolioTable += ");";
    return "CREATE TABLE companies ("
           " id INTEGER PRIMARY KEY,"
           " name TEXT NOT NULL UNIQUE,"
           " key_sha256 TEXT NOT NULL UNIQUE,"
           " created_at TEXT NOT NULL DEFAULT (" + std::string(kUtcNow) + "));" +
           portfolioTable +
           "CREATE INDEX portfolio_by_route ON portfolio_rows(company, idruta);"
           "CREATE TABLE designs ("
           " id INTEGER PRIMARY KEY,"
           " company INTEGER NOT NULL REFERENCES companies(id),"
           " received_at TEXT NOT NULL DEFAULT (" + std::string(kUtcNow) + "),"
           " name TEXT,"
           " text TEXT);"
           "CREATE TABLE receipts ("
           " id INTEGER PRIMARY KEY,"
           " company INTEGER NOT NULL REFERENCES companies(id),"
           " text TEXT NOT NULL,"
           " created_at TEXT NOT NULL DEFAULT (" + std::string(kUtcNow) + "),"
           " handed_over_at TEXT);"
           "CREATE INDEX receipts_pending ON receipts(company, handed_over_at);";
}

// Each download that hands receipts over is one batch, so that an administrator can put them back in the queue.
constexpr const char* kCreateBatchesSql =
    "CREATE TABLE batches ("
    " id INTEGER PRIMARY KEY,"
    " company INTEGER NOT NULL REFERENCES companies(id),"
    " handed_over_at TEXT NOT NULL,"
    " requeued_at TEXT);"
    "CREATE TABLE batch_receipts ("
    " batch INTEGER NOT NULL REFERENCES batches(id),"
    " receipt INTEGER NOT NULL REFERENCES receipts(id),"
    " PRIMARY KEY (batch, receipt));"
    "CREATE INDEX batches_by_company ON batches(company);";

// Applies the steps that the file lacks: a new file reads version 0 and gets both, version 1 gets
// the batches alone, and version 2 gets neither.
void prepareSchema(sqlite3* db)
{
    // Opened before the version is read, so two processes starting on the same new file can't both
    // find version 0 and create the tables twice.
    Transaction transaction(db);
    Statement versionQuery(db, "PRAGMA user_version");
    versionQuery.step();
    const auto version = versionQuery.integer(0);
    if (version < 0 || version > kSchemaVersion)
        throw StoreError("the database was made by another version of this server (schema " + std::to_string(version)
                         + ")");
    if (version == 0)
        execute(db, createSchemaSql());
    // Receipts handed over before batches existed keep their time but belong to no batch.
    if (version < 2)
        execute(db, kCreateBatchesSql);
    execute(db, "PRAGMA user_version = " + std::to_string(kSchemaVersion));
    transaction.commit();
}

bool isUsableReceiptPiece(std::string_view piece)
{
    // The explicit length 4 keeps the NUL in the set; read as a C string, the literal would end
    // before it. Semicolons are barred because the download joins receipts with them.
    return isValidUtf8(piece) && piece.find_first_of(std::string_view(";\r\n\0", 4)) == std::string_view::npos;
}

// Relies on the column order id, text, created_at, handed_over_at, which the queries passed in
// must keep.
std::vector<Receipt> readReceipts(Statement& query)
{
    std::vector<Receipt> found;
    while (query.step())
        found.push_back({query.integer(0), query.text(1), query.text(2), query.optionalText(3)});
    return found;
}

}  // namespace

Store::Store(const std::filesystem::path& file, std::chrono::milliseconds busyWait)
{
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. It holds the message and
        // must still be closed, so the reason is copied first.
        const std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw StoreError("cannot open the database " + file.string() + ": " + reason);
    }
    // The destructor doesn't run for a constructor that throws, so the handle is closed here.
    try {
        sqlite3_busy_timeout(db_, 5000);  // the admin commands may hold the file for a moment
        sqlite3_extended_result_codes(db_, 1);
        // SQLite enforces REFERENCES only on connections that ask for it. Neither this setting nor
        // the journal mode can change inside a transaction, so both come before prepareSchema().
        execute(db_, "PRAGMA foreign_keys = ON");
        execute(db_, "PRAGMA journal_mode = WAL");
        prepareSchema(db_);
        // The longer wait covers the setup alone. From here on, a locked database is reported as
        // StoreBusy after about busyWait.
        sqlite3_busy_timeout(db_, static_cast<int>(busyWait.count()));
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
}

Store::~Store()
{
    // SQLite won't close a connection that has unfinalized statements. The methods keep their
    // Statements as locals, so none is left by now.
    sqlite3_close(db_);
}

CompanyId Store::addCompany(std::string_view name, std::string_view key)
{
    if (name.empty() || !isValidUtf8(name))
        throw std::invalid_argument("a company name must be non-empty UTF-8 text");
    if (!isAcceptableCompanyKey(key))
        throw std::invalid_argument("a company key must have 8 to 128 letters, digits or - . _ ~");
    // The two lookups give readable messages. Should another process add the same name or key
    // before the insert, the UNIQUE constraints still refuse it, as a StoreError.
    if (companyByName(name))
        throw StoreError("a company named \"" + std::string(name) + "\" exists already");
    if (companyByKey(key))
        throw StoreError("another company has this key");
    Transaction transaction(db_);
    Statement insert(db_, "INSERT INTO companies(name, key_sha256) VALUES (?, ?)");
    insert.bind(1, name).bind(2, companyKeyDigest(key)).run();
    const CompanyId id = sqlite3_last_insert_rowid(db_);
    transaction.commit();
    return id;
}

std::optional<CompanyId> Store::companyByKey(std::string_view key)
{
    // A missing key is answered like an unknown one, without asking the database.
    if (key.empty())
        return std::nullopt;
    Statement query(db_, "SELECT id FROM companies WHERE key_sha256 = ?");
    query.bind(1, companyKeyDigest(key));
    if (query.step())
        return query.integer(0);
    return std::nullopt;
}

std::optional<CompanyId> Store::companyByName(std::string_view name)
{
    Statement query(db_, "SELECT id FROM companies WHERE name = ?");
    query.bind(1, name);
    if (query.step())
        return query.integer(0);
    return std::nullopt;
}

std::vector<Company> Store::companies()
{
    Statement query(db_, "SELECT id, name, created_at FROM companies ORDER BY id");
    std::vector<Company> found;
    while (query.step())
        found.push_back({query.integer(0), query.text(1), query.text(2)});
    return found;
}

void Store::putPortfolioRow(CompanyId company, const PortfolioFields& fields, bool replaceRoute)
{
    // Built once, on the first call, since the field list is fixed. The company takes parameter 1
    // and field i takes parameter i + 2.
    static const std::string insertSql = [] {
        std::string placeholders;
        for (std::size_t i = 0; i < kPortfolioFieldNames.size(); ++i)
            placeholders += ", ?";
        return "INSERT INTO portfolio_rows(company" + portfolioColumns() + ") VALUES (?" + placeholders + ")";
    }();
    Transaction transaction(db_);
    if (replaceRoute) {
        // IS also matches NULL with NULL, so an upload without a route replaces the earlier rows
        // without one; with = it would delete nothing. Three uploads for one route flagged 1, 0, 0
        // leave three rows, while 1, 1, 1 leave just the last.
        Statement remove(db_, "DELETE FROM portfolio_rows WHERE company = ? AND idruta IS ?");
        remove.bind(1, company).bind(2, fields[kRouteField]).run();
    }
    Statement insert(db_, insertSql);
    insert.bind(1, company);
    for (std::size_t i = 0; i < fields.size(); ++i)
        insert.bind(static_cast<int>(i) + 2, fields[i]);
    insert.run();
    transaction.commit();
}

// Without a route, the company's rows are all returned. The filter uses =, so rows whose route is
// NULL appear only in that full listing.
std::vector<PortfolioRow> Store::portfolio(CompanyId company, const std::optional<std::string>& route)
{
    const std::string routeFilter = route ? " AND idruta = ?" : "";
    Statement query(db_,
                    "SELECT id, received_at" + portfolioColumns() + " FROM portfolio_rows WHERE company = ?"
                        + routeFilter + " ORDER BY id");
    query.bind(1, company);
    if (route)
        query.bind(2, *route);
    std::vector<PortfolioRow> rows;
    while (query.step()) {
        PortfolioRow row{query.integer(0), query.text(1), {}};
        // Columns 0 and 1 are the id and the time, so field i sits in column i + 2.
        for (std::size_t i = 0; i < row.fields.size(); ++i)
            row.fields[i] = query.optionalText(static_cast<int>(i) + 2);
        rows.push_back(std::move(row));
    }
    return rows;
}

void Store::putDesign(CompanyId company, const Design& design, bool replaceAll)
{
    Transaction transaction(db_);
    // Clears the company's designs whatever their names, in the same transaction as the insert, so
    // a failure leaves the old ones in place.
    if (replaceAll)
        Statement(db_, "DELETE FROM designs WHERE company = ?").bind(1, company).run();
    Statement(db_, "INSERT INTO designs(company, name, text) VALUES (?, ?, ?)")
        .bind(1, company)
        .bind(2, design.name)
        .bind(3, design.text)
        .run();
    transaction.commit();
}

std::vector<StoredDesign> Store::designs(CompanyId company)
{
    Statement query(db_, "SELECT id, received_at, name, text FROM designs WHERE company = ? ORDER BY id");
    query.bind(1, company);
    std::vector<StoredDesign> found;
    while (query.step())
        found.push_back({query.integer(0), query.text(1), {query.optionalText(2), query.optionalText(3)}});
    return found;
}

void Store::addReceipts(CompanyId company, const std::vector<std::string>& pieces)
{
    // The pieces are all checked before anything is written, so one bad piece stores none of them.
    for (const auto& piece : pieces)
        if (!isUsableReceiptPiece(piece))
            throw std::invalid_argument("a receipt must be UTF-8 text without ';', line breaks or NUL");
    Transaction transaction(db_);
    Statement insert(db_, "INSERT INTO receipts(company, text) VALUES (?, ?)");
    for (const auto& piece : pieces)
        insert.bind(1, company).bind(2, piece).run();
    transaction.commit();
}

std::optional<ReceiptBatch> Store::claimPendingReceipts(CompanyId company)
{
    Transaction transaction(db_);
    Statement query(db_,
                    "SELECT id, text, created_at, handed_over_at FROM receipts"
                    " WHERE company = ? AND handed_over_at IS NULL ORDER BY id");
    query.bind(1, company);
    std::vector<Receipt> claimed = readReceipts(query);
    // Returning here rolls back a transaction that has written nothing, and no empty batch is
    // recorded.
    if (claimed.empty())
        return std::nullopt;
    Statement(db_, "INSERT INTO batches(company, handed_over_at) VALUES (?, " + std::string(kUtcNow) + ")")
        .bind(1, company)
        .run();
    // Read before the loop, whose inserts into batch_receipts change the connection's last row id.
    const BatchId batch = sqlite3_last_insert_rowid(db_);
    // Copies the time from the batch row instead of asking the clock again, so the receipts and
    // their batch agree even if the loop runs past a second.
    Statement mark(db_,
                   "UPDATE receipts SET handed_over_at = (SELECT handed_over_at FROM batches WHERE id = ?)"
                   " WHERE id = ?");
    Statement record(db_, "INSERT INTO batch_receipts(batch, receipt) VALUES (?, ?)");
    for (const Receipt& receipt : claimed) {
        mark.bind(1, batch).bind(2, receipt.id).run();
        record.bind(1, batch).bind(2, receipt.id).run();
    }
    transaction.commit();
    // The receipts were read before the update, so handedOverAt is still empty in the returned
    // copies.
    return ReceiptBatch{batch, std::move(claimed)};
}

// Undoes a claim as if it had not happened. The receipts are freed first, while batch_receipts
// still lists them; then the links go before the batch they refer to, as the foreign key demands.
// An id with no batch changes nothing.
void Store::releaseBatch(BatchId batch)
{
    Transaction transaction(db_);
    Statement(db_,
              "UPDATE receipts SET handed_over_at = NULL"
              " WHERE id IN (SELECT receipt FROM batch_receipts WHERE batch = ?)")
        .bind(1, batch)
        .run();
    Statement(db_, "DELETE FROM batch_receipts WHERE batch = ?").bind(1, batch).run();
    Statement(db_, "DELETE FROM batches WHERE id = ?").bind(1, batch).run();
    transaction.commit();
}

void Store::requeueBatch(BatchId batch)
{
    Transaction transaction(db_);
    Statement query(db_, "SELECT requeued_at FROM batches WHERE id = ?");
    query.bind(1, batch);
    if (!query.step())
        throw std::invalid_argument("there is no batch " + std::to_string(batch));
    // A second requeue could free receipts that a later batch has handed over. If batch 1 held
    // receipt 4 and batch 2 claimed it after a requeue, repeating batch 1 would make receipt 4
    // pending again.
    if (query.optionalText(0))
        throw std::invalid_argument("batch " + std::to_string(batch) + " was put back in the queue already");
    Statement(db_,
              "UPDATE receipts SET handed_over_at = NULL"
              " WHERE id IN (SELECT receipt FROM batch_receipts WHERE batch = ?)")
        .bind(1, batch)
        .run();
    Statement(db_, "UPDATE batches SET requeued_at = " + std::string(kUtcNow) + " WHERE id = ?").bind(1, batch).run();
    transaction.commit();
}

// Returns pending and handed-over receipts alike; callers tell them apart by handedOverAt.
std::vector<Receipt> Store::receipts(CompanyId company)
{
    Statement query(db_, "SELECT id, text, created_at, handed_over_at FROM receipts WHERE company = ? ORDER BY id");
    query.bind(1, company);
    return readReceipts(query);
}

std::vector<StoredBatch> Store::batches(CompanyId company)
{
    Statement query(db_,
                    "SELECT b.id, b.handed_over_at, b.requeued_at, r.receipt FROM batches b"
                    " JOIN batch_receipts r ON r.batch = b.id WHERE b.company = ? ORDER BY b.id, r.receipt");
    query.bind(1, company);
    std::vector<StoredBatch> found;
    while (query.step()) {
        // The join gives one row per receipt, and ordering by batch keeps a batch's rows together.
        // Rows (1,4), (1,7), (2,4) become batch 1 with receipts 4 and 7, and batch 2 with receipt
        // 4.
        if (found.empty() || found.back().id != query.integer(0))
            found.push_back({query.integer(0), query.text(1), query.optionalText(2), {}});
        found.back().receiptIds.push_back(query.integer(3));
    }
    return found;
}

}  // namespace ruvelta::server
