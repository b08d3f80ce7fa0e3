#include "features/till/CheckoutScreen.h"

#include "core/models/CashTendered.h"
#include "core/store/AppStore.h"
#include "features/dashboard/blocks/DashboardFormat.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"
#include "ui/widgets/GoldButton.h"
#include "ui/widgets/MessageBar.h"
#include "ui/widgets/MoneyInputFormatter.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace ledgora {

namespace {

const QString creditMethod = QStringLiteral("Credit");
constexpr int maxContentWidth = 820;
// Below this width the payment goes under the lines, and the page scrolls when it must.
constexpr int twoColumnsFrom = 640;
constexpr int maxLinesHeight = 300;

QLabel *label(const QString &text, qreal size, int weight, QRgb color, QWidget *parent = nullptr)
{
    auto *l = new QLabel(text, parent);
    l->setFont(AppTheme::font(size, weight));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, AppTheme::color(color));
    l->setPalette(p);
    return l;
}

QFrame *divider(QWidget *parent = nullptr)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(AppTheme::color(AppTheme::hairline).name()));
    return line;
}

} // namespace

const QString CheckoutScreen::walkInValue = QStringLiteral("__walkin__");
const QString CheckoutScreen::shortAmountMessage = QStringLiteral("Amount received is less than the total.");
const QString CheckoutScreen::keysHint =
    QStringLiteral("Enter  complete sale    Esc  back    F1 Cash  ·  F2 Bank Transfer  ·  F3 Card / POS  ·  F4 Credit");

const QStringList &CheckoutScreen::paymentMethods()
{
    static const QStringList methods{QStringLiteral("Cash"),
                                     QStringLiteral("Bank Transfer"),
                                     QStringLiteral("Card / POS"),
                                     creditMethod};
    return methods;
}

