#include "DatabaseJson.h"

#include <QElapsedTimer>

#include <libpq-fe.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace ledgora {

namespace {

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

Result exec(PGconn *connection, const char *sql, const std::string &parameter)
{
    const char *values[] = {parameter.c_str()};
    Result result(PQexecParams(connection, sql, 1, nullptr, values, nullptr, nullptr, 0), &PQclear);
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        throw std::runtime_error(std::string("database baseline: ") + PQerrorMessage(connection));
    return result;
}

// The rows the owner's load reads, table by table, as the store filters them. Table names are
// fixed here; only the business id is a parameter.
constexpr const char *statements[] = {
    "select row_to_json(t)::text from public.businesses t where id = $1",
    "select coalesce(json_agg(t), '[]')::text from public.branches t where business_id = $1",
    "select coalesce(json_agg(t), '[]')::text from public.suppliers t where business_id = $1",
    "select coalesce(json_agg(t), '[]')::text from public.customers t where business_id = $1",
    "select coalesce(json_agg(t), '[]')::text from public.products t where business_id = $1",
    "select coalesce(json_agg(t), '[]')::text from public.purchases t where business_id = $1",
    "select coalesce(json_agg(t), '[]')::text from public.expenses t where business_id = $1",
    "select coalesce(json_agg(t), '[]')::text from public.sales t where business_id = $1",
    "select coalesce(json_agg(t), '[]')::text from public.sale_items t where business_id = $1",
    "select coalesce(json_agg(t), '[]')::text from public.credit_payments t where business_id = $1",
    "select coalesce(json_agg(t), '[]')::text from public.employee_login_events t where business_id = $1",
    "select coalesce(json_agg(t), '[]')::text from public.business_members t "
    "where business_id = $1 and active",
    "select coalesce(json_agg(t), '[]')::text from public.audit_logs t where business_id = $1",
    "select coalesce(json_agg(p), '[]')::text from public.profiles p where p.user_id in "
    "(select m.user_id from public.business_members m where m.business_id = $1 and m.active) "
    "or p.user_id = (select owner_user_id from public.businesses where id = $1)",
};

} // namespace

DatabaseJsonTime databaseWorkspaceJson(const QString &databaseUrl, const QString &ownerEmail)
{
    Connection connection(PQconnectdb(databaseUrl.toStdString().c_str()), &PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("database baseline: ") + PQerrorMessage(connection.get()));
    const Result business = exec(connection.get(),
                                 "select b.id::text from public.businesses b join auth.users u "
                                 "on u.id = b.owner_user_id where lower(u.email) = lower($1)",
                                 ownerEmail.toStdString());
    if (PQntuples(business.get()) != 1)
        throw std::runtime_error("database baseline: the owner's business was not found");
    const std::string businessId = PQgetvalue(business.get(), 0, 0);

    DatabaseJsonTime time;
    QElapsedTimer timer;
    timer.start();
    for (const char *sql : statements) {
        const Result rows = exec(connection.get(), sql, businessId);
        for (int i = 0; i < PQntuples(rows.get()); ++i)
            time.bytes += PQgetlength(rows.get(), i, 0);
        ++time.statements;
    }
    time.ms = timer.nsecsElapsed() / 1e6;
    return time;
}

} // namespace ledgora
