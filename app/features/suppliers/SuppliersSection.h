#pragma once

#include "core/models/Records.h"
#include "features/dashboard/DashboardSection.h"
#include "AppExport.h"

#include <QHash>
#include <QList>

class QStackedWidget;

namespace ledgora {

class ModuleFrame;
class RecordRowsView;

// "Suppliers": the branch's suppliers, each a row with its phone and the number of products
// linked to it, opening onto those products (picture, stock, selling price). The frame's
// "Add supplier" opens the person dialog. Suppliers are only added, never edited or deleted.
class LEDGORA_APP_EXPORT SuppliersSection : public DashboardSection
{
    Q_OBJECT
public:
    SuppliersSection(DashboardContext &context, QWidget *parent = nullptr);
    ~SuppliersSection() override;

    void refresh() override;

    const QList<PersonRecord> &shownSuppliers() const { return m_suppliers; }
    // The branch's products linked to the supplier at that row, in list order.
    QList<Product> linkedProducts(int row) const;
    // "0803 • 2 linked products"
    QString supplierSubtitle(int row) const;
    bool showsEmptyMessage() const;
    RecordRowsView *view() const { return m_view; }

private:
    QList<PersonRecord> m_suppliers;
    QList<Product> m_products;
    QHash<QString, QList<int>> m_linked; // supplier id -> rows of m_products

    ModuleFrame *m_frame = nullptr;
    QStackedWidget *m_stack = nullptr;
    RecordRowsView *m_view = nullptr;
};

} // namespace ledgora
