/*
 * Shows the branch's products and their audit history as two tabs, and registers the section and
 * its dashboard actions while static objects are initialised. refresh() fills the two member lists
 * from the store, and the views' row callbacks then read those lists by index, so the lists have
 * to be replaced before setRows() and have to outlive the views. Row menus and header buttons open
 * modal dialogs, during which widgets may be destroyed; pointers needed after such a call are
 * therefore held in QPointer.
 */
#include "features/inventory/InventorySection.h"

#include "core/models/Clock.h"
#include "core/store/AppStore.h"
#include "features/dashboard/blocks/DashboardBlocks.h"
#include "features/dashboard/blocks/RecordRows.h"
#include "features/dashboard/blocks/SectionExport.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/SectionRegistry.h"
#include "features/inventory/InventoryFlows.h"
#include "features/inventory/ProductDialog.h"
#include "features/inventory/SoldBeyondStockDialog.h"
#include "features/inventory/StockCountDialog.h"
#include "core/models/ErrorTranslation.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"
#include "ui/widgets/EmptyMessage.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>

#include <QCoroTask>
#include <QVBoxLayout>

namespace ledgora {

namespace {

// Separates the facts in a row's second line, as in "SKU: - • Stock: 4".
const QString bullet = QStringLiteral(" \u2022 ");

// Index 0 is the list and index 1 the empty message; refresh() and the shows...EmptyMessage()
// methods rely on that order. The stack has no parent until the constructor adds it to m_pages.
QStackedWidget *listOrEmpty(RecordRowsView *view, EmptyMessage *empty)
{
    auto *stack = new QStackedWidget;
    stack->addWidget(listCard(view));
    stack->addWidget(listCard(QList<QWidget *>{empty}));
    return stack;
}

} // namespace

// A case-sensitive search for either word anywhere in the action: "Stock received" and "Product
// edited" match, while "Restocked" does not, as its "stock" is in lower case. An audit action
// worded without one of these words stays out of the history tab.
bool InventorySection::isProductHistoryAction(const QString &action)
{
    return action.contains(QLatin1String("Product")) || action.contains(QLatin1String("Stock"));
}

// Builds the widgets first and calls refresh() last, because refresh() writes to the chips, views,
// stacks and frame without checking them for null. Inside the lambdas `this->context()` is needed,
// since the parameter `context` hides the accessor of the same name.
InventorySection::InventorySection(DashboardContext &context, QWidget *parent)
    : DashboardSection(context, DashboardSections::inventory, parent)
{
    setObjectName(QStringLiteral("inventorySection"));

    auto *add = new QPushButton(QStringLiteral("Add product"));
    add->setObjectName(QStringLiteral("addProductButton"));
    add->setIcon(materialIcon(QStringLiteral("add"), AppTheme::color(AppTheme::onAccent), 18));
    AppTheme::setVariant(add, QStringLiteral("filled"));
    connect(add, &QPushButton::clicked, this, [this] { addProductFlow(this->context()); });

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    m_tabs = new QTabBar(body);
    m_tabs->setObjectName(QStringLiteral("inventoryTabs"));
    m_tabs->setAccessibleName(QStringLiteral("Inventory tabs"));
    // The tabs are added in the order of the Tab enum, whose values are used directly as tab
    // indexes.
    m_tabs->addTab(QStringLiteral("Products"));
    m_tabs->addTab(QStringLiteral("Edit / stock history"));
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_tabs->setStyleSheet(
        QStringLiteral("QTabBar::tab { color: %1; background: transparent; padding: 10px 18px; font-weight: 700;"
                       " border: none; border-bottom: 2px solid transparent; }"
                       "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %3; }"
                       "QTabBar::tab:hover { color: %4; }")
            .arg(AppTheme::color(AppTheme::mutedText).name(), AppTheme::color(AppTheme::lightGold).name(),
                 AppTheme::color(AppTheme::gold).name(), AppTheme::color(AppTheme::brightText).name()));
    auto *tabRow = new QHBoxLayout;
    tabRow->setSpacing(8);
    tabRow->addWidget(m_tabs, 0, Qt::AlignLeft);
    tabRow->addStretch(1);
    m_lowStockChip = new QPushButton(body);
    m_lowStockChip->setObjectName(QStringLiteral("lowStockChipButton"));
    AppTheme::setVariant(m_lowStockChip, QStringLiteral("chip"));
    m_lowStockChip->setCheckable(true);
    m_lowStockChip->setIcon(materialIcon(QStringLiteral("warning_amber"), AppTheme::color(AppTheme::lightGold), 18));
    m_lowStockChip->setToolTip(QStringLiteral("Only the products at or below their reorder level"));
    // Connected to clicked rather than toggled: refresh() calls setChecked(), which emits toggled
    // but not clicked, so the chip can be brought in line with the flag without starting another
    // refresh.
    connect(m_lowStockChip, &QPushButton::clicked, this, [this](bool on) { setLowStockOnly(on); });
    tabRow->addWidget(m_lowStockChip, 0, Qt::AlignVCenter);
    m_beyondStockChip = new QPushButton(QStringLiteral("Sold beyond stock"), body);
    m_beyondStockChip->setObjectName(QStringLiteral("soldBeyondStockButton"));
    m_beyondStockChip->setAccessibleName(QStringLiteral("Sold beyond stock"));
    AppTheme::setVariant(m_beyondStockChip, QStringLiteral("chip"));
    m_beyondStockChip->setIcon(materialIcon(QStringLiteral("remove_shopping_cart"), AppTheme::color(AppTheme::lightGold), 18));
    m_beyondStockChip->setToolTip(QStringLiteral("Sales made without a connection that sold more than the stock held"));
    connect(m_beyondStockChip, &QPushButton::clicked, this, &InventorySection::showSoldBeyondStock);
    tabRow->addWidget(m_beyondStockChip, 0, Qt::AlignVCenter);
    m_stockCountChip = new QPushButton(QStringLiteral("Stock count"), body);
    m_stockCountChip->setObjectName(QStringLiteral("stockCountButton"));
    m_stockCountChip->setAccessibleName(QStringLiteral("Stock count"));
    AppTheme::setVariant(m_stockCountChip, QStringLiteral("chip"));
    m_stockCountChip->setIcon(materialIcon(QStringLiteral("fact_check"), AppTheme::color(AppTheme::lightGold), 18));
    m_stockCountChip->setToolTip(QStringLiteral("Count the shelf, see the differences and put them right"));
    connect(m_stockCountChip, &QPushButton::clicked, this, &InventorySection::showStockCount);
    tabRow->addWidget(m_stockCountChip, 0, Qt::AlignVCenter);
    column->addLayout(tabRow);

    m_productsView = new RecordRowsView(RecordRowDelegate::Sizes{70, 50, 42, 30});
    m_productsView->setObjectName(QStringLiteral("inventoryProductsView"));
    m_productsView->setAccessibleName(QStringLiteral("Products"));
    // exec() runs an event loop in which this section, the menu's parent, may be destroyed and
    // take the menu with it. The QPointer is then null and the delete does nothing; otherwise the
    // menu is freed here instead of piling up as a child with each opening.
    connect(m_productsView, &RecordRowsView::menuRequested, this, [this](int row, const QPoint &at) {
        QPointer<QMenu> menu = productMenu(row);
        if (!menu)
            return;
        menu->exec(at);
        delete menu.data();
    });
    auto *noProducts = new EmptyMessage(QStringLiteral("inventory_2"),
                                        QStringLiteral("No products yet. Add a supplier, then create the product. "
                                                       "Stock starts at 0 until you receive a purchase."));
    noProducts->setObjectName(QStringLiteral("inventoryEmptyMessage"));
    m_noProducts = noProducts;
    m_productsStack = listOrEmpty(m_productsView, noProducts);

    // Tall enough for an edit's before and after on lines of their own, above who and when.
    m_historyView = new RecordRowsView(RecordRowDelegate::Sizes{100, 50, 42, 30});
    m_historyView->setObjectName(QStringLiteral("inventoryHistoryView"));
    m_historyView->setAccessibleName(QStringLiteral("Edit / stock history"));
    auto *noHistory = new EmptyMessage(QStringLiteral("history"), QStringLiteral("No product edits or stock changes yet."));
    noHistory->setObjectName(QStringLiteral("inventoryHistoryEmptyMessage"));
    m_historyStack = listOrEmpty(m_historyView, noHistory);

    m_pages = new QStackedWidget(body);
    // Same order as the tabs, because the tab index is passed straight on as the page index.
    m_pages->addWidget(m_productsStack);
    m_pages->addWidget(m_historyStack);
    column->addWidget(m_pages, 1);
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);