CheckoutScreen::CheckoutScreen(AppStore &store,
                               QList<SalesCart::Entry> cart,
                               MoneyFormatter money,
                               QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_cart(std::move(cart))
    , m_money(std::move(money))
    , m_paymentMethod(paymentMethods().first())
    , m_chosenCustomer(walkInValue)
{
    setObjectName(QStringLiteral("checkoutScreen"));
    setAutoFillBackground(true);
    QPalette pagePalette = palette();
    pagePalette.setColor(QPalette::Window, AppTheme::color(AppTheme::pageBackground));
    setPalette(pagePalette);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(16, 8, 16, 0);
    root->setSpacing(0);

    auto *topRow = new QHBoxLayout;
    auto *backArrow = new QToolButton(this);
    backArrow->setObjectName(QStringLiteral("backArrowButton"));
    backArrow->setIcon(materialIcon(QStringLiteral("arrow_back"), AppTheme::color(AppTheme::brightText)));
    backArrow->setIconSize(QSize(24, 24));
    backArrow->setToolTip(QStringLiteral("Back"));
    backArrow->setAccessibleName(QStringLiteral("Back"));
    connect(backArrow, &QToolButton::clicked, this, &CheckoutScreen::cancel);
    topRow->addWidget(backArrow);
    topRow->addStretch(1);
    auto *hint = label(keysHint, 12, 500, AppTheme::mutedText, this);
    hint->setObjectName(QStringLiteral("checkoutKeysHint"));
    topRow->addWidget(hint);
    root->addLayout(topRow);

    auto *scroll = m_pageScroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("checkoutPageScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes from field to field; the page itself scrolls only in a window too small for it.
    scroll->setFocusPolicy(Qt::NoFocus);
    root->addWidget(scroll, 1);

    auto *canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("checkoutCanvas"));
    canvas->setStyleSheet(QStringLiteral("QWidget#checkoutCanvas { background: transparent; }"));
    scroll->setWidget(canvas);
    scroll->viewport()->setAutoFillBackground(false);
    auto *centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(8, 4, 8, 12);
    centring->addStretch(1);

    auto *panel = m_panel = new QFrame(canvas);
    panel->setObjectName(QStringLiteral("checkoutPanel"));
    panel->setMaximumWidth(maxContentWidth);
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The page's fields are a little lower than the theme's, so that everything a sale needs fits
    // a small window without scrolling.
    panel->setStyleSheet(QStringLiteral("QFrame#checkoutPanel { background: %1; border: 1px solid %2;"
                                        " border-radius: 18px; }"
                                        "QFrame#checkoutPanel QLineEdit { padding: 9px 14px; }"
                                        "QFrame#checkoutPanel QComboBox { padding: 8px 14px; }")
                             .arg(AppTheme::color(AppTheme::surface, 0.94).name(QColor::HexArgb),
                                  AppTheme::color(AppTheme::hairline).name()));
    centring->addWidget(panel, 100);
    centring->addStretch(1);

    m_columns = new QBoxLayout(QBoxLayout::TopToBottom, panel);
    m_columns->setContentsMargins(24, 20, 24, 20);
    m_columns->setSpacing(24);
    auto *goods = new QVBoxLayout;
    goods->setSpacing(8);
    auto *payment = new QVBoxLayout;
    payment->setSpacing(6);
    m_columns->addLayout(goods, 1);
    m_columns->addLayout(payment, 1);

    // --- the goods: lines and total ---
    auto *title = label(QStringLiteral("Sale summary"), 26, 900, AppTheme::onSurface, panel);
    title->setObjectName(QStringLiteral("titleLabel"));
    goods->addWidget(title);
    goods->addWidget(label(QStringLiteral("Check the goods and total before taking payment."),
                           14, 400, AppTheme::mutedText, panel));
    goods->addSpacing(4);

    // The lines scroll on their own once the cart is long, so the total and the payment fields
    // stay in reach.
    auto *linesScroll = m_linesScroll = new QScrollArea(panel);
    linesScroll->setObjectName(QStringLiteral("linesArea"));
    linesScroll->setFrameShape(QFrame::NoFrame);
    linesScroll->setWidgetResizable(true);
    linesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    linesScroll->setAccessibleName(QStringLiteral("Goods in this sale"));
    auto *linesWidget = new QWidget;
    linesWidget->setObjectName(QStringLiteral("linesWidget"));
    linesWidget->setStyleSheet(QStringLiteral("QWidget#linesWidget { background: transparent; }"));
    linesScroll->viewport()->setAutoFillBackground(false);
    m_linesLayout = new QVBoxLayout(linesWidget);
    m_linesLayout->setContentsMargins(0, 0, 0, 0);
    m_linesLayout->setSpacing(0);
    linesScroll->setWidget(linesWidget);
    goods->addWidget(linesScroll, 1);

    goods->addWidget(divider(panel));
    auto *totalRow = new QHBoxLayout;
    totalRow->addWidget(label(QStringLiteral("TOTAL"), 16, 800, AppTheme::mutedText, panel));
    totalRow->addStretch(1);
    m_totalLabel = label(QString(), 30, 900, AppTheme::lightGold, panel);
    m_totalLabel->setObjectName(QStringLiteral("totalLabel"));
    totalRow->addWidget(m_totalLabel);
    goods->addLayout(totalRow);

    // The method under the total it is paid with.
    goods->addSpacing(4);
    auto *methodLabel = label(QStringLiteral("Payment method"), 13, 600, AppTheme::mutedText, panel);
    goods->addWidget(methodLabel);
    m_methodCombo = new QComboBox(panel);
    m_methodCombo->setObjectName(QStringLiteral("paymentMethodCombo"));
    m_methodCombo->addItems(paymentMethods());
    m_methodCombo->setAccessibleName(methodLabel->text());
    methodLabel->setBuddy(m_methodCombo);
    connect(m_methodCombo, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        applyPaymentMethod(text);
    });
    goods->addWidget(m_methodCombo);

    // --- the payment ---
    // Cash: what the customer hands over (empty: the exact amount) and the change due beside it.
    m_cashBlock = new QWidget(panel);
    m_cashBlock->setObjectName(QStringLiteral("cashBlock"));
    auto *cashRow = new QHBoxLayout(m_cashBlock);
    cashRow->setContentsMargins(0, 0, 0, 0);
    cashRow->setSpacing(12);
    auto *receivedColumn = new QVBoxLayout;
    receivedColumn->setSpacing(6);
    auto *receivedLabel = label(QStringLiteral("Amount received"), 13, 600, AppTheme::mutedText, m_cashBlock);
    receivedColumn->addWidget(receivedLabel);
    m_receivedEdit = new QLineEdit(m_cashBlock);
    m_receivedEdit->setObjectName(QStringLiteral("amountReceivedEdit"));
    m_receivedEdit->setPlaceholderText(QStringLiteral("Exact amount"));
    m_receivedEdit->setAccessibleName(receivedLabel->text());
    receivedLabel->setBuddy(m_receivedEdit);
    MoneyInputFormatter::attach(m_receivedEdit);
    connect(m_receivedEdit, &QLineEdit::textChanged, this, &CheckoutScreen::updateChange);
    receivedColumn->addWidget(m_receivedEdit);
    cashRow->addLayout(receivedColumn, 1);
    auto *changeColumn = new QVBoxLayout;
    changeColumn->setSpacing(2);
    changeColumn->addWidget(label(QStringLiteral("Change due"), 13, 600, AppTheme::mutedText, m_cashBlock));
    m_changeLabel = label(QString(), 26, 900, AppTheme::lightGold, m_cashBlock);
    m_changeLabel->setObjectName(QStringLiteral("changeDueLabel"));
    // A long figure never widens the column: it is cut at its edge (the accessible name and the
    // tooltip keep it whole).
    m_changeLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_changeLabel->setMinimumWidth(0);
    changeColumn->addWidget(m_changeLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);
    cashRow->addLayout(changeColumn, 1);
    payment->addWidget(m_cashBlock);

    m_customerLabel = label(QString(), 13, 600, AppTheme::mutedText, panel);
    m_customerLabel->setObjectName(QStringLiteral("customerPickerLabel"));
    payment->addWidget(m_customerLabel);
    m_customerCombo = new QComboBox(panel);
    m_customerCombo->setObjectName(QStringLiteral("customerCombo"));
    m_customerLabel->setBuddy(m_customerCombo);
    connect(m_customerCombo, &QComboBox::activated, this, &CheckoutScreen::chooseCustomer);
    payment->addWidget(m_customerCombo);

    m_nameLabel = label(QString(), 13, 600, AppTheme::mutedText, panel);
    m_nameLabel->setObjectName(QStringLiteral("customerNameLabel"));
    payment->addWidget(m_nameLabel);
    m_nameEdit = new QLineEdit(panel);
    m_nameEdit->setObjectName(QStringLiteral("customerNameEdit"));
    m_nameLabel->setBuddy(m_nameEdit);
    payment->addWidget(m_nameEdit);

    m_phoneLabel = label(QString(), 13, 600, AppTheme::mutedText, panel);
    m_phoneLabel->setObjectName(QStringLiteral("customerPhoneLabel"));
    payment->addWidget(m_phoneLabel);
    m_phoneEdit = new QLineEdit(panel);
    m_phoneEdit->setObjectName(QStringLiteral("customerPhoneEdit"));
    m_phoneEdit->setPlaceholderText(QStringLiteral("Customer phone number"));
    m_phoneEdit->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_phoneLabel->setBuddy(m_phoneEdit);
    payment->addWidget(m_phoneEdit);

    m_noteLabel = label(QString(), 12, 400, AppTheme::mutedText, panel);
    m_noteLabel->setObjectName(QStringLiteral("checkoutNoteLabel"));
    m_noteLabel->setWordWrap(true);
    payment->addWidget(m_noteLabel);
    payment->addStretch(1);
    payment->addSpacing(6);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_backToSaleButton = new QPushButton(QStringLiteral("Back to sale"), panel);
    m_backToSaleButton->setObjectName(QStringLiteral("backToSaleButton"));
    AppTheme::setVariant(m_backToSaleButton, QStringLiteral("outlined"));
    m_backToSaleButton->setMinimumHeight(56);
    connect(m_backToSaleButton, &QPushButton::clicked, this, &CheckoutScreen::cancel);
    buttons->addWidget(m_backToSaleButton);
    m_completeButton = new GoldButton(QStringLiteral("Complete sale"), [this] { complete(); },
                                      QStringLiteral("check"), panel);
    m_completeButton->setObjectName(QStringLiteral("completeSaleButton"));
    m_completeButton->setAccessibleName(QStringLiteral("Complete sale"));
    buttons->addWidget(m_completeButton, 1);
    payment->addLayout(buttons);

    // F1 to F4 pick the method wherever the focus is on the page, before a drop-down that has it
    // would take F4 to open itself.
    for (int i = 0; i < paymentMethods().size(); ++i) {
        auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F1 + i), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, i] {
            m_methodCombo->setCurrentIndex(i);
            focusFirstField();
        });
    }

    // The wheel scrolls the page, never the choice under the pointer: a payment method changed
    // by a stray scroll would be sold as such.
    for (QComboBox *combo : {m_methodCombo, m_customerCombo}) {
        combo->setFocusPolicy(Qt::StrongFocus);
        combo->installEventFilter(this);
    }
    connect(&m_store, &AppStore::changed, this, &CheckoutScreen::rebuild);
    rebuildCustomers();
    applyPaymentMethod(m_paymentMethod);
    rebuildLines();
    updateColumns();
}

