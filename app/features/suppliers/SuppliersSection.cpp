/*
 * Shows the branch's suppliers as rows that open onto their linked products. refresh() copies both
 * lists from the catalogue and indexes the products by supplier, then gives the view callbacks
 * that read those members on demand. The three members therefore have to change together and
 * outlive the view. Like the other sections, this one builds its widgets first, fills them with
 * refresh() and registers itself through a static initializer.
 */
#include "features/suppliers/SuppliersSection.h"

#include "core/store/AppStore.h"
#include "features/dashboard/blocks/DashboardBlocks.h"
#include "features/dashboard/blocks/RecordRows.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/SectionRegistry.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"
#include "ui/widgets/EmptyMessage.h"
#include "ui/widgets/PersonDialog.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace ledgora {

SuppliersSection::SuppliersSection(DashboardContext &context, QWidget *parent)
    : DashboardSection(context, DashboardSections::suppliers, parent)
{
    setObjectName(QStringLiteral("suppliersSection"));

    auto *add = new QPushButton(QStringLiteral("Add supplier"));
    add->setObjectName(QStringLiteral("addSupplierButton"));
    add->setIcon(materialIcon(QStringLiteral("add"), AppTheme::color(AppTheme::onAccent), 18));
    AppTheme::setVariant(add, QStringLiteral("filled"));
    connect(add, &QPushButton::clicked, this, [this] {
        personDialog(this->context().store(), this->context().page(), false);
    });

    m_view = new RecordRowsView(RecordRowDelegate::Sizes{66, 48, 42, 30});
    m_view->setObjectName(QStringLiteral("suppliersView"));
    m_view->setAccessibleName(QStringLiteral("Suppliers"));
    auto *empty = new EmptyMessage(QStringLiteral("factory"), QStringLiteral("No suppliers yet."));
    empty->setObjectName(QStringLiteral("suppliersEmptyMessage"));
    m_stack = new QStackedWidget;
    // Added first, so the list is page 0 and the empty message page 1, as refresh() and
    // showsEmptyMessage() expect.
    m_stack->addWidget(listCard(m_view));
    m_stack->addWidget(listCard(QList<QWidget *>{empty}));

    m_frame = moduleFrame(context, m_stack, DashboardSections::frameTitle(DashboardSections::suppliers), add);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_frame);

    refresh();
}

// C++ destroys the members before the QWidget base deletes its children. Left to the base, the
// view would still hold callbacks into lists that no longer exist.
SuppliersSection::~SuppliersSection()
{
    // The view reads this section's lists; it goes first.
    delete m_frame;
}

// Resolves the stored indexes into product copies, in the order of m_products. A supplier without
// an entry in m_linked gives an empty list.
QList<Product> SuppliersSection::linkedProducts(int row) const
{
    QList<Product> linked;
    for (int index : m_linked.value(m_suppliers.value(row).id))
        linked.append(m_products.at(index));
    return linked;
}

// The row must be a valid index. The plural follows the count: 1 gives "1 linked product", while 0
// gives "0 linked products".
QString SuppliersSection::supplierSubtitle(int row) const
{
    const PersonRecord &supplier = m_suppliers.at(row);
    const qsizetype count = m_linked.value(supplier.id).size();
    return supplier.phone + QStringLiteral(" \u2022 ") + QString::number(count) + QStringLiteral(" linked product")
           + (count == 1 ? QString() : QStringLiteral("s"));
}

// Takes new copies of the lists and rebuilds the index before the view is given its rows, since
// the callbacks depend on all three.
void SuppliersSection::refresh()
{
    const CatalogueStore &catalogue = context().store().catalogue();
    m_suppliers = catalogue.branchSuppliers();
    m_products = catalogue.branchProducts();
    m_linked.clear();
    // Stores positions instead of products. If products 0 and 2 name the same supplier, its entry
    // becomes {0, 2}. These positions are valid only for this copy of m_products, hence the clear
    // above.
    for (int i = 0; i < m_products.size(); ++i)
        m_linked[m_products.at(i).supplier_id].append(i);

    // Captured as a pointer for formatting prices later, so the context must outlive the view's
    // callbacks.
    const DashboardContext *ctx = &context();
    m_view->setRows(
        int(m_suppliers.size()),
        [this](int row) {
            RecordRow shown;
            shown.icon = QStringLiteral("factory");
            shown.iconInCircle = true;
            shown.title = m_suppliers.at(row).name;
            shown.subtitle = supplierSubtitle(row);
            return shown;
        },
        // With no linked product the row opens onto one line that says so.
        [this](int row) { return int(std::max<qsizetype>(1, m_linked.value(m_suppliers.at(row).id).size())); },
        [this, ctx](int row, int child) {
            // Looked up for each child asked for, so the callback keeps no list of its own that
            // could fall out of step with m_linked.
            const QList<int> linked = m_linked.value(m_suppliers.at(row).id);
            RecordRow shown;
            // Matches the minimum of one child given by the count callback: that single line
            // carries the notice, and no product is looked up.
            if (linked.isEmpty()) {
                shown.title = QStringLiteral("No products linked to this supplier yet.");
                return shown;
            }
            // The child number counts within the supplier's own list. With {0, 2}, child 1 is the
            // product at position 2.
            const Product &product = m_products.at(linked.value(child));
            shown.picture = true;
            shown.photo = product.photo_url;
            shown.title = product.name;
            shown.subtitle = QStringLiteral("Stock ") + QString::number(product.quantity) + QStringLiteral(" \u2022 ")
                             + ctx->money(product.selling_price);
            return shown;
        },
        [this](int row) { return m_suppliers.at(row).id; });
    // Zero suppliers select page 1; one or more select page 0.
    m_stack->setCurrentIndex(m_suppliers.isEmpty() ? 1 : 0);
    m_frame->refresh();
}

bool SuppliersSection::showsEmptyMessage() const
{
    return m_stack->currentIndex() == 1;
}

} // namespace ledgora

namespace ledgora {

namespace {

// Offers the section to the owner, managers and stock managers. The lambda defers making the
// widget until a context is supplied.
SectionEntry describeSuppliersSection()
{
    return {DashboardSections::suppliers,
            QStringLiteral("factory"),
            QString(),
            80,
            {UserRole::owner, UserRole::manager, UserRole::stockManager},
            [](DashboardContext &context) -> DashboardSection * { return new SuppliersSection(context); }};
}

// The registration is a side effect of initializing this constant, so removing it as unused would
// take the section out of the registry.
[[maybe_unused]] const bool registered = SectionRegistry::add(&describeSuppliersSection);

} // namespace

} // namespace ledgora