    m_frame = moduleFrame(context, body, DashboardSections::frameTitle(DashboardSections::inventory), add);
    // The export reads the store when the lambda is called and takes all the branch's products,
    // not m_products, so the low-stock filter doesn't narrow it.
    m_frame->addHeaderButton(sectionExportButton(this, context, QStringLiteral("exportProductsButton"), [this] {
        const AppStore &store = this->context().store();
        return productsExport(store.catalogue().branchProducts(), exportCurrencyCode(store),
                              exportFileName(QStringLiteral("products"), Clock::now().date()));
    }));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_frame);

    refresh();
}

// Opens the dialog at once and fills it when the request returns. The coroutine starts before
// exec() and resumes inside the dialog's event loop, so the user sees the dialog while the lines
// are still loading.
void InventorySection::showSoldBeyondStock()
{
    if (!context().requireConnection())
        return;
    AppStore &store = context().store();
    QPointer<SoldBeyondStockDialog> dialog =
        new SoldBeyondStockDialog(store, &DashboardFormat::dateTime, context().page());
    // The lambda captures nothing: store and dialog are passed as parameters, which are kept in
    // the coroutine's frame across co_await, whereas captures would belong to the lambda object.
    // The dialog may be closed and deleted before the answer comes, so both outcomes test the
    // pointer first.
    auto load = [](AppStore *store, QPointer<SoldBeyondStockDialog> dialog) -> QCoro::Task<void> {
        try {
            const QList<StockShortfall> lines = co_await store->till().soldBeyondStock();
            if (dialog)
                dialog->showLines(lines);
        } catch (const std::exception &error) {
            if (dialog)
                dialog->showError(userFriendlyError(error));
        }
    };
    QCoro::connect(load(&store, dialog), this, [] {});
    // The dialog is a child of the page, so it may already be gone when exec() returns; deleting a
    // null pointer is harmless.
    dialog->exec();
    delete dialog.data();
}

