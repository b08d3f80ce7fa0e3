// Stock receiving, suppliers and expenses, offscreen, on a store loaded from the in-memory backend:
// the receive dialog's start and its "Stock already received" path to the receipt edit dialog, the
// receipt rows, the suppliers with their linked products, the expense dialog and rows.

#include "CatalogueTestContext.h"

#include "features/dashboard/blocks/RecordRows.h"
#include "features/expenses/ExpensesSection.h"
#include "features/purchases/PurchasesSection.h"
#include "features/purchases/ReceiveStockDialog.h"
#include "features/suppliers/SuppliersSection.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/TextField.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <chrono>

using namespace ledgora;
using namespace ledgora::testing;

namespace {

Product *productNamed(AppStore &store, const QString &name)
{
    for (Product &product : store.catalogue().products) {
        if (product.name == name)
            return &product;
    }
    return nullptr;
}

} // namespace

class tst_PurchasesSuppliers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void receiveDialogStartsOnAProductNeverReceived();
    void alreadyReceivedProductInTheDropDown();
    void alreadyReceivedLeadsToTheEditDialog();
    void quantityMustBeAWholeNumberAboveZero_data();
    void quantityMustBeAWholeNumberAboveZero();
    void noProductNoDialog();
    void receiptRows();
    void suppliersWithLinkedProducts();
    void expenses();

private:
    std::unique_ptr<CatalogueTestContext> m_context;
};

void tst_PurchasesSuppliers::init()
{
    m_context = std::make_unique<CatalogueTestContext>();
}

void tst_PurchasesSuppliers::cleanup()
{
    ConfirmDialog::setNextAnswer(std::nullopt);
    QCoro::waitFor(m_context->store().writes().drain(std::chrono::seconds(5)));
    m_context.reset();
}

void tst_PurchasesSuppliers::receiveDialogStartsOnAProductNeverReceived()
{
    AppStore &store = m_context->store();
    // Rice (cost 1000) has a receipt; Oil has none.
    ReceiveStockDialog first(*m_context, store.catalogue().branchProducts(), &m_context->window);
    QCOMPARE(first.chosenProduct().name, QStringLiteral("Oil"));
    QCOMPARE(first.productCombo()->currentText(), QStringLiteral("Oil"));
    QCOMPARE(first.unitCostField()->text(), QStringLiteral("0.0"));
    QCOMPARE(first.quantityField()->text(), QString());

    // Every product received: the first one.
    store.catalogue().addPurchase(*productNamed(store, QStringLiteral("Oil")), 1, 2.5);
    ReceiveStockDialog all(*m_context, store.catalogue().branchProducts(), &m_context->window);
    QCOMPARE(all.chosenProduct().name, QStringLiteral("Rice"));
    QCOMPARE(all.unitCostField()->text(), QStringLiteral("1000.0"));
    QCOMPARE(all.supplierLabel()->text(), QStringLiteral("Dangote Ltd"));
}

void tst_PurchasesSuppliers::alreadyReceivedProductInTheDropDown()
{
    AppStore &store = m_context->store();
    ReceiveStockDialog dialog(*m_context, store.catalogue().branchProducts(), &m_context->window);
    dialog.quantityField()->setText(QStringLiteral("7"));
    dialog.unitCostField()->setText(QStringLiteral("12"));

    // Rice was received before: "Cancel" keeps Oil chosen, with what was typed.
    ConfirmDialog::setNextAnswer(false);
    dialog.productCombo()->setCurrentIndex(0);
    Q_EMIT dialog.productCombo()->activated(0);
    QCOMPARE(ConfirmDialog::lastTitle(), QStringLiteral("Stock already received"));
    QCOMPARE(dialog.chosenProduct().name, QStringLiteral("Oil"));
    QCOMPARE(dialog.productCombo()->currentText(), QStringLiteral("Oil"));
    QCOMPARE(dialog.quantityField()->text(), QStringLiteral("7"));
    QCOMPARE(dialog.unitCostField()->text(), QStringLiteral("12"));

    // "Receive stock" then receives Oil: 4 + 7 at 12.
    QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(productNamed(store, QStringLiteral("Oil"))->quantity, 11);
    QCOMPARE(productNamed(store, QStringLiteral("Oil"))->cost_price, 12.0);
    QCOMPARE(store.catalogue().purchases.last().product_name, QStringLiteral("Oil"));
}

