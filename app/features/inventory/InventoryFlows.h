#pragma once

#include "AppExport.h"

namespace ledgora {

class DashboardContext;
struct Product;

// The add flow (the Inventory section's and the overview's "Add product"): a product belongs to
// a supplier, so a branch without one is first asked to add a supplier ("Add a supplier first");
// then the product dialog opens for a new product. Returns when the dialogs have closed.
LEDGORA_APP_EXPORT void addProductFlow(DashboardContext &context);

// "Delete product?" and, on "Delete", the deletion (written to the product history).
LEDGORA_APP_EXPORT void deleteProductConfirm(DashboardContext &context, const Product &product);

} // namespace ledgora
