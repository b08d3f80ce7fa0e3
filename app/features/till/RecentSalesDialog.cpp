#include "features/till/RecentSalesDialog.h"

#include "core/models/CashTendered.h"
#include "core/models/Clock.h"
#include "core/models/SalesFilters.h"
#include "core/store/AppStore.h"
#include "features/dashboard/SectionRegistry.h"
#include "features/dashboard/blocks/DashboardFormat.h"
#include "features/dashboard/blocks/SaleRowsModel.h"
#include "ui/theme/AppTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ledgora {

const QString RecentSalesDialog::emptyText = QStringLiteral("No sales of yours today.");

QList<SaleTransaction> RecentSalesDialog::recentOwnSales(const AppStore &store, const QDateTime &now)
{
    QList<SaleTransaction> recent;
    const std::optional<SessionUser> &user = store.session().current_user;
    if (!user)
        return recent;
    const QDate today = now.toLocalTime().date();
    // The store keeps the backend's order, oldest first, with the till's waiting sales last: read
    // from the end, and sort what was kept, so that a sale waiting since yesterday's last hour
    // and today's newest come in the order they were rung up.
    const QList<SaleTransaction> &sales = store.till().sales;
    for (auto it = sales.crbegin(); it != sales.crend(); ++it) {
        if (it->cashier_id == user->user_id && it->created_at.toLocalTime().date() == today)
            recent.append(*it);
    }
    std::stable_sort(recent.begin(), recent.end(), [](const SaleTransaction &a, const SaleTransaction &b) {
        return a.created_at > b.created_at;
    });
    if (recent.size() > maxSales)
        recent.resize(maxSales);
    return recent;
}

RecentSalesDialog::RecentSalesDialog(AppStore &store, std::function<QString(double)> money, QWidget *parent)
    : FormDialog(QStringLiteral("Recent sales"), 640, QStringLiteral("Close"), true, parent)
    , m_store(store)
    , m_money(std::move(money))
{
    setObjectName(QStringLiteral("recentSalesDialog"));
    cancelButton()->hide();
    saveButton()->setAccessibleName(QStringLiteral("Close"));
    auto *about = AppTheme::label(QStringLiteral("Your sales of today, newest first."), 13, 400,
                                  AppTheme::mutedText, this);
    fields()->addWidget(about);
    auto *rowsHost = new QWidget(this);
    m_rows = new QVBoxLayout(rowsHost);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    fields()->addWidget(rowsHost);
    // Tab goes from one "Print receipt" to the next, never to the list itself.
    if (auto *scroll = findChild<QScrollArea *>(QStringLiteral("formDialogScroll")))
        scroll->setFocusPolicy(Qt::NoFocus);
    connect(&store, &AppStore::changed, this, &RecentSalesDialog::rebuild);
    rebuild();
}

void RecentSalesDialog::rebuild()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_sales = recentOwnSales(m_store, Clock::now());
    auto *host = m_rows->parentWidget();
    if (m_sales.isEmpty()) {
        auto *empty = AppTheme::label(emptyText, 14, 500, AppTheme::mutedText, host);
        empty->setObjectName(QStringLiteral("recentSalesEmpty"));
        m_rows->addWidget(empty);
        return;
    }
    const QString separator = QStringLiteral(" • ");
    for (int row = 0; row < m_sales.size(); ++row) {
        const SaleTransaction &sale = m_sales[row];
        auto *line = new QFrame(host);
        line->setObjectName(QStringLiteral("recentSaleRow"));
        line->setStyleSheet(QStringLiteral("QFrame#recentSaleRow { border-bottom: 1px solid %1; }")
                                .arg(AppTheme::color(AppTheme::hairline).name()));
        auto *layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 8, 0, 8);
        layout->setSpacing(12);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        const QString title = DashboardFormat::time(sale.created_at.toLocalTime()) + separator
                              + itemCountText(sale.itemCount()) + separator + m_money(sale.total());
        auto *titleLabel = AppTheme::label(title, 15, 700, AppTheme::onSurface, line);
        titleLabel->setObjectName(QStringLiteral("recentSaleTitle"));
        texts->addWidget(titleLabel);
        QString detail = sale.payment_method;
        if (const std::optional<double> change = CashTendered::changeGiven(sale))
            detail += separator + QStringLiteral("Received ") + m_money(*sale.cash_received) + separator
                      + QStringLiteral("Change ") + m_money(*change);
        detail += separator + (sale.waiting_upload ? SaleRowsModel::notSentText
                                                   : SaleRowsModel::receiptNumberText(sale.receipt_no));
        auto *detailLabel = AppTheme::label(detail, 12, 400, AppTheme::mutedText, line);
        texts->addWidget(detailLabel);
        layout->addLayout(texts, 1);
        auto *print = new QPushButton(SaleRowsModel::printReceiptText, line);
        print->setObjectName(QStringLiteral("printReceiptButton"));
        AppTheme::setVariant(print, QStringLiteral("outlined"));
        print->setAccessibleName(SaleRowsModel::printReceiptText);
        print->setAccessibleDescription(title);
        connect(print, &QPushButton::clicked, this, [this, row] { printReceipt(row); });
        layout->addWidget(print);
        if (row == 0)
            print->setFocus(Qt::OtherFocusReason);
        m_rows->addWidget(line);
    }
}

QDialog *RecentSalesDialog::printReceipt(int row)
{
    if (row < 0 || row >= m_sales.size())
        return nullptr;
    return SectionRegistry::openReceipt(m_store, m_sales[row], this);
}

void RecentSalesDialog::save()
{
    accept();
}

} // namespace ledgora