void tst_PurchasesSuppliers::alreadyReceivedLeadsToTheEditDialog()
{
    AppStore &store = m_context->store();
    store.catalogue().addPurchase(*productNamed(store, QStringLiteral("Oil")), 1, 2.5); // all received now
    const qsizetype receipts = store.catalogue().purchases.size();

    // "Receive stock" for Rice, "Cancel": the dialog stays open and nothing is received.
    bool stayedOpen = false;
    onNextDialog<ReceiveStockDialog>([&stayedOpen](ReceiveStockDialog *dialog) {
        dialog->quantityField()->setText(QStringLiteral("5"));
        ConfirmDialog::setNextAnswer(false);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        stayedOpen = dialog->isVisible();
        // "Edit": the receive dialog closes and the newest receipt of Rice opens for editing.
        ConfirmDialog::setNextAnswer(true);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    });
    QString title;
    QString quantity;
    QString unitCost;
    onNextDialog<EditPurchaseDialog>([&](EditPurchaseDialog *dialog) {
        title = dialog->title();
        quantity = dialog->quantityField()->text();
        unitCost = dialog->unitCostField()->text();
        dialog->quantityField()->setText(QStringLiteral("0"));
        dialog->save(); // 0: nothing, still open
        QVERIFY(dialog->isVisible());
        dialog->quantityField()->setText(QStringLiteral("2"));
        dialog->unitCostField()->setText(QString());
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    });
    purchaseDialog(*m_context);

    QVERIFY(stayedOpen);
    QCOMPARE(title, QStringLiteral("Edit stock \u2022 Rice"));
    QCOMPARE(quantity, QStringLiteral("5"));
    QCOMPARE(unitCost, QStringLiteral("1000.0"));
    QCOMPARE(store.catalogue().purchases.size(), receipts); // corrected, not added
    QCOMPARE(store.catalogue().purchases.first().quantity, 2);
    QCOMPARE(productNamed(store, QStringLiteral("Rice"))->quantity, 7); // 10 - (5 - 2)
    QCOMPARE(productNamed(store, QStringLiteral("Rice"))->cost_price, 0.0); // empty unit cost
    QCOMPARE(store.auditTrail().audit_logs.last().details, QStringLiteral("Rice: 5 -> 2 at 0.0 each"));
}

void tst_PurchasesSuppliers::quantityMustBeAWholeNumberAboveZero_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("received");
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("negative") << "-3" << 0;
    QTest::newRow("decimal") << "2.5" << 0;
    QTest::newRow("letters") << "ten" << 0;
    QTest::newRow("grouped") << "1,000" << 1000;
}

void tst_PurchasesSuppliers::quantityMustBeAWholeNumberAboveZero()
{
    QFETCH(QString, typed);
    QFETCH(int, received);
    AppStore &store = m_context->store();
    ReceiveStockDialog dialog(*m_context, store.catalogue().branchProducts(), &m_context->window); // on Oil
    dialog.quantityField()->setText(typed);
    dialog.save();
    QCOMPARE(dialog.result(), int(received > 0 ? QDialog::Accepted : QDialog::Rejected));
    QCOMPARE(productNamed(store, QStringLiteral("Oil"))->quantity, 4 + received);
}

void tst_PurchasesSuppliers::noProductNoDialog()
{
    m_context->store().catalogue().products.clear();
    purchaseDialog(*m_context);
    QCOMPARE(m_context->messages, QStringList{QStringLiteral("Create a product first.")});
}

