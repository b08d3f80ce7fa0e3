/*
 * Builds the panel of an opened credit sale once, in the constructor; nothing here updates it
 * later, so changed figures need a new panel. The sale and its balance come from the caller, while
 * the repayments are read from the store by the sale's id. From top to bottom it holds the figures
 * with the payment button, the line about returns, and the repayments. Storing a payment is left
 * to the caller's callback, which the button runs.
 */
#include "features/credit/CreditSaleDetail.h"

#include "core/store/AppStore.h"
#include "core/store/customers/CreditFigures.h"
#include "features/dashboard/blocks/DashboardBlocks.h"
#include "features/dashboard/DashboardContext.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ledgora {

namespace {

ElidedLabel *elidedLabel(const QString &text, qreal size, int weight, const QColor &color, QWidget *parent)
{
    auto *label = new ElidedLabel(parent);
    label->setFont(AppTheme::font(size, weight));
    AppTheme::setTextColor(label, color);
    label->setFullText(text);
    return label;
}

// The entry is returned without a parent; adding it to the panel's layout gives it one, and with
// that an owner. The receiver and the note join the subtitle when they are filled, so an empty one
// leaves no stray bullet.
QWidget *repaymentEntry(DashboardContext &context, const CreditPaymentRecord &payment)
{
    auto *entry = new QWidget;
    entry->setObjectName(QStringLiteral("repaymentEntry"));
    const QString title = context.money(payment.amount) + QStringLiteral(" • ") + payment.payment_method;
    QString subtitle = DashboardContext::dateTime(payment.created_at);
    if (!payment.received_by_name.isEmpty())
        subtitle += QStringLiteral(" • ") + payment.received_by_name;
    if (!payment.note.isEmpty())
        subtitle += QStringLiteral(" • ") + payment.note;
    entry->setAccessibleName(title + QStringLiteral(", ") + subtitle);
    auto *row = new QHBoxLayout(entry);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    row->addWidget(iconLabel(QStringLiteral("payments"), AppTheme::color(AppTheme::lightGold), 20), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(elidedLabel(title, 13.5, 600, AppTheme::color(AppTheme::onSurface), entry));
    ElidedLabel *below = elidedLabel(subtitle, 12, 500, AppTheme::color(AppTheme::mutedText), entry);
    below->setObjectName(QStringLiteral("repaymentSubtitle"));
    texts->addWidget(below);
    row->addLayout(texts, 1);
    return entry;
}

} // namespace

// The balance must belong to the same state of the store as the repayments read here, or Paid and
// Remaining will not add up.
CreditSaleDetail::CreditSaleDetail(DashboardContext &context, const SaleTransaction &sale, double balance,
                                   std::function<void()> recordPayment, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("creditSaleDetail"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 2, 18, 14);
    column->setSpacing(6);

    const QList<CreditPaymentRecord> repayments = context.store().customers().creditPaymentsForSale(sale.id);
    // Repayments are summed in full, without taking off what a return paid back: 30 and 20 give
    // Paid 50 even if 10 was refunded. CreditRowsModel::Row::paid is the net figure, so the two
    // can differ.
    double paid = 0.0;
    for (const CreditPaymentRecord &payment : repayments)
        paid += payment.amount;

    auto *line = new QHBoxLayout;
    line->setSpacing(12);
    QLabel *figures = AppTheme::label(QStringLiteral("Paid: ") + context.money(paid) + QStringLiteral("  •  Remaining: ")
                                          + context.money(balance),
                                      13.5, 600, AppTheme::brightText, this);
    figures->setObjectName(QStringLiteral("creditPaidRemaining"));
    line->addWidget(figures, 1);
    // For a settled balance no button is made and m_record stays null, so users of recordButton()
    // must test for that.
    if (!isCreditSettled(balance)) {
        m_record = new QPushButton(QStringLiteral("Record payment"), this);
        m_record->setObjectName(QStringLiteral("recordPaymentButton"));
        m_record->setIcon(materialIcon(QStringLiteral("credit_card"), AppTheme::color(AppTheme::onAccent), 18));
        AppTheme::setVariant(m_record, QStringLiteral("filled"));
        // Calling an empty std::function throws, hence the test in the handler.
        connect(m_record, &QPushButton::clicked, this, [recordPayment = std::move(recordPayment)] {
            if (recordPayment)
                recordPayment();
        });
        line->addWidget(m_record);
    }
    column->addLayout(line);

    // Net total less what was paid, plus what returns paid back, is what remains.
    if (!sale.returns.isEmpty()) {
        // A part that aboveHalfCent rejects is left out, and the brackets go too when neither part
        // remains. With 50 returned, 30 off the debt and 20 refunded, the line shows 50, both
        // parts in brackets, then the net total.
        QStringList settled;
        if (aboveHalfCent(sale.debtReduction()))
            settled << context.money(sale.debtReduction()) + QStringLiteral(" off the debt");
        if (aboveHalfCent(sale.refundedAmount()))
            settled << context.money(sale.refundedAmount()) + QStringLiteral(" refunded");
        QString text = QStringLiteral("Returned: ") + context.money(sale.returnedAmount());
        if (!settled.isEmpty())
            text += QStringLiteral(" (") + settled.join(QStringLiteral(", ")) + QLatin1Char(')');
        text += QStringLiteral("  •  Net total: ") + context.money(sale.netTotal());
        QLabel *returned = AppTheme::label(text, 12.5, 500, AppTheme::mutedText, this);
        returned->setObjectName(QStringLiteral("creditReturnedLabel"));
        returned->setWordWrap(true);
        column->addWidget(returned);
    }

    if (repayments.isEmpty()) {
        QLabel *none = AppTheme::label(QStringLiteral("No repayments recorded yet."), 12.5, 500, AppTheme::mutedText, this);
        none->setObjectName(QStringLiteral("noRepaymentsLabel"));
        column->addWidget(none);
    }
    for (const CreditPaymentRecord &payment : repayments) {
        // The order is the one the store gave. The count covers repayments and not the placeholder
        // label, so it is 0 when there are none.
        column->addWidget(repaymentEntry(context, payment));
        ++m_entries;
    }
}

} // namespace ledgora
