#pragma once

#include <pqxx/pqxx>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ledgora {

class DbPool;

namespace rest {

struct Column
{
    std::string name;
    std::string type; // format_type() of the column
};

struct Table
{
    std::string name;
    std::vector<Column> columns;
    std::unordered_map<std::string, size_t> byName;

    const Column *column(const std::string &name) const;
};

struct FunctionParam
{
    std::string name;
    std::string type;
    bool hasDefault = false;
};

enum class ReturnKind {
    Void,
    Scalar,     // one value
    SetOfScalar,
    Row,        // one composite value
    SetOfRows,  // SETOF a row type or RETURNS TABLE
};

struct Function
{
    std::string name;
    std::vector<FunctionParam> params; // input parameters, in order
    ReturnKind returns = ReturnKind::Void;
    bool readOnly = false; // STABLE or IMMUTABLE: runs in a read-only transaction
    // Columns of the rows a Row/SetOfRows function returns (OUT/TABLE parameters or the
    // returned row type), so that select, filters and order on its result are checked too.
    Table result;
};

// What REST may name: tables, views and functions of schema public. Request text is only ever
// compared with these names; SQL is built from the catalog's own spelling.
struct CatalogSnapshot
{
    std::unordered_map<std::string, Table> tables;
    std::unordered_map<std::string, std::vector<Function>> functions;
};

// The schema cache. Loaded at start and reloaded (at most once a second) when a request names
// something it does not know, so that migrations applied while the server runs are picked up.
class Catalog
{
public:
    explicit Catalog(DbPool &pool);

    std::shared_ptr<const CatalogSnapshot> snapshot();
    // Reloads when the last load is older than a second; returns the current snapshot.
    std::shared_ptr<const CatalogSnapshot> reloadIfStale();

    const Table *findTable(std::shared_ptr<const CatalogSnapshot> &snap, const std::string &name);
    const std::vector<Function> *findFunctions(std::shared_ptr<const CatalogSnapshot> &snap,
                                               const std::string &name);

    static std::shared_ptr<const CatalogSnapshot> load(pqxx::connection &conn);

private:
    DbPool &m_pool;
    std::mutex m_mutex;
    std::shared_ptr<const CatalogSnapshot> m_snapshot;
    std::chrono::steady_clock::time_point m_loadedAt;
};

std::string quoteIdent(const std::string &name);

} // namespace rest
} // namespace ledgora