void InventorySection::showStockCount()
{
    if (!context().requireConnection())
        return;
    QPointer<StockCountDialog> dialog = new StockCountDialog(context(), context().page());
    dialog->exec();
    delete dialog.data();
}

// Left to the QWidget destructor, the frame would be deleted only after m_products and m_history,
// while the row callbacks still refer to them.
InventorySection::~InventorySection()
{
    // The views read this section's lists; they go first.
    delete m_frame;
}

// Rebuilds both lists, the chips and the empty messages from the store. For example, with 40
// products of which 3 are low, m_products holds 40 with the filter off and 3 with it on, while the
// chip reads "Low stock (3)" in both cases.
void InventorySection::refresh()
{
    const AppStore &store = context().store();
    const bool usesLevels = store.catalogue().branchUsesReorderLevels();
    const QList<Product> low = usesLevels ? store.catalogue().lowStockProducts() : QList<Product>();
    m_products = m_lowStockOnly ? low : store.catalogue().branchProducts();
    // The chip also stays visible while the filter is on, even when no product has a reorder level
    // any more; otherwise the user would be left with an empty list and no way to switch the
    // filter off.
    m_lowStockChip->setVisible(usesLevels || m_lowStockOnly);
    m_lowStockChip->setChecked(m_lowStockOnly);
    const std::optional<SessionUser> &user = context().store().session().current_user;
    // Hidden when nobody is signed in. The section is also registered for stockManager, who
    // doesn't get this chip.
    m_beyondStockChip->setVisible(user && (user->role == UserRole::owner || user->role == UserRole::manager));
    m_lowStockChip->setText(QStringLiteral("Low stock (%1)").arg(low.size()));
    m_lowStockChip->setAccessibleName(m_lowStockChip->text());
    m_noProducts->setText(m_lowStockOnly ? QStringLiteral("No product is at or below its reorder level.")
                                         : QStringLiteral("No products yet. Add a supplier, then create the product. "
                                                          "Stock starts at 0 until you receive a purchase."));
    // The branch's entries (branchAudit), newest first, read in place rather than copied first.
    m_history.clear();
    const QString branchId = store.business().currentBranchId();
    const QList<AuditRecord> &audit = store.auditTrail().audit_logs;
    // Walking the log from its end gives newest first, which holds as long as new entries are
    // appended to audit_logs.
    for (auto it = audit.crbegin(); it != audit.crend(); ++it) {
        if (it->branch_id == branchId && isProductHistoryAction(it->action))
            m_history.append(*it);
    }

    // The callback keeps this pointer for formatting money, so the context must live as long as
    // the view can ask for rows.
    const DashboardContext *ctx = &context();
    m_productsView->setRows(int(m_products.size()), [this, ctx](int row) {
        const Product &product = m_products.at(row);
        RecordRow shown;
        shown.picture = true;
        shown.photo = product.photo_url;
        shown.title = product.name;
        shown.subtitle = QStringLiteral("Supplier: ") + product.supplier_name + bullet + QStringLiteral("SKU: ")
                         + (product.sku.isEmpty() ? QStringLiteral("-") : product.sku) + bullet
                         + QStringLiteral("Stock: ") + QString::number(product.quantity) + bullet
                         + QStringLiteral("Sell: ") + ctx->money(product.selling_price);
        // The level is optional, and a product without one gets no extra text. With stock 3 and
        // level 5 the line ends in "Low stock, reorder at: 5"; with stock 9 it ends in "Reorder
        // at: 5".
        if (product.reorder_level)
            shown.subtitle += bullet + (isLowStock(product) ? QStringLiteral("Low stock, reorder at: ")
                                                            : QStringLiteral("Reorder at: "))
                              + QString::number(*product.reorder_level);
        shown.menu = true;
        return shown;
    });
    m_historyView->setRows(int(m_history.size()), [this](int row) {
        const AuditRecord &entry = m_history.at(row);
        RecordRow shown;
        shown.icon = QStringLiteral("history");
        shown.iconColor = AppTheme::gold;
        shown.title = entry.action;
        // "Before: ... | After: ..." reads as two lines; the stored text stays as it is.
        shown.subtitle = QString(entry.details).replace(QStringLiteral(" | After: "), QStringLiteral("\nAfter: "))
                         + QLatin1Char('\n') + entry.actor_name + bullet + DashboardContext::dateTime(entry.created_at);
        shown.toolTip = entry.details;
        return shown;
    });
    // Uses the lists just built, so a filter that matches nothing also shows the empty message,
    // with the text chosen above.
    m_productsStack->setCurrentIndex(m_products.isEmpty() ? 1 : 0);
    m_historyStack->setCurrentIndex(m_history.isEmpty() ? 1 : 0);
    m_frame->refresh();
}

