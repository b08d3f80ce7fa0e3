#pragma once

#include "core/export/CsvWriter.h"
#include "core/models/Records.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace ledgora {

class CustomerSalesIndex;

// One export: its header and the way to write its items, one or more rows each. The tables keep
// their own (shared, copy-on-write) copies of the store's lists, so an export may run on while
// the store changes.
struct CsvExport
{
    QString title;         // "Export sales", the file dialog's title
    QString suggestedName; // "sales-2025-06-01.csv"
    QStringList header;
    qsizetype itemCount = 0;
    std::function<void(qsizetype item, CsvWriter &out)> writeItem;
};

// "Total (GHS)"; just the label without a currency.
QString moneyHeader(const QString &label, const QString &currencyCode);

// The sales at these positions, in that order, one row per line (a sale without lines has one
// row with the line columns empty): the sale's id, date, cashier, payment method and customer,
// the product, quantity, unit price, unit cost and line total, and the sale's total.
CsvExport salesExport(const QList<SaleTransaction> &sales, std::vector<qsizetype> positions,
                      const QString &currencyCode, const QString &suggestedName);

// Products with their stock and its value at cost and at selling price.
CsvExport productsExport(const QList<Product> &products, const QString &currencyCode,
                         const QString &suggestedName);

// Customers with their purchases, spending and debt, as the index has them.
CsvExport customersExport(const QList<PersonRecord> &customers, const CustomerSalesIndex &index,
                          const QString &currencyCode, const QString &suggestedName);

// Credit sales (given by rank in the index) with their total, what was repaid and what is owed.
CsvExport creditExport(const CustomerSalesIndex &index, const std::vector<int> &ranks,
                       const QString &currencyCode, const QString &suggestedName);

CsvExport expensesExport(const QList<ExpenseRecord> &expenses, const QString &currencyCode,
                         const QString &suggestedName);

// "<what>-<yyyy-MM-dd>.csv" for today's local date.
QString exportFileName(const QString &what, const QDate &day);

} // namespace ledgora
