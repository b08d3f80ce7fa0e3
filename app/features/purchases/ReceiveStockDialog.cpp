/*
 * Records new stock receipts and corrects earlier ones. purchaseDialog() runs the receive dialog
 * over the branch's products; when the chosen product already has a receipt, the dialog asks
 * whether to edit that one instead. A yes stores the receipt and product in m_editRequest and ends
 * the dialog with EditRequested, and purchaseDialog() then opens the edit dialog with that pair.
 * The dialogs and the question run nested event loops in which the page or a dialog can be
 * destroyed, so the flows hold them in QPointers and check these after the loops return.
 */
#include "features/purchases/ReceiveStockDialog.h"

#include "core/store/AppStore.h"
#include "core/store/catalogue/NumberText.h"
#include "features/dashboard/DashboardContext.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/MoneyInputFormatter.h"
#include "ui/widgets/TextField.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QSignalBlocker>
#include <QStringListModel>
#include <QVBoxLayout>

namespace ledgora {

namespace {

// "Supplier: " and the name in bold gold.
QWidget *supplierLine(QLabel *&name)
{
    // Hands the name label back through the reference parameter, so the caller can set the
    // supplier after the line is built. The layouts give both labels a parent, which then owns
    // them.
    auto *line = new QWidget;
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(0);
    auto *label = new QLabel(QStringLiteral("Supplier: "));
    label->setFont(AppTheme::font(14));
    AppTheme::setTextColor(label, QColor(AppTheme::mutedText));
    name = new QLabel;
    name->setObjectName(QStringLiteral("receiptSupplierLabel"));
    name->setFont(AppTheme::font(14, 800));
    // Supplier names are data, so markup characters in them are shown as typed and not rendered.
    name->setTextFormat(Qt::PlainText);
    AppTheme::setTextColor(name, QColor(AppTheme::lightGold));
    row->addWidget(label);
    row->addWidget(name, 1);
    return line;
}

TextField *quantityFieldIn(FormDialog &dialog, const QString &objectName)
{
    TextField *field = dialog.addTextField(QStringLiteral("Quantity received"), objectName);
    // This is only a hint for on-screen keyboards and does not filter typed text, so both save()
    // methods still parse the quantity and check it.
    field->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    return field;
}

TextField *unitCostFieldIn(FormDialog &dialog, const QString &objectName)
{
    TextField *field = dialog.addTextField(QStringLiteral("Unit cost"), objectName);
    MoneyInputFormatter::attach(field->lineEdit());
    return field;
}

} // namespace

// --- ReceiveStockDialog ---

ReceiveStockDialog::ReceiveStockDialog(DashboardContext &context,
                                       QList<Product> products,
                                       QWidget *parent)
    : FormDialog(
        QStringLiteral("Receive stock"), 480, QStringLiteral("Receive stock"), false, parent)
    , m_context(context)
    , m_products(std::move(products))
{
    setObjectName(QStringLiteral("receiveStockDialog"));

    // The first product never received in this branch; one pass over the receipts, not one per
    // product, so that a large catalogue opens at once.
    QSet<QString> received;
    const QList<PurchaseRecord> receipts = context.store().catalogue().branchPurchases();
    for (const PurchaseRecord &receipt : receipts)
        received.insert(receipt.product_id);
    // With products A, B, C and receipts for A and C, this picks index 1. If every product has a
    // receipt, m_chosen keeps its initial value.
    for (int i = 0; i < m_products.size(); ++i) {
        if (!received.contains(m_products.at(i).id)) {
            m_chosen = i;
            break;
        }
    }

    auto *field = new DropdownField(QStringLiteral("Product"));
    field->setObjectName(QStringLiteral("receiptProductField"));
    m_combo = field->comboBox();
    m_combo->setObjectName(QStringLiteral("receiptProductCombo"));
    m_combo->setAccessibleName(QStringLiteral("Product"));
    // The list of a large branch (20,000 products) is laid out without measuring every name, and
    // filled only once the field has its place in the dialog: taking on the dialog's style makes
    // the list lay itself out again.
    if (auto *list = qobject_cast<QListView *>(m_combo->view()))
        list->setUniformItemSizes(true);
    fields()->addWidget(field);
    QStringList names;
    names.reserve(m_products.size());
    for (const Product &product : std::as_const(m_products))
        names << product.name;
    // Handing over all names as one model avoids adding them to the combo one by one. The combo is
    // the model's parent and deletes it.
    m_combo->setModel(new QStringListModel(names, m_combo));
    fields()->addWidget(supplierLine(m_supplierName));
    m_quantity = quantityFieldIn(*this, QStringLiteral("receiptQuantityField"));
    m_unitCost = unitCostFieldIn(*this, QStringLiteral("receiptUnitCostField"));

    // Needs the filled combo and the supplier label, so it comes after both. chosenProduct() needs
    // at least one product, which purchaseDialog() ensures by not opening the dialog for an empty
    // list.
    showChosen();
    m_unitCost->setText(shortestNumberText(chosenProduct().cost_price));
    // activated is emitted only when the user picks an entry, so setting the index from code does
    // not start chooseProduct().
    connect(m_combo, &QComboBox::activated, this, &ReceiveStockDialog::chooseProduct);
    m_quantity->lineEdit()->setFocus();
}

// Makes the combo and the supplier label follow m_chosen. It also serves as the way back: after a
// declined choice it returns the combo to the previous product.
void ReceiveStockDialog::showChosen()
{
    const QSignalBlocker quiet(m_combo);
    m_combo->setCurrentIndex(m_chosen);
    m_supplierName->setText(chosenProduct().supplier_name);
}

void ReceiveStockDialog::chooseProduct(int index)
{
    // Picking the current product again leaves the typed quantity and cost alone.
    if (index < 0 || index >= m_products.size() || index == m_chosen) {
        showChosen();
        return;
    }
    // A copy, because m_products goes away with the dialog if that is destroyed while the question
    // is open.
    const Product candidate = m_products.at(index);
    QPointer<QWidget> page = m_context.page();
    QPointer<ReceiveStockDialog> self(this);
    const bool handled = offerEditIfAlreadyReceived(candidate);
    if (!self)
        return;
    // The choice is taken only when the product had no receipt and the page is still there and
    // shown. The cost then starts from the new product's cost price, and the quantity typed for
    // the old one is cleared.
    if (!handled && page && m_context.isShown()) {
        m_chosen = index;
        m_unitCost->setText(shortestNumberText(candidate.cost_price));
        m_quantity->setText(QString());
    }
    // Runs on both outcomes: it shows the new supplier after an accepted choice, or puts the combo
    // back on the old product after the question was asked.
    showChosen();
}

// Returns true whenever the question was asked, whatever the answer, and false only when the
// product has no receipt. Callers therefore stop on true, even after Cancel.
bool ReceiveStockDialog::offerEditIfAlreadyReceived(const Product &product)
{
    const std::optional<PurchaseRecord> latest =
        m_context.store().catalogue().latestPurchaseFor(product.id);
    if (!latest)
        return false;
    const Product target = product;
    QPointer<QWidget> page = m_context.page();
    QPointer<ReceiveStockDialog> self(this);
    const bool edit = ConfirmDialog::ask(
        this,
        QStringLiteral("Stock already received"),
        QStringLiteral("You have already received stock for \"") + target.name
            + QStringLiteral("\".\n\n") + QStringLiteral("Current recorded quantity: ")
            + QString::number(latest->quantity) + QLatin1Char('\n')
            + QStringLiteral("Do you want to edit that stock receipt instead?"),
        QStringLiteral("Cancel"),
        QStringLiteral("Edit"),
        ConfirmLook{false, QStringLiteral("edit")});
    // The request is stored before done(), since purchaseDialog() reads it as soon as exec()
    // returns.
    if (edit && self && page && m_context.isShown()) {
        // The receive dialog closes; the edit dialog opens after it (purchaseDialog).
        m_editRequest = std::make_pair(*latest, target);
        done(EditRequested);
    }
    return true;
}

// Asks about an earlier receipt again, because the product preselected on opening has not been
// through chooseProduct(). When a receipt exists nothing is added here: Cancel returns to the open
// dialog and Edit closes it.
void ReceiveStockDialog::save()
{
    const int quantity = DashboardContext::integer(m_quantity->text());
    // Zero or a negative quantity stores nothing and keeps the dialog open.
    if (quantity <= 0)
        return;
    const Product product = chosenProduct();
    QPointer<ReceiveStockDialog> self(this);
    if (offerEditIfAlreadyReceived(product) || !self)
        return;
    m_context.store().catalogue().addPurchase(
        product, quantity, DashboardContext::number(m_unitCost->text()));
    if (m_context.isShown())
        accept();
}

// --- EditPurchaseDialog ---

EditPurchaseDialog::EditPurchaseDialog(DashboardContext &context,
                                       PurchaseRecord receipt,
                                       Product product,
                                       QWidget *parent)
    : FormDialog(QStringLiteral("Edit stock \u2022 ") + receipt.product_name,
                 480,
                 QStringLiteral("Save changes"),
                 false,
                 parent)
    , m_context(context)
    , m_receipt(std::move(receipt))
    , m_product(std::move(product))
{
    setObjectName(QStringLiteral("editPurchaseDialog"));
    QLabel *supplier = nullptr;
    // supplierLine() sets the supplier pointer, so it has to run before the label's text is set.
    fields()->addWidget(supplierLine(supplier));
    supplier->setText(m_receipt.supplier_name);
    m_quantity = quantityFieldIn(*this, QStringLiteral("editQuantityField"));
    m_unitCost = unitCostFieldIn(*this, QStringLiteral("editUnitCostField"));
    // Both fields start from the receipt's own figures, not from the product's present cost price.
    m_quantity->setText(QString::number(m_receipt.quantity));
    m_unitCost->setText(shortestNumberText(m_receipt.unit_cost));
    m_quantity->lineEdit()->setFocus();
}

void EditPurchaseDialog::save()
{
    const int quantity = DashboardContext::integer(m_quantity->text());
    if (quantity <= 0)
        return;
    // Closes whether or not the store took the correction (it refuses one below zero silently).
    m_context.store().catalogue().updatePurchase(
        m_receipt, m_product, quantity, DashboardContext::number(m_unitCost->text()));
    accept();
}

// --- the flows ---

void purchaseDialog(DashboardContext &context)
{
    QList<Product> products = context.store().catalogue().branchProducts();
    if (products.isEmpty()) {
        context.showMessage(QStringLiteral("Create a product first."));
        return;
    }
    QPointer<QWidget> page = context.page();
    // The page is the dialog's parent and deletes it when it is destroyed itself; the QPointer
    // then turns null.
    QPointer<ReceiveStockDialog> dialog =
        new ReceiveStockDialog(context, std::move(products), page);
    const int result = dialog->exec();
    // The request is copied out because the dialog holding it is deleted before the edit dialog
    // opens.
    std::optional<std::pair<PurchaseRecord, Product>> edit;
    if (dialog)
        edit = dialog->editRequest();
    // If the page has already taken the dialog with it, this deletes a null pointer, which does
    // nothing.
    delete dialog.data();
    if (result == ReceiveStockDialog::EditRequested && edit && page && context.isShown())
        editPurchaseDialog(context, edit->first, edit->second);
}

void editPurchaseDialog(DashboardContext &context,
                        const PurchaseRecord &receipt,
                        const Product &product)
{
    QPointer<EditPurchaseDialog> dialog =
        new EditPurchaseDialog(context, receipt, product, context.page());
    dialog->exec();
    delete dialog.data();
}

} // namespace ledgora
