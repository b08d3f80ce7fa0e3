#include "rest/Catalog.h"

#include "DbPool.h"

#include <nlohmann/json.hpp>

namespace ledgora::rest {

const Column *Table::column(const std::string &name) const
{
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : &columns[it->second];
}

std::string quoteIdent(const std::string &name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

Catalog::Catalog(DbPool &pool)
    : m_pool(pool)
{
}

std::shared_ptr<const CatalogSnapshot> Catalog::load(pqxx::connection &conn)
{
    auto snap = std::make_shared<CatalogSnapshot>();
    pqxx::read_transaction tx(conn);
    auto cols = tx.exec(
        "select c.relname, a.attname, format_type(a.atttypid, a.atttypmod) "
        "from pg_class c join pg_namespace n on n.oid = c.relnamespace "
        "join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped "
        "where n.nspname = 'public' and c.relkind in ('r', 'v', 'm', 'p', 'f') "
        "order by c.relname, a.attnum");
    for (const auto &row : cols) {
        Table &t = snap->tables[row[0].as<std::string>()];
        t.name = row[0].as<std::string>();
        t.byName[row[1].as<std::string>()] = t.columns.size();
        t.columns.push_back({row[1].as<std::string>(), row[2].as<std::string>()});
    }
    auto funcs = tx.exec(
        "select p.proname, p.proretset, p.provolatile::text, p.prorettype = 'void'::regtype, "
        "  rt.typtype = 'c' or p.prorettype = 'record'::regtype, p.pronargdefaults, "
        "  (select coalesce(json_agg(json_build_object('name', a.name, 'type', format_type(a.type, null), "
        "                                             'mode', a.mode) order by a.ord), '[]') "
        "     from unnest(coalesce(p.proallargtypes, p.proargtypes::oid[]), "
        "                 coalesce(p.proargmodes::text[], array_fill('i'::text, array[p.pronargs])), "
        "                 coalesce(p.proargnames, array_fill(''::text, "
        "                          array[coalesce(array_length(p.proallargtypes, 1), p.pronargs)]))) "
        "          with ordinality as a(type, mode, name, ord))::text, "
        "  (select coalesce(json_agg(json_build_object('name', a.attname, "
        "                 'type', format_type(a.atttypid, a.atttypmod)) order by a.attnum), '[]') "
        "     from pg_attribute a where a.attrelid = rt.typrelid and rt.typrelid <> 0 "
        "       and a.attnum > 0 and not a.attisdropped)::text "
        "from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
        "join pg_type rt on rt.oid = p.prorettype "
        "where n.nspname = 'public' and p.prokind = 'f'");
    for (const auto &row : funcs) {
        Function f;
        f.name = row[0].as<std::string>();
        const bool setof = row[1].as<bool>();
        const std::string volatility = row[2].as<std::string>();
        const bool isVoid = row[3].as<bool>();
        const bool rows = row[4].as<bool>();
        const int defaults = row[5].as<int>();
        f.readOnly = volatility == "s" || volatility == "i";
        f.returns = isVoid  ? ReturnKind::Void
                    : rows  ? (setof ? ReturnKind::SetOfRows : ReturnKind::Row)
                    : setof ? ReturnKind::SetOfScalar
                            : ReturnKind::Scalar;
        const auto args = nlohmann::json::parse(row[6].as<std::string>());
        f.result.name = f.name;
        auto addResultColumn = [&f](const std::string &name, const std::string &type) {
            f.result.byName[name] = f.result.columns.size();
            f.result.columns.push_back({name, type});
        };
        for (const auto &a : args) {
            const std::string mode = a["mode"];
            if (mode == "i" || mode == "b" || mode == "v")
                f.params.push_back({a["name"], a["type"], false});
            if (mode == "o" || mode == "b" || mode == "t")
                addResultColumn(a["name"], a["type"]);
        }
        if (f.result.columns.empty())
            for (const auto &a : nlohmann::json::parse(row[7].as<std::string>()))
                addResultColumn(a["name"], a["type"]);
        for (int i = 0; i < defaults && i < static_cast<int>(f.params.size()); ++i)
            f.params[f.params.size() - 1 - i].hasDefault = true;
        snap->functions[f.name].push_back(std::move(f));
    }
    return snap;
}

std::shared_ptr<const CatalogSnapshot> Catalog::snapshot()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_snapshot)
            return m_snapshot;
    }
    return reloadIfStale();
}

std::shared_ptr<const CatalogSnapshot> Catalog::reloadIfStale()
{
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    if (m_snapshot && now - m_loadedAt < std::chrono::seconds(1))
        return m_snapshot;
    m_snapshot = m_pool.withConnection([](pqxx::connection &conn) { return load(conn); });
    m_loadedAt = now;
    return m_snapshot;
}

const Table *Catalog::findTable(std::shared_ptr<const CatalogSnapshot> &snap, const std::string &name)
{
    auto it = snap->tables.find(name);
    if (it != snap->tables.end())
        return &it->second;
    snap = reloadIfStale();
    it = snap->tables.find(name);
    return it == snap->tables.end() ? nullptr : &it->second;
}

const std::vector<Function> *Catalog::findFunctions(std::shared_ptr<const CatalogSnapshot> &snap,
                                                    const std::string &name)
{
    auto it = snap->functions.find(name);
    if (it != snap->functions.end())
        return &it->second;
    snap = reloadIfStale();
    it = snap->functions.find(name);
    return it == snap->functions.end() ? nullptr : &it->second;
}

} // namespace ledgora::rest
