#include "features/till/SalesSection.h"

#include "core/models/CashTendered.h"
#include "core/store/AppStore.h"
#include "features/dashboard/blocks/DashboardBlocks.h"
#include "features/dashboard/blocks/DashboardFormat.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/SectionRegistry.h"
#include "features/dashboard/blocks/SaleRowsModel.h"
#include "features/till/CheckoutScreen.h"
#include "features/till/ProductCardDelegate.h"
#include "features/till/RecentSalesDialog.h"
#include "features/till/SalesProductModel.h"
#include "features/till/TillKeys.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoroTask>

namespace ledgora {

const QString SalesSection::notFoundMessage = QStringLiteral("Product not found for barcode/code: ");
const QString SalesSection::outOfStockSuffix = QStringLiteral(" is out of stock.");
const QString SalesSection::checkoutFailedMessage =
    QStringLiteral("Sale could not be completed. Check stock quantities.");
const QString SalesSection::openShiftFirstMessage = QStringLiteral("Open a shift before taking cash.");
const QString SalesSection::saleCompletedPrefix = QStringLiteral("Sale completed: ");
const QString SalesSection::changeText = QStringLiteral(" • Change ");

namespace {

// The cards follow the code, not a count typed before it ("3*rice" shows the rice).
QString filterTextOf(const QString &scanned)
{
    if (const std::optional<TillKeys::Counted> counted = TillKeys::countedCode(scanned))
        return counted->code;
    return scanned;
}

} // namespace

// --- ProductGridView ---

ProductGridView::ProductGridView(ProductCardDelegate *delegate, QWidget *parent)
    : QListView(parent)
    , m_delegate(delegate)
{
    setObjectName(QStringLiteral("salesProductView"));
    setItemDelegate(delegate);
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSpacing(0);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    fitCards();
}

QRect ProductGridView::cardRect(int row) const
{
    return ProductCardDelegate::cardIn(visualRect(model()->index(row, 0)));
}

void ProductGridView::resizeEvent(QResizeEvent *event)
{
    fitCards();
    QListView::resizeEvent(event);
}

void ProductGridView::fitCards()
{
    // The scroll bar is always there, so its appearing never changes the number of columns.
    const int cardWidth = ProductCardDelegate::cardWidthFor(viewport()->width());
    if (gridSize().isValid() && cardWidth == m_delegate->cardWidth())
        return;
    m_delegate->setCardWidth(cardWidth);
    setGridSize(QSize(cardWidth + ProductCardDelegate::cardSpacing,
                      ProductCardDelegate::cardHeight + ProductCardDelegate::cardSpacing));
}

// --- SalesSection ---

SalesSection::SalesSection(DashboardContext &context, QWidget *parent)
    : DashboardSection(context, DashboardSections::sales, parent)
{
    setObjectName(QStringLiteral("salesSection"));

    auto *body = new DashboardPanel;
    body->setObjectName(QStringLiteral("salesPanel"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    m_scanner = new QLineEdit(body);
    m_scanner->setObjectName(QStringLiteral("salesScannerEdit"));
    m_scanner->setPlaceholderText(QStringLiteral("Scan barcode or search product"));
    m_scanner->setAccessibleName(m_scanner->placeholderText());
    m_scanner->addAction(materialIcon(QStringLiteral("qr_code_scanner"), AppTheme::color(AppTheme::lightGold), 20),
                         QLineEdit::LeadingPosition);
    m_scanner->setClearButtonEnabled(false);
    // The live filter runs once the keys already waiting are handled: a scanner's thirteen digits
    // and Enter arrive together, and filtering thousands of cards after each digit would only
    // delay the scan. Enter reads the field itself, so the scan never depends on the filter.
    m_filterTimer = new QTimer(this);
    m_filterTimer->setSingleShot(true);
    m_filterTimer->setInterval(0);
    connect(m_filterTimer, &QTimer::timeout, this, &SalesSection::applyFilter);
    connect(m_scanner, &QLineEdit::textChanged, m_filterTimer, qOverload<>(&QTimer::start));
    connect(m_scanner, &QLineEdit::returnPressed, this, [this] {
        handleSalesBarcodeSubmit(m_scanner->text());
    });
    // The shift strip, when the shifts area offers one.
    m_tillStrip = SectionRegistry::makeTillStrip(context, body);
    if (m_tillStrip)
        column->addWidget(m_tillStrip);
    column->addWidget(m_scanner);
    TillKeys::attach(m_scanner, TillKeys::Actions{
                                    [this] { openCheckout(); },
                                    [this] { changeLastLine(+1); },
                                    [this] { changeLastLine(-1); },
                                    [this] { removeLastLine(); },
                                    [this] { openRecentSales(); },
                                });
    auto *keysHint = new ElidedLabel(body);
    keysHint->setObjectName(QStringLiteral("tillKeysHint"));
    keysHint->setFullText(TillKeys::hint);
    keysHint->setFont(AppTheme::font(12, 500));
    keysHint->setToolTip(TillKeys::hint);
    AppTheme::setTextColor(keysHint, AppTheme::color(AppTheme::mutedText));
    column->addSpacing(-6);
    column->addWidget(keysHint);

    m_model = new SalesProductModel(m_cart, this);
    m_delegate = new ProductCardDelegate([&context](double value) { return context.money(value); }, this);
    connect(m_delegate, &ProductCardDelegate::cardClicked, this, [this](const QModelIndex &index) {
        addToCart(m_model->productAt(index.row()));
    });
    connect(m_delegate, &ProductCardDelegate::plusClicked, this, [this](const QModelIndex &index) {
        addToCart(m_model->productAt(index.row()));
    });
    connect(m_delegate, &ProductCardDelegate::minusClicked, this, [this](const QModelIndex &index) {
        removeOne(m_model->productAt(index.row()).id);
    });

    m_productArea = new QStackedWidget(body);
    m_grid = new ProductGridView(m_delegate, m_productArea);
    m_grid->setModel(m_model);
    m_emptyLabel = new QLabel(QStringLiteral("No matching products"), m_productArea);
    m_emptyLabel->setObjectName(QStringLiteral("noMatchingProductsLabel"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setFont(AppTheme::font(15, 600));
    QPalette mutedPalette = m_emptyLabel->palette();
    mutedPalette.setColor(QPalette::WindowText, AppTheme::color(AppTheme::mutedText));
    m_emptyLabel->setPalette(mutedPalette);
    m_productArea->addWidget(m_grid);
    m_productArea->addWidget(m_emptyLabel);
    column->addWidget(m_productArea, 1);

    auto *cartBar = new DashboardPanel(body, 16);
    cartBar->setObjectName(QStringLiteral("cartBar"));
    auto *cartRow = new QHBoxLayout(cartBar);
    cartRow->setContentsMargins(16, 10, 10, 10);
    cartRow->setSpacing(12);
    cartRow->addWidget(iconLabel(QStringLiteral("shopping_cart"), AppTheme::color(AppTheme::lightGold), 24, cartBar));
    m_cartLabel = new QLabel(cartBar);
    m_cartLabel->setObjectName(QStringLiteral("cartSummaryLabel"));
    m_cartLabel->setFont(AppTheme::font(15, 800));
    cartRow->addWidget(m_cartLabel, 1);
    // The drawer without a sale: owner and managers, where the till has a drawer on its printer.
    m_drawerButton = new QPushButton(QStringLiteral("Open drawer"), cartBar);
    m_drawerButton->setObjectName(QStringLiteral("openDrawerButton"));
    m_drawerButton->setAccessibleName(m_drawerButton->text());
    AppTheme::setVariant(m_drawerButton, QStringLiteral("outlined"));
    m_drawerButton->setIcon(materialIcon(QStringLiteral("point_of_sale"), AppTheme::color(AppTheme::lightGold), 18));
    m_drawerButton->setMinimumHeight(44);
    m_drawerButton->setFocusPolicy(Qt::NoFocus);
    connect(m_drawerButton, &QPushButton::clicked, this, &SalesSection::openDrawer);
    cartRow->addWidget(m_drawerButton);
    m_recentButton = new QPushButton(QStringLiteral("Recent sales"), cartBar);
    m_recentButton->setObjectName(QStringLiteral("recentSalesButton"));
    AppTheme::setVariant(m_recentButton, QStringLiteral("outlined"));
    m_recentButton->setIcon(materialIcon(QStringLiteral("receipt_long"), AppTheme::color(AppTheme::lightGold), 18));
    m_recentButton->setMinimumHeight(44);
    m_recentButton->setFocusPolicy(Qt::NoFocus);
    m_recentButton->setToolTip(QStringLiteral("Your sales of today (F9)"));
    connect(m_recentButton, &QPushButton::clicked, this, &SalesSection::openRecentSales);
    cartRow->addWidget(m_recentButton);
    m_sellButton = new QPushButton(QStringLiteral("Sell"), cartBar);
    m_sellButton->setObjectName(QStringLiteral("sellButton"));
    AppTheme::setVariant(m_sellButton, QStringLiteral("filled"));
    m_sellButton->setIcon(materialIcon(QStringLiteral("arrow_forward"), AppTheme::color(AppTheme::onAccent), 20));
    m_sellButton->setLayoutDirection(Qt::RightToLeft); // the arrow after the word
    m_sellButton->setMinimumHeight(44);
    m_sellButton->setMinimumWidth(120);
    m_sellButton->setFocusPolicy(Qt::NoFocus);
    m_sellButton->setToolTip(QStringLiteral("Checkout (F12)"));
    connect(m_sellButton, &QPushButton::clicked, this, &SalesSection::openCheckout);
    cartRow->addWidget(m_sellButton);
    column->addWidget(cartBar);

    m_frame = moduleFrame(context, body, DashboardSections::frameTitle(DashboardSections::sales));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_frame);

    refresh();
    updateDrawerButton();
}

SalesSection::~SalesSection()
{
    // The views and models read state of this section (the cart, the open rows); they go first,
    // while that state still exists.
    delete m_frame;
    delete m_model;
}

void SalesSection::refresh()
{
    AppStore &store = context().store();
    m_model->setProducts(store.catalogue().products, store.business().currentBranchId());
    m_model->setFilterText(filterTextOf(m_scanner->text()));
    // The store makes its table of codes on the first lookup after a change; asking now, while the
    // screen rebuilds anyway, keeps that work out of the next scan.
    store.till().findProductByBarcode(QString());
    m_frame->refresh();
    if (m_tillStrip)
        QMetaObject::invokeMethod(m_tillStrip, "refresh");
    updateProductArea();
    updateCartBar();
}

void SalesSection::updateDrawerButton()
{
    const SectionRegistry::TillPrinter &printer = SectionRegistry::tillPrinter();
    const std::optional<SessionUser> &user = context().store().session().current_user;
    const bool mayOpen = user && (user->role == UserRole::owner || user->role == UserRole::manager);
    m_drawerButton->setVisible(mayOpen && printer.hasDrawer && printer.openDrawer && printer.hasDrawer());
}

void SalesSection::openDrawer()
{
    if (const auto open = SectionRegistry::tillPrinter().openDrawer; open && m_drawerButton->isVisible())
        open(context());
}

void SalesSection::applyFilter()
{
    m_filterTimer->stop();
    m_model->setFilterText(filterTextOf(m_scanner->text()));
    updateProductArea();
}

void SalesSection::leave()
{
    m_scanner->clear();
    m_cart.clear();
    cartChanged();
}

void SalesSection::entered()
{
    updateDrawerButton(); // the printer may have been set up meanwhile
    focusSalesScanner();
}

void SalesSection::showEvent(QShowEvent *event)
{
    DashboardSection::showEvent(event);
    // The field takes the focus by itself the first time the till appears.
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        m_scanner->setFocus();
    }
}

bool SalesSection::addToCart(const Product &product)
{
    switch (m_cart.add(product)) {
    case SalesCart::AddResult::OutOfStock:
        context().showMessage(product.name + outOfStockSuffix);
        return false;
    case SalesCart::AddResult::AtLimit:
        // Every unit in stock is already in the cart: nothing changes and nothing is said; the
        // card's plus button shows it.
        return false;
    case SalesCart::AddResult::Added:
        break;
    }
    m_lastAdded = product.id;
    cartChanged();
    focusAfterFrame();
    return true;
}

void SalesSection::removeOne(const QString &productId)
{
    m_cart.removeOne(productId);
    cartChanged();
}

void SalesSection::handleSalesBarcodeSubmit(const QString &text)
{
    const QString code = text.trimmed();
    if (code.isEmpty()) {
        focusSalesScanner();
        return;
    }
    TillStore &till = context().store().till();
    if (const Product *product = till.findProductByBarcode(code)) {
        addToCart(*product);
    } else if (const std::optional<TillKeys::Counted> counted = TillKeys::countedCode(code);
               counted && till.findProductByBarcode(counted->code)) {
        // A count before the code: that many, within stock. The product is copied, since adding
        // changes the cart and may be followed by a store change.
        const Product product = *till.findProductByBarcode(counted->code);
        int added = 0;
        while (added < counted->count && addToCart(product))
            ++added;
        if (added > 0 && added < counted->count)
            context().showMessage(product.name + QStringLiteral(": only %1 in stock.").arg(product.quantity));
    } else {
        context().showMessage(notFoundMessage + code);
    }
    // Cleared in every case, so the next scan starts on an empty field.
    m_scanner->clear();
    focusAfterFrame();
}

QString SalesSection::lastLineProductId() const
{
    if (!m_lastAdded.isEmpty() && m_cart.contains(m_lastAdded))
        return m_lastAdded;
    return m_cart.isEmpty() ? QString() : m_cart.entries().constLast().productId;
}

void SalesSection::changeLastLine(int delta)
{
    const QString id = lastLineProductId();
    if (id.isEmpty() || checkoutBusy())
        return;
    if (delta < 0) {
        removeOne(id);
        return;
    }
    // One more within stock, as a tap on the card's plus does.
    if (const Product *product = context().store().catalogue().productById(id))
        addToCart(*product);
}

void SalesSection::removeLastLine()
{
    const QString id = lastLineProductId();
    if (id.isEmpty() || checkoutBusy())
        return;
    while (m_cart.contains(id))
        m_cart.removeOne(id);
    cartChanged();
}

void SalesSection::openRecentSales()
{
    if (!context().isShown())
        return;
    AppStore &store = context().store();
    // The dialog formats money from the store, which outlives it, and this section may go while it
    // is open (the lock signs out).
    auto money = [&store](double value) {
        return DashboardFormat::money(value, store.business().currencySymbol());
    };
    const QPointer<SalesSection> self(this);
    RecentSalesDialog dialog(store, money, context().page());
    dialog.exec();
    if (self)
        focusAfterFrame();
}

void SalesSection::focusSalesScanner()
{
    if (!context().isShown() || context().currentSection() != DashboardSections::sales)
        return;
    m_scanner->setFocus(Qt::OtherFocusReason);
}

void SalesSection::focusAfterFrame()
{
    QTimer::singleShot(0, this, &SalesSection::focusSalesScanner);
}

void SalesSection::cartChanged()
{
    m_model->cartChanged();
    updateCartBar();
}

void SalesSection::updateCartBar()
{
    m_cartLabel->setText(cartSummaryText(m_cart.itemCount()));
    m_sellButton->setEnabled(!m_cart.isEmpty() && !checkoutBusy());
}

void SalesSection::updateProductArea()
{
    m_productArea->setCurrentWidget(m_model->rowCount() > 0 ? static_cast<QWidget *>(m_grid) : m_emptyLabel);
}

void SalesSection::openCheckout()
{
    if (m_cart.isEmpty() || checkoutBusy())
        return;
    // The page sells this copy; the till may change its own cart meanwhile without effect.
    const QList<SalesCart::Entry> lines = m_cart.entries();
    AppStore &store = context().store();
    // The page formats money from the store, which outlives it, not from the dashboard.
    auto money = [&store](double value) {
        return DashboardFormat::money(value, store.business().currencySymbol());
    };
    auto *screen = new CheckoutScreen(store, lines, money);
    const QPointer<CheckoutScreen> guardScreen(screen);
    connect(screen, &CheckoutScreen::cancelled, this, [this, guardScreen] { closeCheckout(guardScreen); });
    connect(screen, &CheckoutScreen::completed, this, [this, guardScreen, lines](const CheckoutResult &result) {
        closeCheckout(guardScreen);
        if (!context().isShown())
            return;
        runCheckout(lines, result);
    });
    m_checkoutOpen = true;
    updateCartBar();
    context().navigator().push(screen);
}

void SalesSection::closeCheckout(const QPointer<CheckoutScreen> &screen)
{
    m_checkoutOpen = false;
    updateCartBar();
    AppNavigator &navigator = context().navigator();
    if (screen && navigator.top() == screen)
        navigator.pop();
    focusAfterFrame();
}

void SalesSection::runCheckout(const QList<SalesCart::Entry> &lines, const CheckoutResult &result)
{
    // Cash goes into the drawer of an open shift (a business setting for cashiers); the cart stays.
    if (result.payment_method.compare(QStringLiteral("cash"), Qt::CaseInsensitive) == 0
        && context().store().shifts().mustOpenShiftForCash()) {
        context().showMessage(openShiftFirstMessage);
        return;
    }
    m_checkingOut = true;
    updateCartBar();
    QCoro::connect(context().store().till().checkoutCart(lines, result.payment_method, result.customer_name,
                                                         result.customer_phone, result.cash_received),
                   this,
                   [this](const std::optional<SaleTransaction> &sale) {
                       m_checkingOut = false;
                       updateCartBar();
                       if (!context().isShown())
                           return;
                       if (!sale) {
                           context().showMessage(checkoutFailedMessage);
                           return;
                       }
                       m_cart.clear();
                       cartChanged();
                       // The receipt printer and the drawer, if any; never waited for.
                       if (const auto printed = SectionRegistry::tillPrinter().saleCompleted)
                           printed(context(), *sale);
                       const QPointer<QWidget> page(context().page());
                       const AppStore *store = &context().store();
                       QString text = saleCompletedPrefix + context().money(sale->total());
                       if (const std::optional<double> change = CashTendered::changeGiven(*sale))
                           text += changeText + context().money(*change);
                       if (const auto offers = SectionRegistry::tillPrinter().offersReceipt; offers && !offers()) {
                           context().showMessage(text);
                           return;
                       }
                       context().showMessageWithAction(
                           text, SaleRowsModel::printReceiptText,
                           [store, sold = *sale, page] {
                               if (!page)
                                   return;
                               // Once the backend has the sale, its receipt carries the branch's
                               // number; until then the sale as the till recorded it.
                               for (const SaleTransaction &held : store->till().sales) {
                                   if (held.id == sold.id) {
                                       SectionRegistry::openReceipt(*store, held, page);
                                       return;
                                   }
                               }
                               SectionRegistry::openReceipt(*store, sold, page);
                           });
                   });
}

} // namespace ledgora

namespace ledgora {

namespace {

SectionEntry describeSalesSection()
{
    return {DashboardSections::sales,
            QStringLiteral("point_of_sale"),
            QString(),
            20,
            {UserRole::owner, UserRole::manager, UserRole::cashier},
            [](DashboardContext &context) -> DashboardSection * { return new SalesSection(context); }};
}

[[maybe_unused]] const bool registered = SectionRegistry::add(&describeSalesSection);

} // namespace

} // namespace ledgora