bool CheckoutScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && (watched == m_methodCombo || watched == m_customerCombo)) {
        QCoreApplication::sendEvent(m_pageScroll->verticalScrollBar(), event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

double CheckoutScreen::total() const
{
    double sum = 0.0;
    for (const SalesCart::Entry &line : m_cart) {
        if (const Product *product = m_store.catalogue().productById(line.productId))
            sum += product->selling_price * line.quantity;
    }
    return sum;
}

void CheckoutScreen::rebuild()
{
    rebuildLines();
    rebuildCustomers();
}

void CheckoutScreen::rebuildLines()
{
    while (QLayoutItem *item = m_linesLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto *linesWidget = m_linesLayout->parentWidget();
    int row = 0;
    for (const SalesCart::Entry &line : m_cart) {
        if (row > 0)
            m_linesLayout->addWidget(divider(linesWidget));
        ++row;
        auto *rowWidget = new QWidget(linesWidget);
        rowWidget->setObjectName(QStringLiteral("checkoutLine"));
        auto *rowLayout = new QHBoxLayout(rowWidget);
        rowLayout->setContentsMargins(0, 10, 0, 10);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        const Product *product = m_store.catalogue().productById(line.productId);
        // A product deleted while the page is open still shows as a line, so that the user sees
        // why the sale will not go through; it adds nothing to the total.
        const QString name = product ? product->name : QStringLiteral("Product no longer available");
        auto *nameLabel = label(name, 15, 700, product ? AppTheme::onSurface : AppTheme::error, rowWidget);
        nameLabel->setObjectName(QStringLiteral("lineNameLabel"));
        texts->addWidget(nameLabel);
        const double price = product ? product->selling_price : 0.0;
        auto *detail = label(m_money(price) + QStringLiteral(" × ") + QString::number(line.quantity),
                             13, 400, AppTheme::mutedText, rowWidget);
        detail->setObjectName(QStringLiteral("lineDetailLabel"));
        texts->addWidget(detail);
        rowLayout->addLayout(texts, 1);
        auto *amount = label(product ? m_money(price * line.quantity) : QString(), 15, 800,
                             AppTheme::onSurface, rowWidget);
        amount->setObjectName(QStringLiteral("lineAmountLabel"));
        rowLayout->addWidget(amount, 0, Qt::AlignRight | Qt::AlignVCenter);
        m_linesLayout->addWidget(rowWidget);
    }
    m_linesLayout->addStretch(1);
    m_totalLabel->setText(m_money(total()));
    m_totalLabel->setAccessibleName(QStringLiteral("Total: ") + m_totalLabel->text());
    updateChange();
    updateColumns();
}

void CheckoutScreen::updateColumns()
{
    // Side by side once the panel has room for both; then the lines take the height the payment
    // leaves, else they are at most a few lines tall and the page scrolls.
    // The page's own width, less its margins and the canvas's: the scroll area's viewport may not
    // have followed a resize yet.
    const int available = std::min(maxContentWidth, width() - 48);
    m_twoColumns = available >= twoColumnsFrom;
    m_columns->setDirection(m_twoColumns ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    auto *linesWidget = m_linesLayout->parentWidget();
    if (m_twoColumns) {
        // The list asks for no height of its own: it takes what the page has left, at least a
        // few lines.
        m_linesScroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
        m_linesScroll->setMinimumHeight(std::min(linesWidget->sizeHint().height(), 120));
        m_linesScroll->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        m_linesScroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        m_linesScroll->setFixedHeight(std::min(linesWidget->sizeHint().height(), maxLinesHeight));
    }
}

void CheckoutScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateColumns();
}

void CheckoutScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateColumns();
    // The keys work at once: the focus starts on the page, in the first field of the method.
    QTimer::singleShot(0, this, [this] {
        if (!m_closed && isVisible())
            focusFirstField();
    });
}

void CheckoutScreen::focusFirstField()
{
    if (m_paymentMethod == paymentMethods().first())
        m_receivedEdit->setFocus(Qt::OtherFocusReason);
    else if (m_paymentMethod == creditMethod)
        m_nameEdit->setFocus(Qt::OtherFocusReason);
    else
        m_methodCombo->setFocus(Qt::OtherFocusReason);
}

void CheckoutScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A button with the focus is pressed, as Enter does on a button; anywhere else Enter
        // completes the sale.
        if (auto *button = qobject_cast<QAbstractButton *>(focusWidget()); button && button != m_completeButton)
            button->click();
        else
            complete();
        event->accept();
        return;
    case Qt::Key_Escape:
        cancel();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

std::optional<double> CheckoutScreen::amountReceived() const
{
    if (m_receivedEdit->text().trimmed().isEmpty())
        return std::nullopt;
    return DashboardFormat::number(m_receivedEdit->text());
}

QString CheckoutScreen::changeText() const
{
    const double due = total();
    const std::optional<double> received = amountReceived();
    if (!received)
        return m_money(0.0);
    if (const std::optional<double> change = CashTendered::changeDue(*received, due))
        return m_money(*change);
    return QStringLiteral("Short by ") + m_money(double(CashTendered::cents(due) - CashTendered::cents(*received)) / 100.0);
}

void CheckoutScreen::updateChange()
{
    const std::optional<double> received = amountReceived();
    const bool shortOf = received && !CashTendered::covers(*received, total());
    m_changeLabel->setText(changeText());
    AppTheme::setTextColor(m_changeLabel, AppTheme::color(shortOf ? AppTheme::error : AppTheme::lightGold));
    m_changeLabel->setAccessibleName(QStringLiteral("Change due: ") + m_changeLabel->text());
    m_changeLabel->setToolTip(m_changeLabel->text());
}

void CheckoutScreen::rebuildCustomers()
{
    const QSignalBlocker blocker(m_customerCombo);
    m_customerCombo->clear();
    m_customerCombo->addItem(QStringLiteral("Walk-in / no saved customer"), walkInValue);
    int chosenIndex = 0;
    for (const PersonRecord &customer : m_store.customers().branchCustomers()) {
        const QString phone = customer.phone.trimmed();
        m_customerCombo->addItem(phone.isEmpty() ? customer.name
                                                 : customer.name + QStringLiteral(" • ") + customer.phone,
                                 customer.id);
        if (customer.id == m_chosenCustomer)
            chosenIndex = m_customerCombo->count() - 1;
    }
    if (chosenIndex == 0)
        m_chosenCustomer = walkInValue;
    m_customerCombo->setCurrentIndex(chosenIndex);
}

void CheckoutScreen::applyPaymentMethod(const QString &method)
{
    m_paymentMethod = paymentMethods().contains(method) ? method : paymentMethods().first();
    const bool credit = m_paymentMethod == creditMethod;
    m_customerLabel->setText(credit ? QStringLiteral("Customer (required for credit)")
                                    : QStringLiteral("Customer (optional)"));
    m_nameLabel->setText(credit ? QStringLiteral("Customer name") : QStringLiteral("Customer name (optional)"));
    m_nameEdit->setPlaceholderText(credit ? QStringLiteral("Who is taking the goods on credit?")
                                          : QStringLiteral("Link this sale to a customer"));
    m_phoneLabel->setText(credit ? QStringLiteral("Phone number") : QStringLiteral("Phone number (optional)"));
    // The fields answer to the names their labels give them.
    m_customerCombo->setAccessibleName(m_customerLabel->text());
    m_nameEdit->setAccessibleName(m_nameLabel->text());
    m_phoneEdit->setAccessibleName(m_phoneLabel->text());
    // The amount handed over is asked for cash only; another method sells without it.
    const bool cash = m_paymentMethod == paymentMethods().first();
    m_cashBlock->setVisible(cash);
    if (!cash)
        m_receivedEdit->clear();
    m_noteLabel->setText(
        credit ? QStringLiteral("Customer name and phone are required for credit sales.")
               : QStringLiteral("Optional: link this sale to a saved or new customer so it appears in "
                                "Customer history."));
}

void CheckoutScreen::chooseCustomer(int index)
{
    const QString value = m_customerCombo->itemData(index).toString();
    m_chosenCustomer = value.isEmpty() ? walkInValue : value;
    if (m_chosenCustomer == walkInValue) {
        m_nameEdit->clear();
        m_phoneEdit->clear();
        return;
    }
    for (const PersonRecord &customer : m_store.customers().customers) {
        if (customer.id == m_chosenCustomer) {
            m_nameEdit->setText(customer.name);
            m_phoneEdit->setText(customer.phone);
            return;
        }
    }
}

void CheckoutScreen::complete()
{
    if (m_closed)
        return;
    const QString name = m_nameEdit->text().trimmed();
    const QString phone = m_phoneEdit->text().trimmed();
    if (m_paymentMethod == creditMethod && (name.isEmpty() || phone.isEmpty())) {
        MessageBar::showMessage(this, QStringLiteral("Enter the customer name and phone number for this credit sale."));
        return;
    }
    std::optional<double> received;
    if (m_paymentMethod == paymentMethods().first()) {
        received = amountReceived();
        if (received && *received > CashTendered::maxReceived) {
            MessageBar::showMessage(this, QStringLiteral("Amount received is too large."));
            m_receivedEdit->setFocus(Qt::OtherFocusReason);
            m_receivedEdit->selectAll();
            return;
        }
        if (received && !CashTendered::covers(*received, total())) {
            MessageBar::showMessage(this, shortAmountMessage);
            m_receivedEdit->setFocus(Qt::OtherFocusReason);
            m_receivedEdit->selectAll();
            return;
        }
    }
    if (m_closed)
        return;
    m_closed = true;
    Q_EMIT completed(CheckoutResult{m_paymentMethod, name, phone, received});
}

void CheckoutScreen::cancel()
{
    if (m_closed)
        return;
    m_closed = true;
    Q_EMIT cancelled();
}

} // namespace ledgora
