#pragma once

#include "features/dashboard/DashboardSection.h"
#include "AppExport.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ledgora {

class ActionRow;
class DashboardHeader;
class DashboardPanel;
class OverviewProductGrid;

// The home of owners and managers: the header, the branch's products with a search over name,
// code and barcode (`overviewSearchEdit`), and the quick actions of the role. Tapping a product
// puts one unit into the till's cart and opens the till. Once a product of the branch has a
// reorder level, "Low stock: N" beside the count opens Inventory narrowed to those products.
class LEDGORA_APP_EXPORT OverviewSection : public DashboardSection
{
    Q_OBJECT
public:
    // The grid shows at most this many matches; the rest are a search away.
    static constexpr int maxTiles = 20;

    explicit OverviewSection(DashboardContext &context, QWidget *parent = nullptr);

    void refresh() override;
    void setWideLayout(bool wide) override;
    // Leaving the overview forgets the search.
    void leave() override;

    QString search() const;
    void clearSearch();
    OverviewProductGrid *grid() const { return m_grid; }
    // The ids of the products the grid shows, in order.
    QStringList shownProductIds() const;
    // "12 products": all of the branch's products, whatever the search.
    QString countText() const;
    // "Low stock: 2", shown while a product of the branch has a reorder level.
    QPushButton *lowStockButton() const { return m_lowStock; }

private:
    void refreshGrid();
    void refreshQuickActions();
    void openProduct(const QString &productId);

    QVBoxLayout *m_page;
    DashboardHeader *m_header;
    QHBoxLayout *m_row;
    QLabel *m_count;
    QPushButton *m_addProduct;
    QPushButton *m_lowStock;
    QLineEdit *m_search;
    OverviewProductGrid *m_grid;
    QLabel *m_empty;
    DashboardPanel *m_quickActions;
    QVBoxLayout *m_quickRows;
    QList<ActionRow *> m_quickButtons;
    QStringList m_quickKey;
};

} // namespace ledgora
