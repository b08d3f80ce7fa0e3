#pragma once

#include "core/models/Records.h"
#include "features/dashboard/DashboardSection.h"
#include "AppExport.h"

#include <QList>

class QMenu;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace ledgora {

class EmptyMessage;
class ModuleFrame;
class RecordRowsView;

// "Inventory": the branch's products and, on a second tab, the history of product edits and
// stock changes taken from the audit trail. The frame's "Add product" runs the add flow; each
// product row has a menu with "Edit product" and "Delete product". No search or sorting: both
// tabs show their records as the store holds them (the history newest first). Once a product of
// the branch has a reorder level, a "Low stock" chip narrows the products to those at or below
// their level; a product's row then names its level.
class LEDGORA_APP_EXPORT InventorySection : public DashboardSection
{
    Q_OBJECT
public:
    enum Tab { ProductsTab = 0, HistoryTab = 1 };

    InventorySection(DashboardContext &context, QWidget *parent = nullptr);
    ~InventorySection() override;

    void refresh() override;

    void showTab(Tab tab);
    // Lists only the products at or below their reorder level (and shows the products tab), or
    // every product again.
    void setLowStockOnly(bool on);
    // "Sold beyond stock" (owner and managers): the lines of offline sales beyond stock.
    void showSoldBeyondStock();
    // "Stock count": starts a count of the branch or continues the open one.
    void showStockCount();
    bool lowStockOnly() const { return m_lowStockOnly; }
    QPushButton *lowStockChip() const { return m_lowStockChip; }
    Tab currentTab() const;

    // What the tabs list, as of the last refresh.
    const QList<Product> &shownProducts() const { return m_products; }
    const QList<AuditRecord> &shownHistory() const { return m_history; }
    bool showsProductsEmptyMessage() const;
    bool showsHistoryEmptyMessage() const;

    RecordRowsView *productsView() const { return m_productsView; }
    RecordRowsView *historyView() const { return m_historyView; }
    // The menu of a product row ("Edit product", "Delete product"), as its button opens it.
    QMenu *productMenu(int row);

    // An audit action shown in the history: one that names a product or a stock change.
    static bool isProductHistoryAction(const QString &action);

private:
    void editProduct(const Product &product);
    void deleteProduct(const Product &product);

    bool m_lowStockOnly = false;
    QList<Product> m_products;
    QList<AuditRecord> m_history; // newest first

    ModuleFrame *m_frame = nullptr;
    QTabBar *m_tabs = nullptr;
    QPushButton *m_lowStockChip = nullptr;
    QPushButton *m_beyondStockChip = nullptr;
    QPushButton *m_stockCountChip = nullptr;
    EmptyMessage *m_noProducts = nullptr;
    QStackedWidget *m_pages = nullptr;
    QStackedWidget *m_productsStack = nullptr;
    QStackedWidget *m_historyStack = nullptr;
    RecordRowsView *m_productsView = nullptr;
    RecordRowsView *m_historyView = nullptr;
};

} // namespace ledgora