void InventorySection::showTab(Tab tab)
{
    m_tabs->setCurrentIndex(int(tab));
}

// The flag is set before refresh(), which reads it to choose the list. The products tab is shown
// in either direction, so the change is visible even when the history tab was open.
void InventorySection::setLowStockOnly(bool on)
{
    m_lowStockOnly = on;
    showTab(ProductsTab);
    refresh();
}

// Any index other than the history tab's counts as the products tab, including the -1 of a bar
// without a current tab.
InventorySection::Tab InventorySection::currentTab() const
{
    return m_tabs->currentIndex() == int(HistoryTab) ? HistoryTab : ProductsTab;
}

bool InventorySection::showsProductsEmptyMessage() const
{
    return m_productsStack->currentIndex() == 1;
}

bool InventorySection::showsHistoryEmptyMessage() const
{
    return m_historyStack->currentIndex() == 1;
}

// Returns null for a row outside the current list, which callers have to check. The caller also
// deletes the menu; until then it is a child of this section.
QMenu *InventorySection::productMenu(int row)
{
    if (row < 0 || row >= m_products.size())
        return nullptr;
    // Copied, because a refresh while the menu is open can replace m_products, and the row might
    // then be another product. The actions carry this copy on to the dialogs.
    const Product product = m_products.at(row);
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("productMenu"));
    menu->setAccessibleName(product.name);
    QAction *edit = menu->addAction(materialIcon(QStringLiteral("edit"), AppTheme::color(AppTheme::lightGold), 18),
                                    QStringLiteral("Edit product"));
    QAction *remove = menu->addAction(materialIcon(QStringLiteral("delete"), AppTheme::color(AppTheme::error), 18),
                                      QStringLiteral("Delete product"));
    // The dialogs open after the menu has closed, outside its event handling.
    connect(edit, &QAction::triggered, this, [this, product] {
        // The timer has this section as its context object, so the call is dropped if the section
        // is destroyed before the event loop gets to it.
        QTimer::singleShot(0, this, [this, product] { editProduct(product); });
    });
    connect(remove, &QAction::triggered, this, [this, product] {
        QTimer::singleShot(0, this, [this, product] { deleteProduct(product); });
    });
    return menu;
}

