/*
 * Builds the panel of an opened customer: three figures, the edit button with the date of the last
 * purchase, and the purchase history. The constructor does this in one go from the store's sales
 * index, so later changes need a new panel. The figures come ready from the index, while the
 * history is made here from the customer's ranks, which are positions in that same index. Editing
 * is left to the caller's callback.
 */
#include "features/customers/CustomerDetail.h"

#include "core/store/AppStore.h"
#include "features/dashboard/blocks/DashboardBlocks.h"
#include "features/dashboard/blocks/SaleRowsModel.h"
#include "features/dashboard/DashboardContext.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ledgora {

namespace {

// Paid in full: the one green of the customer figures.
constexpr QRgb paidGreen = 0xFF4CAF50;

QLabel *textLabel(const QString &text, qreal size, int weight, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(AppTheme::font(size, weight));
    AppTheme::setTextColor(label, color);
    return label;
}

ElidedLabel *elidedLabel(const QString &text, qreal size, int weight, const QColor &color, QWidget *parent)
{
    auto *label = new ElidedLabel(parent);
    label->setFont(AppTheme::font(size, weight));
    AppTheme::setTextColor(label, color);
    label->setFullText(text);
    return label;
}

// One compact entry of the purchase history.
QWidget *historyEntry(const QString &icon, const QString &title, const QString &subtitle,
                      const QString &trailing, const QColor &trailingColor)
{
    auto *entry = new QWidget;
    entry->setObjectName(QStringLiteral("customerHistoryEntry"));
    // The entry is announced by its title alone; the subtitle and the status are not part of this
    // name.
    entry->setAccessibleName(title);
    auto *row = new QHBoxLayout(entry);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    row->addWidget(iconLabel(icon, AppTheme::color(AppTheme::lightGold), 20), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(elidedLabel(title, 13.5, 600, AppTheme::color(AppTheme::onSurface), entry));
    if (!subtitle.isEmpty())
        texts->addWidget(elidedLabel(subtitle, 12, 500, AppTheme::color(AppTheme::mutedText), entry));
    row->addLayout(texts, 1);
    // Without a trailing text no label is made, and the colour is not used. That is why the entry
    // for a customer without sales can pass an invalid QColor.
    if (!trailing.isEmpty()) {
        QLabel *right = textLabel(trailing, 12.5, 700, trailingColor, entry);
        right->setObjectName(QStringLiteral("customerHistoryStatus"));
        row->addWidget(right, 0, Qt::AlignVCenter);
    }
    return entry;
}

QString linesText(const SaleTransaction &sale)
{
    // A sale without lines gives an empty string; otherwise the texts keep the order of the lines,
    // joined by commas.
    QStringList lines;
    for (const SaleLine &line : sale.lines)
        lines.append(SaleRowsModel::lineText(line));
    return lines.join(QStringLiteral(", "));
}

} // namespace

QWidget *customerMetric(const QString &label, const QString &value, const QString &icon)
{
    auto *card = new QFrame;
    // The name ties the card to the selector in its style sheet. It keeps background and border
    // off the labels inside, which are QFrames too and would match a selector by class.
    card->setObjectName(QStringLiteral("customerMetric"));
    card->setAccessibleName(label + QStringLiteral(": ") + value);
    card->setStyleSheet(QStringLiteral("#customerMetric { background: %1; border: 1px solid %2; border-radius: 14px; }")
                            .arg(AppTheme::color(AppTheme::raisedTile).name(),
                                 AppTheme::color(AppTheme::hairline).name()));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(4);
    column->addWidget(iconLabel(icon, AppTheme::color(AppTheme::gold), 20));
    column->addWidget(textLabel(label, 12, 500, AppTheme::color(AppTheme::mutedText), card));
    QLabel *shown = textLabel(value, 15, 800, AppTheme::color(AppTheme::onSurface), card);
    shown->setObjectName(QStringLiteral("customerMetricValue"));
    column->addWidget(shown);
    return card;
}

CustomerDetail::CustomerDetail(DashboardContext &context, const PersonRecord &customer,
                               std::function<void()> edit, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("customerDetail"));
    const CustomerStore &customers = context.store().customers();
    const CustomerSalesIndex &index = customers.salesIndex();
    // Both calls ask the same index about the same customer, so the history and the figures
    // describe one state of the store. The ranks are good for this index as it is now and are not
    // kept after the constructor.
    const std::vector<int> ranks = index.customerRanks(customer);
    const CustomerSalesIndex::CustomerFigures figures = index.customerFigures(customer);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 2, 18, 16);
    column->setSpacing(12);

    auto *metrics = new QHBoxLayout;
    metrics->setSpacing(10);
    metrics->addWidget(customerMetric(QStringLiteral("Total spent"), context.money(figures.totalSpent),
                                      QStringLiteral("payments")), 1);
    metrics->addWidget(customerMetric(QStringLiteral("Current debt"), context.money(figures.outstandingDebt),
                                      QStringLiteral("account_balance_wallet")), 1);
    metrics->addWidget(customerMetric(QStringLiteral("Credit repaid"), context.money(figures.creditPaid),
                                      QStringLiteral("task")), 1);
    column->addLayout(metrics);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    m_edit = new QPushButton(QStringLiteral("Edit customer"), this);
    m_edit->setObjectName(QStringLiteral("editCustomerButton"));
    m_edit->setIcon(materialIcon(QStringLiteral("edit"), AppTheme::color(AppTheme::brightText), 18));
    AppTheme::setVariant(m_edit, QStringLiteral("outlined"));
    // The callback is moved into the handler, which keeps it for as long as the button is
    // connected. An empty one is tested for, since calling it would throw.
    connect(m_edit, &QPushButton::clicked, this, [edit = std::move(edit)] {
        if (edit)
            edit();
    });
    actions->addWidget(m_edit);
    // lastPurchase is optional and is read after the test; a customer without one gets the text
    // instead of a date.
    QLabel *last = textLabel(figures.lastPurchase
                                 ? QStringLiteral("Last purchase: ") + DashboardContext::dateTime(*figures.lastPurchase)
                                 : QStringLiteral("No linked purchases yet."),
                             12, 500, AppTheme::color(AppTheme::mutedText), this);
    last->setObjectName(QStringLiteral("customerLastPurchase"));
    actions->addWidget(last, 1);
    column->addLayout(actions);

    // This layout belongs to no widget until it is added to the column at the end, and that step
    // gives its entries their parent. Both branches have to reach it. The heading goes straight
    // into the column, so it lands above the history and keeps the wider spacing.
    auto *history = new QVBoxLayout;
    history->setSpacing(0);
    if (ranks.empty()) {
        // The placeholder is built as an ordinary entry but is not counted, so m_entries stays 0
        // for a customer without linked sales.
        history->addWidget(historyEntry(QStringLiteral("receipt"), QStringLiteral("No sales linked to this customer yet."),
                                        QString(), QString(), QColor()));
    } else {
        QLabel *heading = textLabel(QStringLiteral("Purchase history"), 14, 700,
                                    AppTheme::color(AppTheme::onSurface), this);
        heading->setObjectName(QStringLiteral("purchaseHistoryHeading"));
        column->addWidget(heading);
        // The cast gives std::min two arguments of one type. With fewer ranks than historyLimit
        // all sales are shown; with more, those the index lists first. The figures at the top are
        // not summed from this loop, so the limit does not change them.
        const size_t shown = std::min(ranks.size(), size_t(historyLimit));
        for (size_t i = 0; i < shown; ++i) {
            const int rank = ranks[i];
            const SaleTransaction &sale = index.sale(rank);
            const bool credit = index.isCredit(rank);
            // Stays empty for a sale that is not on credit, which then shows no status. A credit
            // sale with a balance of 50 reads "Owes" and the amount in the error colour; once
            // isCreditSettled() accepts the balance it reads "Paid" in green.
            QString trailing;
            QColor trailingColor;
            if (credit) {
                const double balance = index.balance(rank);
                if (isCreditSettled(balance)) {
                    trailing = QStringLiteral("Paid");
                    trailingColor = QColor(paidGreen);
                } else {
                    trailing = QStringLiteral("Owes ") + context.money(balance);
                    trailingColor = AppTheme::color(AppTheme::error);
                }
            }
            QString subtitle = DashboardContext::dateTime(sale.created_at);
            const QString lines = linesText(sale);
            subtitle += QStringLiteral(" • ") + lines;
            // The icon tells the two kinds of sale apart: a wallet for credit, a receipt for the
            // rest. The amount is the index's total for this rank, not a sum of the lines listed
            // in the subtitle.
            history->addWidget(historyEntry(credit ? QStringLiteral("account_balance_wallet") : QStringLiteral("receipt"),
                                            context.money(index.total(rank)) + QStringLiteral(" • ") + sale.payment_method,
                                            subtitle, trailing, trailingColor));
            // Counts the sales shown, so it can be lower than the number of ranks but not above
            // historyLimit.
            ++m_entries;
        }
    }
    column->addLayout(history);
}

} // namespace ledgora
