#pragma once

#include "AppExport.h"
#include "core/models/Records.h"
#include "ui/widgets/FormDialog.h"

#include <QList>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace ledgora {

class DashboardContext;
class DropdownField;
class TextField;

// The product dialog, for a new product ("Add product") or an existing one ("Edit product"):
// the supplier from the branch's suppliers, name, SKU, barcode, cost and selling price (money
// fields), an optional photo chosen with the platform's file picker, and a fixed hint that stock
// is not typed here. Save checks three things, showing the message in the dialog, which stays
// open: a name is given, no other product of the branch has the same barcode, nor the same SKU
// (both trimmed, any letter case, blank ones never clash). Then it adds or changes the product
// and closes at once; prices read as 0 when empty or unreadable. The optional reorder level (a
// whole number, empty for none) turns on the product's low-stock alert; it is checked with the
// rest and saved after the product.
class LEDGORA_APP_EXPORT ProductDialog : public FormDialog
{
    Q_OBJECT
public:
    // Asks for one image file; its full path, or nothing when cancelled. Replaceable for tests.
    using PhotoPicker = std::function<std::optional<QString>(QWidget *parent)>;
    static void setPhotoPicker(PhotoPicker picker);
    // The platform's file picker for a single image (pickPhoto).
    static std::optional<QString> pickPhoto(QWidget *parent);

    // `suppliers` must not be empty.
    ProductDialog(DashboardContext &context,
                  QList<PersonRecord> suppliers,
                  std::optional<Product> existing,
                  QWidget *parent = nullptr);

    bool isEdit() const { return m_existing.has_value(); }
    DropdownField *supplierField() const { return m_supplier; }
    TextField *nameField() const { return m_name; }
    TextField *skuField() const { return m_sku; }
    TextField *barcodeField() const { return m_barcode; }
    TextField *costField() const { return m_cost; }
    TextField *priceField() const { return m_price; }
    TextField *reorderField() const { return m_reorder; }
    QPushButton *photoButton() const { return m_photoButton; }

    PersonRecord chosenSupplier() const { return m_suppliers.value(m_chosen); }
    std::optional<QString> photoPath() const { return m_photo; }
    // The validation message shown, empty when none.
    QString errorText() const;

    // The photo button: a chosen file becomes the photo; cancelling changes nothing.
    void choosePhoto();
    void save() override;

private:
    void setError(const QString &text);

    DashboardContext &m_context;
    QList<PersonRecord> m_suppliers;
    std::optional<Product> m_existing;
    int m_chosen = 0;
    std::optional<QString> m_photo;

    DropdownField *m_supplier;
    TextField *m_name;
    TextField *m_sku;
    TextField *m_barcode;
    TextField *m_cost;
    TextField *m_price;
    TextField *m_reorder;
    QLabel *m_error;
    QPushButton *m_photoButton;
};

// productDialog: opens the dialog on the branch's suppliers and returns when it has closed. Does
// nothing when the branch has no supplier.
LEDGORA_APP_EXPORT void productDialog(DashboardContext &context,
                                      const std::optional<Product> &existing = std::nullopt);

} // namespace ledgora
