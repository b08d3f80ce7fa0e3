/*
 * Runs the credit section: it works out the branch's credit figures, lists the sales of the chosen
 * view and takes repayments. The constructor builds the widgets without figures, and refresh()
 * fills them from the store's sales index, both at the start and on a switch of view. The view
 * asks makeDetail() for an opened row's panel, whose button leads to recordCreditPaymentDialog().
 * The set of expanded sale ids is shared by reference with the model and the view, so it must
 * outlive their use of it. The last part registers the section with its menu entry and roles.
 */
#include "features/credit/CreditSection.h"

#include "core/models/Clock.h"
#include "core/store/AppStore.h"
#include "features/credit/CreditPaymentDialog.h"
#include "features/credit/CreditSaleDetail.h"
#include "features/dashboard/blocks/DashboardBlocks.h"
#include "features/dashboard/blocks/ExpandableRowsView.h"
#include "features/dashboard/blocks/SectionExport.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/SectionRegistry.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"
#include "ui/widgets/EmptyMessage.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoroTask>

namespace ledgora {

namespace {

// The chosen half of the switch: an orange tint and border with gold text.
constexpr QRgb switchOrange = 0xFFFF9800;

// These texts are both the captions of the cards and the keys statValue() compares with, so a
// changed wording stays in step in both places.
const QString outstandingLabel = QStringLiteral("Outstanding");
const QString collectedLabel = QStringLiteral("Collected");
const QString openSalesLabel = QStringLiteral("Open credit sales");

// One figure card: the icon, a small grey label, the value large and heavy.
QWidget *stat(const QString &label, const QString &icon, QLabel **value)
{
    auto *card = new QFrame;
    // The style sheet selects by this object name. A plain QFrame selector would also match the
    // labels inside, since QLabel is a QFrame, and give them a border of their own.
    card->setObjectName(QStringLiteral("creditStat"));
    card->setStyleSheet(QStringLiteral("#creditStat { background: %1; border: 1px solid %2; border-radius: 16px; }")
                            .arg(AppTheme::color(AppTheme::raisedTile).name(),
                                 AppTheme::color(AppTheme::hairline).name()));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    column->addWidget(iconLabel(icon, AppTheme::color(AppTheme::lightGold), 24));
    column->addWidget(AppTheme::label(label, 12.5, 500, AppTheme::mutedText, card));
    *value = AppTheme::label(QString(), 22, 900, AppTheme::onSurface, card);
    (*value)->setObjectName(QStringLiteral("creditStatValue"));
    column->addWidget(*value);
    return card;
}

QString switchStyle()
{
    // Builds the colours as style sheet text: with alpha 0.14 the orange becomes rgba(255, 152, 0,
    // 0.14). The chosen half is matched by its "chosen" property, which updateSwitch() sets.
    const QColor orange(switchOrange);
    auto rgba = [](QColor c, qreal alpha) {
        return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
    };
    return QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 14px;"
                          " color: %3; padding: 12px 10px; font-weight: 700; }"
                          "QPushButton[chosen=\"true\"] { background: %4; border: 1px solid %5; color: %6; }")
        .arg(AppTheme::color(AppTheme::surface).name(), AppTheme::color(AppTheme::hairline).name(),
             AppTheme::color(AppTheme::mutedText).name(), rgba(orange, 0.14), rgba(orange, 0.65),
             AppTheme::color(AppTheme::gold).name());
}

QString activeNote()
{
    return QStringLiteral("Only unpaid and part-paid debts are shown here.");
}

QString paidNote()
{
    return QStringLiteral("Completed credit sales are kept here for your records.");
}

} // namespace

