/*
 * Lists the branch's stock receipts, newest first, and offers a button to receive more. The
 * constructor builds a stack with the list card and the empty message, wraps it in a frame and
 * ends with refresh(). From then on refresh() does the updating: it copies the receipts from the
 * store, hands the view a row callback that reads that copy, and picks the card to show. The
 * registration at the end makes the section available to the dashboard through a factory function.
 */
#include "features/purchases/PurchasesSection.h"

#include "core/store/AppStore.h"
#include "features/dashboard/blocks/DashboardBlocks.h"
#include "features/dashboard/blocks/RecordRows.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/SectionRegistry.h"
#include "features/purchases/ReceiveStockDialog.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"
#include "ui/widgets/EmptyMessage.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ledgora {

PurchasesSection::PurchasesSection(DashboardContext &context, QWidget *parent)
    : DashboardSection(context, DashboardSections::purchases, parent)
{
    setObjectName(QStringLiteral("purchasesSection"));

    auto *receive = new QPushButton(QStringLiteral("Receive stock"));
    receive->setObjectName(QStringLiteral("receiveStockButton"));
    receive->setIcon(materialIcon(QStringLiteral("add"), AppTheme::color(AppTheme::onAccent), 18));
    AppTheme::setVariant(receive, QStringLiteral("filled"));
    // Inside the lambda this->context() calls the accessor; the bare name would mean the
    // constructor's parameter, which is not captured. Without a connection the dialog does not
    // open.
    connect(receive, &QPushButton::clicked, this, [this] {
        if (this->context().requireConnection())
            purchaseDialog(this->context());
    });

    m_view = new RecordRowsView(RecordRowDelegate::Sizes{66, 50, 42, 30});
    m_view->setObjectName(QStringLiteral("purchasesView"));
    m_view->setAccessibleName(QStringLiteral("Stock receipts"));
    auto *empty = new EmptyMessage(QStringLiteral("local_shipping"),
                                   QStringLiteral("No stock receipts yet. Purchases increase the quantity of an "
                                                  "existing product."));
    empty->setObjectName(QStringLiteral("purchasesEmptyMessage"));
    m_stack = new QStackedWidget;
    // The order fixes the indexes: the list card is 0 and the empty message is 1. refresh() and
    // showsEmptyMessage() rely on these numbers.
    m_stack->addWidget(listCard(m_view));
    m_stack->addWidget(listCard(QList<QWidget *>{empty}));

    m_frame = moduleFrame(context, m_stack, DashboardSections::frameTitle(DashboardSections::purchases), receive);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_frame);

    refresh();
}

PurchasesSection::~PurchasesSection()
{
    // The view reads this section's list; it goes first.
    delete m_frame;
}

void PurchasesSection::refresh()
{
    const QList<PurchaseRecord> receipts = context().store().catalogue().branchPurchases();
    // The reverse iterators turn the store's order around, so receipts stored as A, B, C are shown
    // as C, B, A.
    m_receipts = QList<PurchaseRecord>(receipts.crbegin(), receipts.crend());
    const DashboardContext *ctx = &context();
    // The callback keeps this and looks receipts up by row, so m_receipts has to be replaced
    // before the new row count is set.
    m_view->setRows(int(m_receipts.size()), [this, ctx](int row) {
        const PurchaseRecord &receipt = m_receipts.at(row);
        RecordRow shown;
        shown.title = receipt.product_name + QStringLiteral(" \u00d7") + QString::number(receipt.quantity);
        shown.subtitle = receipt.supplier_name + QStringLiteral(" \u2022 ") + DashboardContext::dateTime(receipt.created_at);
        // The trailing amount is the value of the whole receipt: 4 units at 2.50 show 10.00,
        // formatted as money.
        shown.trailing = ctx->money(receipt.unit_cost * receipt.quantity);
        return shown;
    });
    m_stack->setCurrentIndex(m_receipts.isEmpty() ? 1 : 0);
    m_frame->refresh();
}

bool PurchasesSection::showsEmptyMessage() const
{
    return m_stack->currentIndex() == 1;
}

} // namespace ledgora

namespace ledgora {

namespace {

SectionEntry describePurchasesSection()
{
    return {DashboardSections::purchases,
            QStringLiteral("local_shipping"),
            QStringLiteral("Purchases / Stock In"),
            60,
            {UserRole::owner, UserRole::manager, UserRole::stockManager},
            [](DashboardContext &context) -> DashboardSection * { return new PurchasesSection(context); }};
}

// Initialising this constant is what performs the registration, before any code asks for the
// section; its value is not read here.
[[maybe_unused]] const bool registered = SectionRegistry::add(&describePurchasesSection);

} // namespace

} // namespace ledgora