void tst_PurchasesSuppliers::receiptRows()
{
    AppStore &store = m_context->store();
    auto *section = new PurchasesSection(*m_context);
    m_context->host(section);
    QCOMPARE(section->shownReceipts().size(), 1);

    store.catalogue().addPurchase(*productNamed(store, QStringLiteral("Oil")), 3, 2.5);
    QCOMPARE(section->shownReceipts().size(), 2);
    RecordRowsModel *model = section->view()->rowsModel();
    const QModelIndex newest = model->index(0, 0);
    QCOMPARE(newest.data().toString(), QStringLiteral("Oil \u00d73"));
    QVERIFY(newest.data(RecordRowsModel::SubtitleRole).toString().startsWith(QStringLiteral(" \u2022 ")));
    QCOMPARE(newest.data(RecordRowsModel::TrailingRole).toString(), QStringLiteral("\u20b57.50"));
    QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("Rice \u00d75"));

    store.catalogue().purchases.clear();
    store.notifyListeners();
    QVERIFY(section->showsEmptyMessage());
}

void tst_PurchasesSuppliers::suppliersWithLinkedProducts()
{
    AppStore &store = m_context->store();
    auto *section = new SuppliersSection(*m_context);
    m_context->host(section);
    QCOMPARE(section->shownSuppliers().size(), 1);
    QCOMPARE(section->supplierSubtitle(0), QStringLiteral("1 \u2022 1 linked product"));

    const PersonRecord dangote = section->shownSuppliers().first();
    store.catalogue().addSupplier(QStringLiteral("Olam"), QString());
    Product oil = *productNamed(store, QStringLiteral("Oil"));
    store.catalogue().updateProduct(oil, oil.name, oil.sku, oil.barcode, dangote, 1, 900, std::nullopt);
    QCOMPARE(section->supplierSubtitle(0), QStringLiteral("1 \u2022 2 linked products"));
    QCOMPARE(section->supplierSubtitle(1), QStringLiteral(" \u2022 0 linked products"));

    // Opened, a supplier lists its products; one without shows a line saying so.
    RecordRowsModel *model = section->view()->rowsModel();
    section->view()->toggleRow(0);
    QVERIFY(section->view()->isRowOpen(0));
    const QModelIndex dangoteRow = model->index(0, 0);
    QCOMPARE(model->rowCount(dangoteRow), 2);
    QCOMPARE(model->index(1, 0, dangoteRow).data().toString(), QStringLiteral("Oil"));
    QCOMPARE(model->index(1, 0, dangoteRow).data(RecordRowsModel::SubtitleRole).toString(),
             QStringLiteral("Stock 4 \u2022 \u20b5900"));
    const QModelIndex olamRow = model->index(1, 0);
    QCOMPARE(model->rowCount(olamRow), 1);
    QCOMPARE(model->index(0, 0, olamRow).data().toString(), QStringLiteral("No products linked to this supplier yet."));

    // A rebuild keeps the open row open; another branch's suppliers never show.
    store.notifyListeners();
    QVERIFY(section->view()->isRowOpen(0));
    store.business().setActiveBranch(QStringLiteral("b2"));
    QCOMPARE(section->shownSuppliers().size(), 1);
    QCOMPARE(section->shownSuppliers().first().name, QStringLiteral("Honeywell"));
}

void tst_PurchasesSuppliers::expenses()
{
    AppStore &store = m_context->store();
    auto *section = new ExpensesSection(*m_context);
    m_context->host(section);
    QCOMPARE(section->shownExpenses().size(), 1);

    ExpenseDialog dialog(*m_context, &m_context->window);
    QCOMPARE(dialog.title(), QStringLiteral("Record expense"));
    dialog.titleField()->setText(QStringLiteral("   "));
    dialog.amountField()->setText(QStringLiteral("500"));
    dialog.save();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(section->shownExpenses().size(), 1);
    dialog.titleField()->setText(QStringLiteral(" Generator fuel "));
    dialog.amountField()->setText(QString());
    dialog.save();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    QCOMPARE(section->shownExpenses().size(), 2);
    RecordRowsModel *model = section->view()->rowsModel();
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("Generator fuel"));
    QCOMPARE(model->index(0, 0).data(RecordRowsModel::TrailingRole).toString(), QStringLiteral("\u20b50"));
    QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("Fuel"));

    store.business().setActiveBranch(QStringLiteral("b2"));
    QVERIFY(section->showsEmptyMessage());
}

QTEST_MAIN(tst_PurchasesSuppliers)
#include "tst_purchases_suppliers.moc"
