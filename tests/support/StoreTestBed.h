#pragma once

// A store on the real backend client against StoreFake (tests/support): one small business in
// memory, a user to sign in as, and the helpers the store tests share.

#include "StoreFake.h"

#include "core/backend/BackendClient.h"
#include "core/models/ErrorTranslation.h"
#include "core/store/AppStore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QTest>

#include <memory>

namespace storetest {

inline const QString me = QStringLiteral("00000000-0000-4000-8000-00000000000a");
inline const QString myEmail = QStringLiteral("ada@shop.test");
inline const QString otherOwner = QStringLiteral("00000000-0000-4000-8000-00000000000b");
inline const QString cashier = QStringLiteral("00000000-0000-4000-8000-00000000000c");
inline const QString capitalOwner = QStringLiteral("00000000-0000-4000-8000-00000000000d");

inline QJsonObject business(const char *id, const QString &owner, const char *name)
{
    return QJsonObject{{"id", id},
                       {"owner_user_id", owner},
                       {"name", name},
                       {"business_type", "Bakery"},
                       {"address", "12 Allen Avenue"},
                       {"currency_code", "GHS"},
                       {"currency_symbol", "GH₵"},
                       {"auto_lock_minutes", 15}};
}

inline QJsonObject member(const QString &user, const char *role, QJsonValue branch, bool active = true)
{
    return QJsonObject{{"business_id", "biz"},
                       {"user_id", user},
                       {"role", role},
                       {"branch_id", branch},
                       {"active", active},
                       {"last_login_at", QJsonValue::Null},
                       {"login_count", 2}};
}

inline QJsonObject row(std::initializer_list<QPair<QString, QJsonValue>> cells)
{
    QJsonObject object{{"business_id", "biz"}};
    for (const auto &[key, value] : cells)
        object.insert(key, value);
    return object;
}

// One business owned by `me` with two branches, a cashier and rows in every table.
inline QMap<QString, QJsonArray> shop()
{
    QMap<QString, QJsonArray> t;
    t["businesses"] = {business("biz", me, "Ada Stores")};
    t["profiles"] = {QJsonObject{{"user_id", me}, {"full_name", "Ada Obi"}, {"email", myEmail}},
                     QJsonObject{{"user_id", cashier},
                                 {"full_name", "Chidi"},
                                 {"email", "chidi@shop.test"},
                                 {"phone", "0803"}}};
    t["branches"] = {row({{"id", "b1"}, {"name", "Ikeja"}, {"address", "Ikeja"}}),
                     row({{"id", "b2"}, {"name", "Lekki"}, {"address", QJsonValue::Null}})};
    t["business_members"] = {member(me, "owner", QJsonValue::Null),
                             member(cashier, "cashier", "b1"),
                             member(capitalOwner, "Owner", "b2"),
                             member(otherOwner, "manager", "b1", false)};
    t["suppliers"] = {row({{"id", "s1"}, {"branch_id", "b1"}, {"name", "Dangote Ltd"}, {"phone", "1"}}),
                      row({{"id", "s2"}, {"branch_id", "b2"}, {"name", "Honeywell"}, {"phone", "2"}})};
    t["customers"] = {row({{"id", "c1"}, {"branch_id", "b1"}, {"name", "Bola"}, {"phone", QJsonValue::Null}})};
    t["products"] = {row({{"id", "p1"}, {"branch_id", "b1"}, {"supplier_id", "s1"}, {"name", "Rice"},
                          {"cost_price", 1000}, {"selling_price", 1500}, {"quantity", 10}}),
                     row({{"id", "p2"}, {"branch_id", "b1"}, {"supplier_id", "gone"}, {"name", "Oil"},
                          {"quantity", "4"}}),
                     row({{"id", "p3"}, {"branch_id", "b2"}, {"supplier_id", QJsonValue::Null},
                          {"name", "Soap"}, {"photo_url", "/pics/soap.png"}})};
    t["purchases"] = {row({{"id", "r1"}, {"branch_id", "b1"}, {"product_id", "p1"}, {"product_name", "Rice"},
                           {"supplier_name", "Dangote"}, {"quantity", 5}, {"unit_cost", 1000},
                           {"created_at", "2025-01-02T09:00:00Z"}})};
    t["expenses"] = {row({{"id", "x1"}, {"branch_id", "b1"}, {"title", "Fuel"}, {"amount", "2500.5"},
                          {"created_at", "2025-01-02T10:00:00Z"}})};
    t["sales"] = {row({{"id", "sale1"}, {"branch_id", "b1"}, {"cashier_id", cashier}, {"cashier_name", "Chidi"},
                       {"payment_method", "Credit"}, {"created_at", "2025-01-03T10:00:00Z"}}),
                  row({{"id", "sale2"}, {"branch_id", "b1"}, {"cashier_id", cashier},
                       {"payment_method", QJsonValue::Null}, {"created_at", "2025-01-03T11:00:00Z"}})};
    t["sale_items"] = {row({{"sale_id", "sale1"}, {"product_name", "Rice"}, {"quantity", 2},
                            {"unit_price", 1500}, {"unit_cost", 1000}}),
                       row({{"sale_id", "nosuchsale"}, {"product_name", "Ghost"}, {"quantity", 9},
                            {"unit_price", 1}, {"unit_cost", 1}}),
                       row({{"sale_id", "sale1"}, {"product_name", "Oil"}, {"quantity", 1},
                            {"unit_price", 900}, {"unit_cost", 700}})};
    t["credit_payments"] = {row({{"sale_id", "sale1"}, {"amount", 500}, {"created_at", "2025-01-04T10:00:00Z"}}),
                            row({{"sale_id", "sale1"}, {"amount", 700}, {"payment_method", "Transfer"},
                                 {"created_at", "2025-01-06T10:00:00Z"}}),
                            row({{"sale_id", "sale1"}, {"amount", 600}, {"created_at", "2025-01-05T10:00:00Z"}})};
    t["employee_login_events"] = {row({{"user_id", cashier}, {"logged_in_at", "2025-01-01T08:00:00Z"}}),
                                  row({{"user_id", capitalOwner}, {"logged_in_at", "2025-01-02T08:00:00Z"}}),
                                  row({{"user_id", cashier}, {"logged_in_at", "2025-01-03T08:00:00Z"}})};
    t["audit_logs"] = {row({{"id", "a1"}, {"branch_id", "b1"}, {"actor_name", "Ada Obi"},
                            {"action", "Product added"}, {"details", "Rice"},
                            {"created_at", "2025-01-02T09:00:00Z"}})};
    return t;
}

// The error text a task ended with ("failed: ..."), empty when it succeeded. (QCoro::waitFor does
// not come back from a task that throws.)
inline QString failureOf(QCoro::Task<void> task)
{
    auto wrapper = [](QCoro::Task<void> inner) -> QCoro::Task<QString> {
        try {
            co_await std::move(inner);
        } catch (const std::exception &error) {
            co_return QStringLiteral("failed: ") + ledgora::errorText(error);
        }
        co_return QString();
    };
    return QCoro::waitFor(wrapper(std::move(task)));
}

// The shop on a StoreFake, a client on it and a store on the client, made per test.
struct StoreTestBed
{
    StoreTestBed()
        : client(fake.url(), QStringLiteral("test-publishable-key"),
                 std::make_unique<ledgora::MemorySessionStorage>())
        , store(client)
    {
        fake.setUser(me, myEmail);
        fake.setTables(shop());
    }

    // A session in the client, without the store's sign-in (no load, no login count).
    void signInDirectly()
    {
        QCoro::waitFor(client.signInWithPassword(myEmail, QStringLiteral("pw")));
        QVERIFY(client.hasSession());
    }
    // A session and the workspace loaded into the store.
    void signInAndLoad()
    {
        signInDirectly();
        QCOMPARE(failureOf(store.workspace().loadWorkspace()), QString());
    }

    StoreFake fake;
    ledgora::BackendClient client;
    ledgora::AppStore store;
};

} // namespace storetest
