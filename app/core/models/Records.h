#pragma once

#include "core/models/UserRole.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace ledgora {

// Plain records of the store. Fields carry the names of the backend columns they come from, so
// that a reader can follow a value from the database to the screen without a mapping table.

struct BranchRecord
{
    QString id;
    QString name;
    QString address;

    friend bool operator==(const BranchRecord &, const BranchRecord &) = default;
};

struct Product
{
    QString id;
    QString branch_id;
    QString name;
    QString sku;
    QString barcode;
    double cost_price = 0.0;
    double selling_price = 0.0;
    int quantity = 0;
    QString supplier_id;
    // The supplier's name when the products were loaded; empty when that supplier is unknown.
    QString supplier_name;
    std::optional<QString> photo_url;
    // The stock level at which the product should be reordered; none means no low-stock alert.
    std::optional<int> reorder_level;

    friend bool operator==(const Product &, const Product &) = default;
};

// Low on stock: the product has a reorder level and its quantity is at or below it.
inline bool isLowStock(const Product &product)
{
    return product.reorder_level && product.quantity <= *product.reorder_level;
}

// Customers and suppliers share this shape.
struct PersonRecord
{
    QString id;
    QString branch_id;
    QString name;
    QString phone;

    friend bool operator==(const PersonRecord &, const PersonRecord &) = default;
};

struct SaleLine
{
    QString product_name;
    int quantity = 0;
    double unit_price = 0.0; // selling price per unit when sold
    double unit_cost = 0.0;  // cost per unit when sold
    QString id;              // the stored line's id (a return names it); empty for one in memory

    friend bool operator==(const SaleLine &, const SaleLine &) = default;
};

// A sale line taken back by a return, at the price and cost it was sold at.
struct SaleReturnLine
{
    QString sale_item_id;
    QString product_name;
    int quantity = 0;
    double unit_price = 0.0;
    double unit_cost = 0.0;
    bool restocked = false; // went back to stock (damaged goods do not)

    friend bool operator==(const SaleReturnLine &, const SaleReturnLine &) = default;
};

// Items of a sale taken back. What they were worth (amount) first came off what a credit sale
// still owed (debt_reduction); the rest was paid back (refund_amount, by refund_method).
struct SaleReturnRecord
{
    QString id;
    double amount = 0.0;
    double debt_reduction = 0.0;
    double refund_amount = 0.0;
    QString refund_method;
    QString reason;
    QString returned_by_name;
    QDateTime created_at;
    QList<SaleReturnLine> lines;
    QString returned_by; // the user who took the items back (a cash refund left their drawer)
    QString shift_id;    // that user's shift, when one was open

    friend bool operator==(const SaleReturnRecord &, const SaleReturnRecord &) = default;
};

struct SaleTransaction
{
    QString id;
    QString branch_id;
    QString cashier_id;
    QString cashier_name;
    QString payment_method;
    QString customer_id;
    QString customer_name;
    QString customer_phone;
    QString credit_customer_name;
    QString credit_customer_phone;
    QDateTime created_at;
    QList<SaleLine> lines;
    // Numbered by the backend per branch, 1, 2, 3, ... in the order sales were stored; 0 while
    // the backend has not said it.
    qint64 receipt_no = 0;
    // Items taken back since, oldest first.
    QList<SaleReturnRecord> returns;
    // Rung up while the till had no connection; the backend then took it even beyond stock.
    bool recorded_offline = false;
    // For a cash sale, the cash handed over; nothing when it was paid exactly or not in cash.
    std::optional<double> cash_received;
    // Kept on this till and not yet stored by the backend (never read from a row).
    bool waiting_upload = false;
    // The seller's shift the backend filed the sale under; empty when none was open, or while the
    // backend has not said it.
    QString shift_id;

    // Computed on every call from the lines, so they always match what the sale holds. total,
    // totalCost and itemCount are the sale as it was rung up.
    double total() const;
    double totalCost() const;
    int itemCount() const;
    // Net of returns: a return counts against the sale it came from. Returned items come off the
    // revenue at the price they were sold at; their cost comes off only when they went back to
    // stock (an item thrown away stays a cost).
    double returnedAmount() const;
    double netTotal() const;
    double netCost() const;
    double profit() const; // netTotal() - netCost()
    // What returns took off a credit sale's debt, and what they paid back.
    double debtReduction() const;
    double refundedAmount() const;
    // Units of one line (by its id) taken back so far.
    int returnedQuantity(const QString &lineId) const;

    friend bool operator==(const SaleTransaction &, const SaleTransaction &) = default;
};

// A stock receipt.
struct PurchaseRecord
{
    QString id;
    QString branch_id;
    QString product_id;
    QString product_name;
    QString supplier_name;
    int quantity = 0;
    double unit_cost = 0.0;
    QDateTime created_at;

    friend bool operator==(const PurchaseRecord &, const PurchaseRecord &) = default;
};

struct ExpenseRecord
{
    QString id;
    QString branch_id;
    QString title;
    double amount = 0.0;
    QDateTime created_at;

    friend bool operator==(const ExpenseRecord &, const ExpenseRecord &) = default;
};

struct CreditPaymentRecord
{
    QString sale_id;
    double amount = 0.0;
    QString payment_method;
    QString note;
    QString received_by_name;
    QDateTime created_at;
    QString id; // the payment row's own id, so that a refresh can find it again

    friend bool operator==(const CreditPaymentRecord &, const CreditPaymentRecord &) = default;
};

struct AuditRecord
{
    QString id;
    QString branch_id;
    QString actor_name;
    QString action;
    QString details;
    QDateTime created_at;

    friend bool operator==(const AuditRecord &, const AuditRecord &) = default;
};

struct EmployeeRecord
{
    QString user_id;
    QString full_name;
    QString email;
    QString phone;
    UserRole role = UserRole::cashier;
    QString branch_id;
    std::optional<QDateTime> last_login_at;
    int login_count = 0;
    QList<QDateTime> login_history; // newest first

    friend bool operator==(const EmployeeRecord &, const EmployeeRecord &) = default;
};

// The signed-in user as the program sees it.
struct SessionUser
{
    QString user_id;
    QString display_name;
    UserRole role = UserRole::cashier;
    QString branch_id; // empty for the owner

    friend bool operator==(const SessionUser &, const SessionUser &) = default;
};

struct CurrencyOption
{
    QString currency_code;
    QString currency_name;
    QString currency_symbol;

    // What pickers show for a chosen currency, e.g. "NGN - Nigerian Naira".
    QString label() const;

    friend bool operator==(const CurrencyOption &, const CurrencyOption &) = default;
};

} // namespace ledgora
