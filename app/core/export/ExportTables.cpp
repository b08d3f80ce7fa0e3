#include "core/export/ExportTables.h"

#include "core/models/CashTendered.h"
#include "core/store/customers/CreditFigures.h"
#include "core/store/customers/CustomerSalesIndex.h"

#include <memory>

namespace ledgora {

QString moneyHeader(const QString &label, const QString &currencyCode)
{
    if (currencyCode.trimmed().isEmpty())
        return label;
    return label + QStringLiteral(" (") + currencyCode.trimmed() + QLatin1Char(')');
}

QString exportFileName(const QString &what, const QDate &day)
{
    return what + QLatin1Char('-') + day.toString(Qt::ISODate) + QStringLiteral(".csv");
}

CsvExport salesExport(const QList<SaleTransaction> &sales, std::vector<qsizetype> positions,
                      const QString &currencyCode, const QString &suggestedName)
{
    CsvExport result;
    result.title = QStringLiteral("Export sales");
    result.suggestedName = suggestedName;
    result.header = {QStringLiteral("Sale ID"),
                     QStringLiteral("Receipt No."),
                     QStringLiteral("Date"),
                     QStringLiteral("Cashier"),
                     QStringLiteral("Payment method"),
                     QStringLiteral("Customer"),
                     QStringLiteral("Customer phone"),
                     QStringLiteral("Product"),
                     QStringLiteral("Quantity"),
                     QStringLiteral("Returned quantity"),
                     moneyHeader(QStringLiteral("Unit price"), currencyCode),
                     moneyHeader(QStringLiteral("Unit cost"), currencyCode),
                     moneyHeader(QStringLiteral("Line total"), currencyCode),
                     moneyHeader(QStringLiteral("Sale total"), currencyCode),
                     moneyHeader(QStringLiteral("Returned"), currencyCode),
                     moneyHeader(QStringLiteral("Net total"), currencyCode),
                     moneyHeader(QStringLiteral("Cash received"), currencyCode),
                     moneyHeader(QStringLiteral("Change"), currencyCode)};
    result.itemCount = qsizetype(positions.size());
    auto kept = std::make_shared<std::vector<qsizetype>>(std::move(positions));
    result.writeItem = [sales, kept](qsizetype item, CsvWriter &out) {
        const SaleTransaction &sale = sales[(*kept)[size_t(item)]];
        const bool credit = isCreditSale(sale) && !sale.credit_customer_name.isEmpty();
        const QString &customer = credit ? sale.credit_customer_name : sale.customer_name;
        const QString &phone = credit ? sale.credit_customer_phone : sale.customer_phone;
        // Sale total is the sale as rung up; Returned what came back since, at the prices sold;
        // Net total what is left, as the day's totals count it.
        const double total = sale.total();
        const double returned = sale.returnedAmount();
        auto saleColumns = [&] {
            out.text(sale.id);
            if (sale.receipt_no > 0)
                out.integer(sale.receipt_no);
            else
                out.empty();
            out.dateTime(sale.created_at);
            out.text(sale.cashier_name);
            out.text(sale.payment_method);
            out.text(customer);
            out.text(phone);
        };
        // A cash sale paid with more than its total: what was handed over and the change given.
        const std::optional<double> change = CashTendered::changeGiven(sale);
        auto totalColumns = [&] {
            out.number(total);
            out.number(returned);
            out.number(total - returned);
            if (change) {
                out.number(*sale.cash_received);
                out.number(*change);
            } else {
                out.empty();
                out.empty();
            }
            out.endRow();
        };
        if (sale.lines.isEmpty()) {
            saleColumns();
            for (int i = 0; i < 6; ++i)
                out.empty();
            totalColumns();
            return;
        }
        for (const SaleLine &line : sale.lines) {
            saleColumns();
            out.text(line.product_name);
            out.integer(line.quantity);
            out.integer(line.id.isEmpty() ? 0 : sale.returnedQuantity(line.id));
            out.number(line.unit_price);
            out.number(line.unit_cost);
            out.number(line.unit_price * line.quantity);
            totalColumns();
        }
    };
    return result;
}

CsvExport productsExport(const QList<Product> &products, const QString &currencyCode,
                         const QString &suggestedName)
{
    CsvExport result;
    result.title = QStringLiteral("Export products");
    result.suggestedName = suggestedName;
    result.header = {QStringLiteral("Product"),
                     QStringLiteral("SKU"),
                     QStringLiteral("Barcode"),
                     QStringLiteral("Supplier"),
                     QStringLiteral("Stock"),
                     moneyHeader(QStringLiteral("Cost price"), currencyCode),
                     moneyHeader(QStringLiteral("Selling price"), currencyCode),
                     moneyHeader(QStringLiteral("Stock value at cost"), currencyCode),
                     moneyHeader(QStringLiteral("Stock value at selling price"), currencyCode)};
    result.itemCount = products.size();
    result.writeItem = [products](qsizetype item, CsvWriter &out) {
        const Product &p = products[item];
        out.text(p.name);
        out.text(p.sku);
        out.text(p.barcode);
        out.text(p.supplier_name);
        out.integer(p.quantity);
        out.number(p.cost_price);
        out.number(p.selling_price);
        out.number(p.cost_price * p.quantity);
        out.number(p.selling_price * p.quantity);
        out.endRow();
    };
    return result;
}

CsvExport customersExport(const QList<PersonRecord> &customers, const CustomerSalesIndex &index,
                          const QString &currencyCode, const QString &suggestedName)
{
    // The figures are taken now: the index refers to the store's lists, which may change while
    // the export runs.
    struct Row
    {
        PersonRecord customer;
        CustomerSalesIndex::CustomerFigures figures;
    };
    auto rows = std::make_shared<std::vector<Row>>();
    rows->reserve(size_t(customers.size()));
    for (const PersonRecord &customer : customers)
        rows->push_back({customer, index.customerFigures(customer)});

    CsvExport result;
    result.title = QStringLiteral("Export customers");
    result.suggestedName = suggestedName;
    result.header = {QStringLiteral("Customer"),
                     QStringLiteral("Phone"),
                     QStringLiteral("Purchases"),
                     moneyHeader(QStringLiteral("Total spent"), currencyCode),
                     moneyHeader(QStringLiteral("Credit repaid"), currencyCode),
                     moneyHeader(QStringLiteral("Outstanding debt"), currencyCode),
                     QStringLiteral("Last purchase")};
    result.itemCount = qsizetype(rows->size());
    result.writeItem = [rows](qsizetype item, CsvWriter &out) {
        const Row &row = (*rows)[size_t(item)];
        out.text(row.customer.name);
        out.text(row.customer.phone);
        out.integer(row.figures.purchases);
        out.number(row.figures.totalSpent);
        out.number(row.figures.creditPaid);
        out.number(row.figures.outstandingDebt);
        out.dateTime(row.figures.lastPurchase.value_or(QDateTime()));
        out.endRow();
    };
    return result;
}

CsvExport creditExport(const CustomerSalesIndex &index, const std::vector<int> &ranks,
                       const QString &currencyCode, const QString &suggestedName)
{
    struct Row
    {
        SaleTransaction sale;
        double total = 0.0;
        double paid = 0.0;
        double balance = 0.0;
    };
    auto rows = std::make_shared<std::vector<Row>>();
    rows->reserve(ranks.size());
    for (int rank : ranks)
        rows->push_back({index.sale(rank), index.total(rank), index.paid(rank), index.balance(rank)});

    CsvExport result;
    result.title = QStringLiteral("Export open debts");
    result.suggestedName = suggestedName;
    result.header = {QStringLiteral("Sale ID"),
                     QStringLiteral("Date"),
                     QStringLiteral("Customer"),
                     QStringLiteral("Customer phone"),
                     QStringLiteral("Cashier"),
                     moneyHeader(QStringLiteral("Sale total"), currencyCode),
                     moneyHeader(QStringLiteral("Repaid"), currencyCode),
                     moneyHeader(QStringLiteral("Balance"), currencyCode)};
    result.itemCount = qsizetype(rows->size());
    result.writeItem = [rows](qsizetype item, CsvWriter &out) {
        const Row &row = (*rows)[size_t(item)];
        const SaleTransaction &sale = row.sale;
        const bool named = !sale.credit_customer_name.isEmpty();
        out.text(sale.id);
        out.dateTime(sale.created_at);
        out.text(named ? sale.credit_customer_name : sale.customer_name);
        out.text(named ? sale.credit_customer_phone : sale.customer_phone);
        out.text(sale.cashier_name);
        out.number(row.total);
        out.number(row.paid);
        out.number(row.balance);
        out.endRow();
    };
    return result;
}

CsvExport expensesExport(const QList<ExpenseRecord> &expenses, const QString &currencyCode,
                         const QString &suggestedName)
{
    CsvExport result;
    result.title = QStringLiteral("Export expenses");
    result.suggestedName = suggestedName;
    result.header = {QStringLiteral("Date"), QStringLiteral("Expense"),
                     moneyHeader(QStringLiteral("Amount"), currencyCode)};
    result.itemCount = expenses.size();
    result.writeItem = [expenses](qsizetype item, CsvWriter &out) {
        const ExpenseRecord &e = expenses[item];
        out.dateTime(e.created_at);
        out.text(e.title);
        out.number(e.amount);
        out.endRow();
    };
    return result;
}

} // namespace ledgora
