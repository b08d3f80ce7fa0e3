#pragma once

#include "Config.h"
#include "PgError.h"
#include "rest/RequestRole.h"

#include <httplib.h>
#include <pqxx/pqxx>

#include <functional>
#include <string>

namespace ledgora {

class DbPool;

namespace rest {

class Catalog;

struct RestContext
{
    const Settings &settings;
    DbPool &pool;
    Catalog &catalog;
};

// Registers /rest/v1/<table> (GET, HEAD, POST, PATCH, DELETE) and /rest/v1/rpc/<function>.
void registerRestRoutes(httplib::Server &server, RestContext context);
void registerRpcRoutes(httplib::Server &server, RestContext context);

// GET/HEAD on a table.
void handleTableRead(const RestContext &context,
                     const httplib::Request &req,
                     httplib::Response &res,
                     const std::string &tableName);

// --- shared by the table and RPC routes ---

struct Prefer
{
    std::string returnMode = "minimal"; // minimal | representation | headers-only
    bool countExact = false;
    std::string applied;                // for Preference-Applied
};
Prefer parsePrefer(const httplib::Request &req);

// Key, schema profile and token checks. On refusal writes the answer and returns false.
bool admitRequest(const httplib::Request &req, httplib::Response &res, const Settings &settings, RequestRole &role);

enum class Shape { Array, Object };
// Reads Accept; writes 406 and returns false for a media type this server cannot produce.
bool acceptedShape(const httplib::Request &req, httplib::Response &res, Shape &shape);

// A request's transaction: role and claims applied, the session of a user token checked for
// anything but reads; `body` runs inside and returns whether to commit. Database errors come
// back as REST errors; a lost connection is retried once by the pool.
void runTransaction(const RestContext &context,
                    const httplib::Request &req,
                    httplib::Response &res,
                    const RequestRole &role,
                    bool readOnly,
                    const std::function<bool(pqxx::transaction_base &)> &body);

void sendPgError(httplib::Response &res, const PgError &error, bool anonymous);
void sendSingularError(httplib::Response &res, long long rows);

// Writes a JSON array text as the array or, for Shape::Object, as its single element.
void sendRows(httplib::Response &res, int status, const std::string &arrayJson, Shape shape);

} // namespace rest
} // namespace ledgora