// Passing a product opens the dialog for that one; the add flow calls the same function without
// it.
void InventorySection::editProduct(const Product &product)
{
    productDialog(context(), product);
}

void InventorySection::deleteProduct(const Product &product)
{
    deleteProductConfirm(context(), product);
}

} // namespace ledgora

namespace ledgora {

namespace {

// The lambda creates the section without a parent, so whoever calls it has to take ownership.
SectionEntry describeInventorySection()
{
    return {DashboardSections::inventory,
            QStringLiteral("inventory_2"),
            QString(),
            50,
            {UserRole::owner, UserRole::manager, UserRole::stockManager},
            [](DashboardContext &context) -> DashboardSection * { return new InventorySection(context); }};
}

// The flag exists only so that its initialiser runs the registration during static initialisation,
// without any explicit call to this file.
[[maybe_unused]] const bool registered = SectionRegistry::add(&describeInventorySection);
[[maybe_unused]] const bool addFlowRegistered = SectionRegistry::addAction(DashboardAction::addProduct,
                                                                           &addProductFlow);

// The overview's low-stock count: Inventory, narrowed to the products at or below their level.
void showLowStockProducts(DashboardContext &context)
{
    // Switches section first, then looks it up. The cast gives null when there is no such section
    // or it is of another type, and the filter is then left alone.
    context.goToSection(DashboardSections::inventory);
    if (auto *inventory = qobject_cast<InventorySection *>(context.section(DashboardSections::inventory)))
        inventory->setLowStockOnly(true);
}

// Placed below showLowStockProducts(), which has to be declared before its address can be taken.
[[maybe_unused]] const bool lowStockRegistered = SectionRegistry::addAction(DashboardAction::showLowStock,
                                                                            &showLowStockProducts);

} // namespace

} // namespace ledgora
