#pragma once

#include "core/models/Records.h"
#include "ui/widgets/FormDialog.h"

#include <QDateTime>

#include <functional>

class QVBoxLayout;

namespace ledgora {

class AppStore;

// "Recent sales" at the till: the signed-in user's own sales of today, newest first, at most the
// last 50, each with "Print receipt", so that a cashier can print a receipt again once the message
// after the sale has gone. Sales still waiting on this till to be sent are among them.
class LEDGORA_APP_EXPORT RecentSalesDialog : public FormDialog
{
    Q_OBJECT
public:
    static constexpr int maxSales = 50;
    static const QString emptyText; // "No sales of yours today."

    RecentSalesDialog(AppStore &store, std::function<QString(double)> money, QWidget *parent = nullptr);

    // The user's own sales of the day of `now`, newest first, at most maxSales.
    static QList<SaleTransaction> recentOwnSales(const AppStore &store, const QDateTime &now);

    // The sales listed, newest first.
    const QList<SaleTransaction> &sales() const { return m_sales; }
    // "Print receipt" of the listed sale at `row`: its receipt dialog.
    QDialog *printReceipt(int row);

    void save() override;

private:
    void rebuild();

    AppStore &m_store;
    std::function<QString(double)> m_money;
    QList<SaleTransaction> m_sales;
    QVBoxLayout *m_rows = nullptr;
};

} // namespace ledgora
