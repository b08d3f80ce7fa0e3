/*
 * Runs the dialogs that add and delete a product. Each dialog blocks in its own event loop, during
 * which the page may be destroyed, so both flows hold it in a QPointer and touch the context again
 * only once the page is known to exist.
 */
#include "features/inventory/InventoryFlows.h"

#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "features/inventory/ProductDialog.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/PersonDialog.h"

#include <QPointer>

namespace ledgora {

void addProductFlow(DashboardContext &context)
{
    // The dashboard may be taken down while a dialog is open (the idle lock); it is the page, so
    // the watch on the page tells whether `context` is still there.
    QPointer<QWidget> page = context.page();
    AppStore &store = context.store();
    if (store.catalogue().branchSuppliers().isEmpty()) {
        const bool yes =
            ConfirmDialog::ask(page,
                               QStringLiteral("Add a supplier first"),
                               QStringLiteral("A product must belong to a supplier. Add the "
                                              "supplier first, then create the product."),
                               QStringLiteral("Cancel"),
                               QStringLiteral("Add supplier"));
        // The page is tested before isShown() because `context` may be gone with it; the short
        // circuit keeps that order.
        if (!yes || !page || !context.isShown())
            return;
        personDialog(store, page, false);
    }
    // Suppliers are looked up again, since the supplier dialog can close without adding one.
    if (!page || !context.isShown() || store.catalogue().branchSuppliers().isEmpty())
        return;
    productDialog(context);
}

void deleteProductConfirm(DashboardContext &context, const Product &product)
{
    // Copied, so the name and the deletion don't depend on the caller's object outliving the
    // dialog.
    const Product target = product;
    QPointer<QWidget> page = context.page();
    const bool yes = ConfirmDialog::ask(
        page,
        QStringLiteral("Delete product?"),
        QStringLiteral("Delete \"") + target.name
            + QStringLiteral("\"? This action will be written to product history."),
        QStringLiteral("Cancel"),
        QStringLiteral("Delete"),
        ConfirmLook{true, QString()});
    if (!yes || !page)
        return;
    context.store().catalogue().deleteProduct(target);
}

} // namespace ledgora