CreditSection::CreditSection(DashboardContext &context, QWidget *parent)
    : DashboardSection(context, DashboardSections::credit, parent)
{
    setObjectName(QStringLiteral("creditSection"));

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *stats = new QHBoxLayout;
    stats->setSpacing(12);
    // The order here fixes the positions in m_stats: 0 outstanding, 1 collected, 2 open sales.
    // refresh() and statValue() use those numbers, so a card that is moved or inserted must be
    // changed there too.
    const QList<QPair<QString, QString>> cards{{outstandingLabel, QStringLiteral("account_balance_wallet")},
                                               {collectedLabel, QStringLiteral("payments")},
                                               {openSalesLabel, QStringLiteral("receipt_long")}};
    for (const auto &[label, icon] : cards) {
        QLabel *value = nullptr;
        stats->addWidget(stat(label, icon, &value), 1);
        value->setAccessibleName(label);
        m_stats.append(value);
    }
    column->addLayout(stats);

    auto *switchRow = new QWidget(body);
    switchRow->setObjectName(QStringLiteral("creditViewSwitch"));
    switchRow->setStyleSheet(switchStyle());
    auto *halves = new QHBoxLayout(switchRow);
    halves->setContentsMargins(0, 0, 0, 0);
    halves->setSpacing(8);
    m_activeButton = new QPushButton(switchRow);
    m_activeButton->setObjectName(QStringLiteral("activeDebtsButton"));
    m_paidButton = new QPushButton(switchRow);
    m_paidButton->setObjectName(QStringLiteral("paidHistoryButton"));
    for (QPushButton *half : {m_activeButton, m_paidButton}) {
        half->setCursor(Qt::PointingHandCursor);
        half->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        halves->addWidget(half, 1);
    }
    connect(m_activeButton, &QPushButton::clicked, this, [this] { setShowPaidCredit(false); });
    connect(m_paidButton, &QPushButton::clicked, this, [this] { setShowPaidCredit(true); });
    column->addWidget(switchRow);

    m_note = AppTheme::label(QString(), 12.5, 500, AppTheme::mutedText, body);
    m_note->setObjectName(QStringLiteral("creditViewNote"));
    column->addWidget(m_note);

    // The model keeps a reference to m_expanded, the same set the view is given below, so both
    // work from one record of the open rows. The money callback holds the context by reference,
    // which must therefore outlive the model.
    m_model = new CreditRowsModel([&context](double value) { return context.money(value); }, m_expanded, this);
    m_delegate = new CreditRowDelegate(this);
    m_view = new ExpandableRowsView(m_expanded);
    m_view->setObjectName(QStringLiteral("creditView"));
    m_view->setAccessibleName(QStringLiteral("Credit sales"));
    // The first callback names a row by its sale id, because row numbers change when the rows are
    // set again or the view is switched. The second builds the panel of an opened row.
    m_view->setRows(
        m_model, m_delegate, [this](int row) { return m_model->rowAt(row).sale.id; },
        [this](int row) { return makeDetail(row); });

    m_stack = new QStackedWidget(body);
    // The list must be added first and the empty message second: refresh() and showsEmptyMessage()
    // rely on pages 0 and 1.
    m_stack->addWidget(listCard(m_view));
    m_empty = new EmptyMessage(QStringLiteral("account_balance_wallet"), QString());
    m_empty->setObjectName(QStringLiteral("creditEmptyMessage"));
    m_stack->addWidget(listCard(QList<QWidget *>{m_empty}));
    column->addWidget(m_stack, 1);

    m_frame = moduleFrame(context, body, DashboardSections::frameTitle(DashboardSections::credit));
    // The open debts, whichever view is shown.
    m_frame->addHeaderButton(sectionExportButton(this, context, QStringLiteral("exportDebtsButton"), [this] {
        // The index is read and the overview worked out at the click, so the export does not
        // depend on when the section was last refreshed.
        const AppStore &store = this->context().store();
        const CustomerSalesIndex &index = store.customers().salesIndex();
        return creditExport(index, creditOverview(index).active, exportCurrencyCode(store),
                            exportFileName(QStringLiteral("open-debts"), Clock::now().date()));
    }));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_frame);

    // Must come last, since refresh() uses the labels, the model, the view, the stack and the
    // frame without testing them for null.
    refresh();
}

// Data members are destroyed before the QWidget base deletes its children. Left to the base, the
// view would outlive m_expanded, which it was given by reference.
CreditSection::~CreditSection()
{
    // The view and its open details read this section's model and state; they go first.
    delete m_frame;
}

void CreditSection::refresh()
{
    // The overview holds ranks, which are positions in this very index. Ranks and index must go to
    // the model together; ranks kept from before a store change could point at other sales.
    const CustomerSalesIndex &index = context().store().customers().salesIndex();
    m_overview = creditOverview(index);

    m_stats[0]->setText(context().money(m_overview.outstanding));
    m_stats[1]->setText(context().money(m_overview.collected));
    m_stats[2]->setText(QString::number(m_overview.openCount()));

    // The cards above cover both views, while the rows depend on the chosen one.
    m_model->setRows(index, m_showPaid ? m_overview.paid : m_overview.active);
    // Opening rows again has to wait until the model holds the new ones, as the saved ids are
    // matched to the rows now present.
    m_view->restoreExpanded();
    if (m_showPaid)
        m_empty->setText(QStringLiteral("No fully paid credit sales yet."));
    else
        m_empty->setText(QStringLiteral("No active debts. All credit sales are paid."));
    m_empty->icon()->setName(m_showPaid ? QStringLiteral("check_circle") : QStringLiteral("account_balance_wallet"));
    m_stack->setCurrentIndex(m_model->saleCount() > 0 ? 0 : 1);
    updateSwitch();
    m_frame->refresh();
}

void CreditSection::updateSwitch()
{
    m_activeButton->setText(QStringLiteral("Active debts (") + QString::number(m_overview.active.size())
                            + QLatin1Char(')'));
    m_paidButton->setText(QStringLiteral("Paid history (") + QString::number(m_overview.paid.size())
                          + QLatin1Char(')'));
    // Qt does not apply a property selector again when a dynamic property changes. Unpolishing and
    // polishing each half makes the style sheet look at "chosen" anew; without it the old half
    // would stay tinted.
    m_activeButton->setProperty("chosen", !m_showPaid);
    m_paidButton->setProperty("chosen", m_showPaid);
    for (QPushButton *half : {m_activeButton, m_paidButton}) {
        half->style()->unpolish(half);
        half->style()->polish(half);
    }
    m_note->setText(m_showPaid ? paidNote() : activeNote());
}

