#pragma once

#include "AppExport.h"
#include "core/models/Records.h"
#include "ui/widgets/FormDialog.h"

#include <QList>

#include <optional>
#include <utility>

class QComboBox;
class QLabel;

namespace ledgora {

class DashboardContext;
class TextField;

// "Receive stock": the branch's products (a fixed list taken when it opens), the chosen product's
// supplier, "Quantity received" and "Unit cost". Through this dialog a product is received once
// per branch: a product that already has a receipt is not received again, the user is offered to
// edit its newest receipt instead ("Stock already received"). Wrong input (a quantity of 0 or
// less, or no whole number) does nothing and keeps the dialog open.
class LEDGORA_APP_EXPORT ReceiveStockDialog : public FormDialog
{
    Q_OBJECT
public:
    // The dialog's result when the user chose to edit the existing receipt instead.
    static constexpr int EditRequested = 2;

    // `products` must not be empty. The chosen product at the start is the first one without a
    // receipt in the branch, else the first one.
    ReceiveStockDialog(DashboardContext &context, QList<Product> products, QWidget *parent = nullptr);

    const Product &chosenProduct() const { return m_products[m_chosen]; }
    QComboBox *productCombo() const { return m_combo; }
    QLabel *supplierLabel() const { return m_supplierName; }
    TextField *quantityField() const { return m_quantity; }
    TextField *unitCostField() const { return m_unitCost; }

    // The drop-down's choice: the product becomes the chosen one (its cost as the unit cost, the
    // quantity cleared) unless it already has a receipt, which offerEditIfAlreadyReceived handles;
    // the drop-down then shows the chosen product again.
    void chooseProduct(int index);
    // True when the product already has a receipt in the branch: the user was asked whether to
    // edit it, and on "Edit" the dialog closed with EditRequested (see editRequest).
    bool offerEditIfAlreadyReceived(const Product &product);
    // receiveOrEdit: receives the chosen product and closes, unless the quantity is not above 0
    // or the product already has a receipt.
    void save() override;

    // The receipt and product to edit after the dialog closed with EditRequested.
    std::optional<std::pair<PurchaseRecord, Product>> editRequest() const { return m_editRequest; }

private:
    void showChosen();

    DashboardContext &m_context;
    QList<Product> m_products;
    int m_chosen = 0;
    std::optional<std::pair<PurchaseRecord, Product>> m_editRequest;

    QComboBox *m_combo;
    QLabel *m_supplierName;
    TextField *m_quantity;
    TextField *m_unitCost;
};

// The receipt edit dialog ("Edit stock • <product>"): the quantity received and the unit cost.
// "Save changes" with a quantity above 0 corrects the receipt (the store refuses a correction
// that would leave the stock below 0) and closes.
class LEDGORA_APP_EXPORT EditPurchaseDialog : public FormDialog
{
    Q_OBJECT
public:
    EditPurchaseDialog(DashboardContext &context, PurchaseRecord receipt, Product product, QWidget *parent = nullptr);

    const PurchaseRecord &receipt() const { return m_receipt; }
    TextField *quantityField() const { return m_quantity; }
    TextField *unitCostField() const { return m_unitCost; }

    void save() override;

private:
    DashboardContext &m_context;
    PurchaseRecord m_receipt;
    Product m_product;
    TextField *m_quantity;
    TextField *m_unitCost;
};

// purchaseDialog: "Create a product first." when the branch has no product; else the receive
// dialog, and after it, when the user chose so, the edit dialog of the existing receipt. Returns
// when the dialogs have closed.
LEDGORA_APP_EXPORT void purchaseDialog(DashboardContext &context);
// editPurchaseDialog: opens the edit dialog and returns when it has closed.
LEDGORA_APP_EXPORT void editPurchaseDialog(DashboardContext &context, const PurchaseRecord &receipt,
                                           const Product &product);

} // namespace ledgora
