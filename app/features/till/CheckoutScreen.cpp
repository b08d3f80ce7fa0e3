#include "features/till/CheckoutScreen.h"

#include "core/store/AppStore.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"
#include "ui/widgets/GoldButton.h"
#include "ui/widgets/MessageBar.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace ledgora {

namespace {

const QString creditMethod = QStringLiteral("Credit");
constexpr int maxContentWidth = 820;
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
    root->setContentsMargins(16, 12, 16, 0);
    root->setSpacing(0);

    auto *backArrow = new QToolButton(this);
    backArrow->setObjectName(QStringLiteral("backArrowButton"));
    backArrow->setIcon(materialIcon(QStringLiteral("arrow_back"), AppTheme::color(AppTheme::brightText)));
    backArrow->setIconSize(QSize(24, 24));
    backArrow->setToolTip(QStringLiteral("Back"));
    connect(backArrow, &QToolButton::clicked, this, &CheckoutScreen::cancel);
    root->addWidget(backArrow, 0, Qt::AlignLeft);

    auto *scroll = m_pageScroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    root->addWidget(scroll, 1);

    auto *canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("checkoutCanvas"));
    canvas->setStyleSheet(QStringLiteral("QWidget#checkoutCanvas { background: transparent; }"));
    scroll->setWidget(canvas);
    scroll->viewport()->setAutoFillBackground(false);
    auto *centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(8, 8, 8, 24);
    centring->addStretch(1);

    auto *panel = new QFrame(canvas);
    panel->setObjectName(QStringLiteral("checkoutPanel"));
    panel->setMaximumWidth(maxContentWidth);
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    panel->setStyleSheet(QStringLiteral("QFrame#checkoutPanel { background: %1; border: 1px solid %2;"
                                        " border-radius: 18px; }")
                             .arg(AppTheme::color(AppTheme::surface, 0.94).name(QColor::HexArgb),
                                  AppTheme::color(AppTheme::hairline).name()));
    centring->addWidget(panel, 100);
    centring->addStretch(1);

    auto *content = new QVBoxLayout(panel);
    content->setContentsMargins(24, 24, 24, 24);
    content->setSpacing(10);

    auto *title = label(QStringLiteral("Sale summary"), 26, 900, AppTheme::onSurface, panel);
    title->setObjectName(QStringLiteral("titleLabel"));
    content->addWidget(title);
    content->addWidget(label(QStringLiteral("Check the goods and total before taking payment."),
                             14, 400, AppTheme::mutedText, panel));
    content->addSpacing(8);

    // The lines scroll on their own once the cart is long, so the total and the payment fields
    // stay in reach.
    auto *linesScroll = m_linesScroll = new QScrollArea(panel);
    linesScroll->setObjectName(QStringLiteral("linesArea"));
    linesScroll->setFrameShape(QFrame::NoFrame);
    linesScroll->setWidgetResizable(true);
    linesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *linesWidget = new QWidget;
    linesWidget->setObjectName(QStringLiteral("linesWidget"));
    linesWidget->setStyleSheet(QStringLiteral("QWidget#linesWidget { background: transparent; }"));
    linesScroll->viewport()->setAutoFillBackground(false);
    m_linesLayout = new QVBoxLayout(linesWidget);
    m_linesLayout->setContentsMargins(0, 0, 0, 0);
    m_linesLayout->setSpacing(0);
    linesScroll->setWidget(linesWidget);
    content->addWidget(linesScroll);

    content->addWidget(divider(panel));
    auto *totalRow = new QHBoxLayout;
    totalRow->addWidget(label(QStringLiteral("TOTAL"), 16, 800, AppTheme::mutedText, panel));
    totalRow->addStretch(1);
    m_totalLabel = label(QString(), 30, 900, AppTheme::lightGold, panel);
    m_totalLabel->setObjectName(QStringLiteral("totalLabel"));
    totalRow->addWidget(m_totalLabel);
    content->addLayout(totalRow);
    content->addSpacing(8);

    content->addWidget(label(QStringLiteral("Payment method"), 13, 600, AppTheme::mutedText, panel));
    m_methodCombo = new QComboBox(panel);
    m_methodCombo->setObjectName(QStringLiteral("paymentMethodCombo"));
    m_methodCombo->addItems(paymentMethods());
    connect(m_methodCombo, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        applyPaymentMethod(text);
    });
    content->addWidget(m_methodCombo);

    m_customerLabel = label(QString(), 13, 600, AppTheme::mutedText, panel);
    m_customerLabel->setObjectName(QStringLiteral("customerPickerLabel"));
    content->addWidget(m_customerLabel);
    m_customerCombo = new QComboBox(panel);
    m_customerCombo->setObjectName(QStringLiteral("customerCombo"));
    connect(m_customerCombo, &QComboBox::activated, this, &CheckoutScreen::chooseCustomer);
    content->addWidget(m_customerCombo);

    m_nameLabel = label(QString(), 13, 600, AppTheme::mutedText, panel);
    m_nameLabel->setObjectName(QStringLiteral("customerNameLabel"));
    content->addWidget(m_nameLabel);
    m_nameEdit = new QLineEdit(panel);
    m_nameEdit->setObjectName(QStringLiteral("customerNameEdit"));
    content->addWidget(m_nameEdit);

    m_phoneLabel = label(QString(), 13, 600, AppTheme::mutedText, panel);
    m_phoneLabel->setObjectName(QStringLiteral("customerPhoneLabel"));
    content->addWidget(m_phoneLabel);
    m_phoneEdit = new QLineEdit(panel);
    m_phoneEdit->setObjectName(QStringLiteral("customerPhoneEdit"));
    m_phoneEdit->setPlaceholderText(QStringLiteral("Customer phone number"));
    m_phoneEdit->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    content->addWidget(m_phoneEdit);

    m_noteLabel = label(QString(), 12, 400, AppTheme::mutedText, panel);
    m_noteLabel->setObjectName(QStringLiteral("checkoutNoteLabel"));
    m_noteLabel->setWordWrap(true);
    content->addWidget(m_noteLabel);
    content->addSpacing(8);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_backToSaleButton = new QPushButton(QStringLiteral("Back to sale"), panel);
    m_backToSaleButton->setObjectName(QStringLiteral("backToSaleButton"));
    AppTheme::setVariant(m_backToSaleButton, QStringLiteral("outlined"));
    m_backToSaleButton->setMinimumHeight(56);
    connect(m_backToSaleButton, &QPushButton::clicked, this, &CheckoutScreen::cancel);
    buttons->addWidget(m_backToSaleButton, 1);
    m_completeButton = new GoldButton(QStringLiteral("Complete sale"), [this] { complete(); },
                                      QStringLiteral("check"), panel);
    m_completeButton->setObjectName(QStringLiteral("completeSaleButton"));
    buttons->addWidget(m_completeButton, 1);
    content->addLayout(buttons);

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

    m_linesScroll->setFixedHeight(qMin(linesWidget->sizeHint().height(), maxLinesHeight));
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
    if (m_closed)
        return;
    m_closed = true;
    Q_EMIT completed(CheckoutResult{m_paymentMethod, name, phone});
}

void CheckoutScreen::cancel()
{
    if (m_closed)
        return;
    m_closed = true;
    Q_EMIT cancelled();
}

} // namespace ledgora