void CreditSection::setShowPaidCredit(bool paid)
{
    // There is no test for an unchanged value, so pressing the half already chosen also reads the
    // figures again.
    m_showPaid = paid;
    refresh();
}

bool CreditSection::showsEmptyMessage() const
{
    return m_stack->currentIndex() == 1;
}

// Returns null for a text that is not one of the three captions. The match is exact, including
// case.
QLabel *CreditSection::statValue(const QString &label) const
{
    if (label == outstandingLabel)
        return m_stats[0];
    if (label == collectedLabel)
        return m_stats[1];
    if (label == openSalesLabel)
        return m_stats[2];
    return nullptr;
}

QWidget *CreditSection::makeDetail(int row)
{
    // This reference points into the model's rows and is good until they are set again. The sale
    // is copied because the callback may run much later, and each lambda keeps its own copy.
    const CreditRowsModel::Row &shown = m_model->rowAt(row);
    const SaleTransaction sale = shown.sale;
    // The dialog opens after the click has been handled: a store change while it is open rebuilds
    // the open rows, and with them the button that was pressed.
    return new CreditSaleDetail(context(), sale, shown.balance, [this, sale] {
        QTimer::singleShot(0, this, [this, sale] { recordCreditPaymentDialog(sale); });
    });
}

void CreditSection::recordCreditPaymentDialog(const SaleTransaction &sale)
{
    // One payment at a time: the balance it was checked against changes when it is stored.
    if (m_recording) {
        context().showMessage(QStringLiteral("A payment is still being recorded. Please wait."));
        return;
    }
    // The balance as it is now; what the dialog shows and what the amount is checked against.
    const double balance = context().store().customers().creditBalanceForSale(sale);
    // The dialog waits for the user, and the section can be destroyed meanwhile, which turns this
    // pointer null. It has to be tested before context() is called again, because that call needs
    // a living section.
    const QPointer<CreditSection> self(this);
    const std::optional<CreditPaymentDialog::Input> input =
        CreditPaymentDialog::ask(context().page(), sale.credit_customer_name, context().money(balance));
    // The dashboard, and this section with it, may have gone while the dialog was open.
    if (!input || !self || !context().isShown())
        return;

    // The tests run from the plainest to the most specific, so the user gets the message that
    // fits: not a positive amount, below the minimum, above the balance. Each one returns without
    // sending anything.
    const double amount = paymentAmountFromText(input->amountText);
    if (amount <= 0) {
        context().showMessage(QStringLiteral("Enter a valid payment amount."));
        return;
    }
    // The backend stores repayments of a cent or more; a smaller one would be refused there with
    // no way for the user to tell why.
    if (amount < minimumCreditPayment) {
        context().showMessage(QStringLiteral("A payment must be at least ") + context().money(minimumCreditPayment)
                              + QLatin1Char('.'));
        return;
    }
    // A convenience only: the backend decides, against what other tills have recorded meanwhile.
    if (!paymentFitsBalance(amount, balance)) {
        context().showMessage(QStringLiteral("Payment cannot be more than the remaining balance."));
        return;
    }

    // Set before the request starts, so that another attempt is turned away until the answer
    // arrives.
    m_recording = true;
    QCoro::connect(context().store().customers().recordCreditPayment(sale.id, amount, input->method,
                                                                     input->note.trimmed()),
                   this, [this](const std::optional<QString> &failure) {
                       // Cleared ahead of the test below; otherwise an answer that comes while the
                       // dashboard is not shown would block later payments in this section.
                       m_recording = false;
                       if (!context().isShown())
                           return;
                       // An empty optional means the payment was stored; a filled one carries the
                       // text of the failure, shown as it is.
                       context().showMessage(failure.value_or(QStringLiteral("Credit payment recorded.")));
                   });
}

} // namespace ledgora

namespace ledgora {

namespace {

SectionEntry describeCreditSection()
{
    // The factory makes the section without a parent, so whoever calls it has to place or own the
    // result.
    return {DashboardSections::credit,
            QStringLiteral("account_balance_wallet"),
            QStringLiteral("Credit / Debt"),
            40,
            {UserRole::owner, UserRole::manager, UserRole::accountant},
            [](DashboardContext &context) -> DashboardSection * { return new CreditSection(context); }};
}

// The initializer is here for its effect: add() runs during static initialization, before the
// section is needed. It is handed the function and not a finished entry. The bool itself is not
// read, hence maybe_unused.
[[maybe_unused]] const bool registered = SectionRegistry::add(&describeCreditSection);

} // namespace

} // namespace ledgora
