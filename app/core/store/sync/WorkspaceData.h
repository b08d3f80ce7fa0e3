#pragma once

#include "core/models/Records.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace ledgora {

// The business's record lists as one load or refresh leaves them. Every list is in the order the
// rows were written, oldest first (created_at, then id), except credit payments, newest first.
struct WorkspaceData
{
    QList<PersonRecord> suppliers;
    QList<PersonRecord> customers;
    QList<Product> products;
    QList<PurchaseRecord> purchases;
    QList<ExpenseRecord> expenses;
    QList<SaleTransaction> sales;
    QList<CreditPaymentRecord> credit_payments;
    QList<EmployeeRecord> employees;
    QList<AuditRecord> audit_logs;
};

// What a refresh needs to know about the lists beyond the records themselves: where each row sits
// in its list's order, the rows employees are made from, and how far the store has seen the
// backend's changes.
struct SyncIndex
{
    // The business's watermark when the last load or refresh began: every change with a marker
    // below it had been read by then. -1 when the backend keeps no change markers; every refresh
    // is then a full load.
    qint64 watermark = -1;

    // Per table: row id -> the row's created_at in milliseconds (the first part of its list
    // position; the id is the second). Ids missing here (records added in memory) sort last.
    QHash<QString, QHash<QString, qint64>> writtenAt;

    // Supplier id -> name, for the products' supplier_name.
    QHash<QString, QString> supplierNames;

    // The rows employees are built from: active memberships by row id, profiles by user id,
    // login events by row id.
    QHash<QString, QJsonObject> members;
    QHash<QString, QJsonObject> profiles;
    struct Login
    {
        QString userId;
        QDateTime at;
        qint64 atMs = 0;
    };
    QHash<QString, Login> logins;
};

namespace sync {

// Who is signed in and what the full load found for them; a refresh that finds any of it changed
// asks for a full load instead.
struct Identity
{
    QString businessId;
    QString userId;
    bool owner = false;
    QString memberRole;   // employees: the membership's role text
    QString memberBranch; // employees: the membership's branch
};

} // namespace sync

} // namespace ledgora
