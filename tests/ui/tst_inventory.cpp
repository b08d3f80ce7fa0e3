// The Inventory section and its dialogs, offscreen, on a store loaded from the in-memory backend:
// the product dialog's checks and what it saves, its prefill and photo, the add flow through the
// supplier question, the product rows and the history tab.

#include "CatalogueTestContext.h"

#include "features/dashboard/blocks/RecordRows.h"
#include "features/inventory/InventoryFlows.h"
#include "features/inventory/InventorySection.h"
#include "features/inventory/ProductDialog.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/PersonDialog.h"
#include "ui/widgets/TextField.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace ledgora;
using namespace ledgora::testing;

namespace {

// Scans the store's own list by reference, so the pointer returned lets a test alter the stored
// product directly. The first match wins and an unknown name gives nullptr. Callers dereference it
// at once, so they must name a product of the demo shop, and must not keep the pointer once the
// list grows or shrinks.
Product *productNamed(AppStore &store, const QString &name)
{
    for (Product &product : store.catalogue().products) {
        if (product.name == name)
            return &product;
    }
    return nullptr;
}

// Builds a history record by the same user on the same day. Only the action, details, branch and
// minute vary: minute 3 becomes 09:03, the time the history rows are expected to show.
AuditRecord entry(const QString &action, const QString &details, const QString &branch = QStringLiteral("b1"),
                  int minute = 0)
{
    // Counts on through the whole run, so no two records share an id, even across tests.
    static int id = 0;
    return AuditRecord{QStringLiteral("audit-%1").arg(++id), branch, QStringLiteral("Ada Obi"), action, details,
                       QDateTime(QDate(2025, 3, 7), QTime(9, minute))};
}

} // namespace

// Qt Test calls init() and cleanup() around each test function, and around each row of a
// data-driven one, so a test may change the store freely without the next one seeing it.
class tst_Inventory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void productDialogChecks_data();
    void productDialogChecks();
    void productDialogPrefillsAnEdit();
    void photoIsChosenWithThePicker();
    void addFlowAsksForASupplierFirst();
    void productRowsAndMenu();
    void historyTabListsProductAndStockActions();

private:
    // Owns the store and the window that the dialogs take as parent. It is rebuilt by init() and
    // dropped by cleanup().
    std::unique_ptr<CatalogueTestContext> m_context;
};

// Gives known codes to one product of each branch. The rows of productDialogChecks_data() and the
// expected row texts rely on these exact values.
void tst_Inventory::init()
{
    m_context = std::make_unique<CatalogueTestContext>();
    AppStore &store = m_context->store();
    // Rice and Oil in this branch (b1), Soap in the other (b2).
    Product *rice = productNamed(store, QStringLiteral("Rice"));
    rice->sku = QStringLiteral("RICE-1");
    // Ends in a letter so that a row can enter it in lower case and check that case is ignored.
    rice->barcode = QStringLiteral("6001A");
    Product *soap = productNamed(store, QStringLiteral("Soap"));
    soap->sku = QStringLiteral("SOAP");
    soap->barcode = QStringLiteral("7007");
}

// Order matters here: queued writes are waited for, at most five seconds, while the context they
// use still exists.
void tst_Inventory::cleanup()
{
    // Writes still queued answer before the store goes.
    QCoro::waitFor(m_context->store().writes().drain(std::chrono::seconds(5)));
    // The picker is static and may hold a lambda that captured a test's local variable by
    // reference, so it must not outlive that test.
    ProductDialog::setPhotoPicker({});
    // Clears an answer that no question used up, which would otherwise answer the first question
    // of a later test.
    ConfirmDialog::setNextAnswer(std::nullopt);
    m_context.reset();
}

// Each row gives the product to edit, what is typed, and the message expected. An empty error
// means that the save must succeed.
void tst_Inventory::productDialogChecks_data()
{
    QTest::addColumn<QString>("editing"); // the product being edited; empty for a new one
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sku");
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<QString>("error");

    const QString nameRequired = QStringLiteral("Product name is required.");
    const QString barcodeTaken = QStringLiteral("This barcode is already assigned to another product.");
    const QString skuTaken = QStringLiteral("This SKU / product code is already assigned to another product.");
    QTest::newRow("blank name") << "" << "   " << "" << "" << nameRequired;
    // Two faults at once: the name is checked first, so its message is the one shown.
    QTest::newRow("blank name before a taken barcode") << "" << "" << "" << "6001A" << nameRequired;
    QTest::newRow("barcode in other case, with blanks") << "" << "Beans" << "" << " 6001a " << barcodeTaken;
    QTest::newRow("sku in other case") << "" << "Beans" << "rice-1" << "" << skuTaken;
    QTest::newRow("barcode checked before sku") << "" << "Beans" << "RICE-1" << "6001A" << barcodeTaken;
    // A product's own codes must not count as taken when it is edited, or no edit could be saved
    // without changing them.
    QTest::newRow("edit keeps its own codes") << "Rice" << "Rice" << "RICE-1" << "6001A" << "";
    QTest::newRow("edit onto another's barcode") << "Oil" << "Oil" << "" << "6001A" << barcodeTaken;
    // SOAP and 7007 belong to a product of b2, and codes need to be unique only within a branch.
    QTest::newRow("codes of another branch") << "" << "Beans" << "SOAP" << "7007" << "";
    // Names may repeat, and blank codes do not clash with each other: Oil has no SKU either. The
    // blanks around the name are trimmed on saving.
    QTest::newRow("same name, blank codes") << "" << " Rice " << "" << "" << "";
}

// Fills the fields and calls save() directly, without running the dialog, then checks either the
// refusal or the stored product.
void tst_Inventory::productDialogChecks()
{
    QFETCH(QString, editing);
    QFETCH(QString, name);
    QFETCH(QString, sku);
    QFETCH(QString, barcode);
    QFETCH(QString, error);

    AppStore &store = m_context->store();
    std::optional<Product> existing;
    // Copies the product, as the dialog takes a value. Left empty, the optional makes the dialog
    // add a new product.
    if (!editing.isEmpty())
        existing = *productNamed(store, editing);
    const qsizetype productsBefore = store.catalogue().products.size();
    ProductDialog dialog(*m_context, store.catalogue().branchSuppliers(), existing, &m_context->window);
    dialog.nameField()->setText(name);
    dialog.skuField()->setText(sku);
    dialog.barcodeField()->setText(barcode);
    // The thousands separator must be accepted: this is stored as 1250.5. The empty price below is
    // stored as 0.
    dialog.costField()->setText(QStringLiteral("1,250.50"));
    dialog.priceField()->setText(QString());
    dialog.save();

    QCOMPARE(dialog.errorText(), error);
    if (!error.isEmpty()) {
        // Rejected is also the result of a dialog that has not finished, so this shows that save()
        // did not accept it.
        QCOMPARE(dialog.result(), int(QDialog::Rejected)); // still open, entries kept
        QCOMPARE(dialog.nameField()->text(), name);
        QCOMPARE(store.catalogue().products.size(), productsBefore);
        return;
    }
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // An edited product keeps its id and its place in the list, while a new one is appended at the
    // end.
    const Product &saved = existing ? *store.catalogue().productById(existing->id) : store.catalogue().products.last();
    QCOMPARE(store.catalogue().products.size(), productsBefore + (existing ? 0 : 1));
    QCOMPARE(saved.name, name.trimmed());
    QCOMPARE(saved.sku, sku.trimmed());
    QCOMPARE(saved.barcode, barcode.trimmed());
    QCOMPARE(saved.cost_price, 1250.5);
    QCOMPARE(saved.selling_price, 0.0);
    // The test never picks a supplier, so the product gets the one preselected, the first of the
    // branch.
    QCOMPARE(saved.supplier_name, QStringLiteral("Dangote Ltd"));
}

void tst_Inventory::productDialogPrefillsAnEdit()
{
    AppStore &store = m_context->store();
    // A second supplier for the branch, so that index 1 of the drop-down is Olam.
    store.catalogue().addSupplier(QStringLiteral("Olam"), QString());
    // A copy: the prices set on it below reach the dialog but not the store until save().
    Product oil = *productNamed(store, QStringLiteral("Oil")); // its supplier is not one of the branch's
    oil.cost_price = 1500;
    oil.selling_price = 0.1;

    ProductDialog edit(*m_context, store.catalogue().branchSuppliers(), oil, &m_context->window);
    QCOMPARE(edit.title(), QStringLiteral("Edit product"));
    QCOMPARE(edit.chosenSupplier().name, QStringLiteral("Dangote Ltd")); // the first
    QCOMPARE(edit.supplierField()->comboBox()->currentText(), QStringLiteral("Dangote Ltd"));
    QCOMPARE(edit.nameField()->text(), QStringLiteral("Oil"));
    // A whole amount is prefilled with one decimal, so 1500 reads 1500.0, and 0.1 stays as it is.
    QCOMPARE(edit.costField()->text(), QStringLiteral("1500.0"));
    QCOMPARE(edit.priceField()->text(), QStringLiteral("0.1"));
    QCOMPARE(edit.errorText(), QString());

    // The supplier chosen in the drop-down is the one saved.
    edit.supplierField()->comboBox()->setCurrentIndex(1);
    edit.save();
    QCOMPARE(store.catalogue().productById(oil.id)->supplier_name, QStringLiteral("Olam"));
    QCOMPARE(store.catalogue().productById(oil.id)->quantity, 4); // stock is never typed

    ProductDialog add(*m_context, store.catalogue().branchSuppliers(), std::nullopt, &m_context->window);
    QCOMPARE(add.title(), QStringLiteral("Add product"));
    QCOMPARE(add.costField()->text(), QString());
    QCOMPARE(add.chosenSupplier().name, QStringLiteral("Dangote Ltd"));
    QCOMPARE(add.photoButton()->text(), QStringLiteral("Add optional product photo"));
    for (QLineEdit *edit : add.findChildren<QLineEdit *>())
        QVERIFY2(!edit->accessibleName().isEmpty(), qPrintable(edit->objectName()));
}

void tst_Inventory::photoIsChosenWithThePicker()
{
    AppStore &store = m_context->store();
    // Stands for the user's choice in the picker: a path when a file is chosen, no value when the
    // picker is cancelled.
    std::optional<QString> next = QStringLiteral("/home/ada/pictures/beans.png");
    // Captured by reference, so that resetting the variable later changes what the second click
    // gets.
    ProductDialog::setPhotoPicker([&next](QWidget *) { return next; });
    ProductDialog dialog(*m_context, store.catalogue().branchSuppliers(), std::nullopt, &m_context->window);
    QTest::mouseClick(dialog.photoButton(), Qt::LeftButton);
    QCOMPARE(dialog.photoButton()->text(), QStringLiteral("Change photo"));
    next.reset(); // cancelled: the photo stays
    QTest::mouseClick(dialog.photoButton(), Qt::LeftButton);
    QCOMPARE(dialog.photoPath(), std::optional<QString>(QStringLiteral("/home/ada/pictures/beans.png")));
    dialog.nameField()->setText(QStringLiteral("Beans"));
    dialog.save();
    QCOMPARE(store.catalogue().products.last().photo_url, dialog.photoPath());
}

// Walks the flow three times: question declined, supplier dialog cancelled, and supplier saved.
// The dialog handlers are set before each call because the flow waits inside its dialogs.
void tst_Inventory::addFlowAsksForASupplierFirst()
{
    AppStore &store = m_context->store();
    // Leaves the current branch without suppliers, the condition for the question. Those of other
    // branches stay and must not count.
    store.catalogue().suppliers.removeIf([](const PersonRecord &s) { return s.branch_id == QLatin1String("b1"); });
    const qsizetype products = store.catalogue().products.size();

    // "Cancel": nothing opens.
    ConfirmDialog::setNextAnswer(false);
    addProductFlow(*m_context);
    QCOMPARE(ConfirmDialog::lastTitle(), QStringLiteral("Add a supplier first"));

    // "Add supplier", then the supplier dialog cancelled: the flow ends there.
    bool productDialogOpened = false;
    ConfirmDialog::setNextAnswer(true);
    onNextDialog<PersonDialog>([](PersonDialog *dialog) { dialog->reject(); });
    QPointer<QTimer> watch =
        onNextDialog<ProductDialog>([](ProductDialog *dialog) { dialog->reject(); }, &productDialogOpened);
    addProductFlow(*m_context);
    QVERIFY(!productDialogOpened);
    // The product dialog never came, so its watcher is still waiting. Left alive, it would reject
    // the product dialog of the next round.
    delete watch.data();
    QVERIFY(store.catalogue().branchSuppliers().isEmpty());

    // A blank name keeps the supplier dialog open; a saved supplier leads straight to the product
    // dialog, which already offers it.
    QString offered;
    ConfirmDialog::setNextAnswer(true);
    onNextDialog<PersonDialog>([](PersonDialog *dialog) {
        QCOMPARE(dialog->title(), QStringLiteral("Add supplier"));
        dialog->nameField()->setText(QStringLiteral("   "));
        dialog->save();
        QVERIFY(dialog->isVisible());
        dialog->nameField()->setText(QStringLiteral(" Olam "));
        dialog->phoneField()->setText(QStringLiteral(" 0803 "));
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    });
    // Set before the flow starts as well. The handlers are told apart by dialog type, so each
    // waits for its own dialog.
    onNextDialog<ProductDialog>([&offered](ProductDialog *dialog) {
        offered = dialog->supplierField()->comboBox()->currentText();
        dialog->nameField()->setText(QStringLiteral("Beans"));
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    });
    addProductFlow(*m_context);
    QCOMPARE(offered, QStringLiteral("Olam"));
    QCOMPARE(store.catalogue().branchSuppliers().size(), 1);
    QCOMPARE(store.catalogue().branchSuppliers().first().phone, QStringLiteral("0803"));
    QCOMPARE(store.catalogue().products.size(), products + 1);
    QCOMPARE(store.catalogue().products.last().supplier_name, QStringLiteral("Olam"));
    // A new product starts without stock.
    QCOMPARE(store.catalogue().products.last().quantity, 0);
}

void tst_Inventory::productRowsAndMenu()
{
    AppStore &store = m_context->store();
    // Not a whole amount, so the row shows two decimals (1,250.50), whereas Rice at 1500 shows
    // none.
    productNamed(store, QStringLiteral("Oil"))->selling_price = 1250.5;
    auto *section = new InventorySection(*m_context);
    m_context->host(section);

    QCOMPARE(section->shownProducts().size(), 2); // this branch's only
    RecordRowsModel *model = section->productsView()->rowsModel();
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("Oil"));
    // Oil has neither supplier nor SKU: the supplier is left blank between its separators, but the
    // SKU is shown as a dash.
    QCOMPARE(model->index(1, 0).data(RecordRowsModel::SubtitleRole).toString(),
             QStringLiteral("Supplier:  \u2022 SKU: - \u2022 Stock: 4 \u2022 Sell: \u20b51,250.50"));
    QCOMPARE(model->index(0, 0).data(RecordRowsModel::SubtitleRole).toString(),
             QStringLiteral("Supplier: Dangote Ltd \u2022 SKU: RICE-1 \u2022 Stock: 10 \u2022 Sell: \u20b51,500"));
    QVERIFY(!section->showsProductsEmptyMessage());

    // The caller owns the menu. Row 1 is Oil, as checked above.
    std::unique_ptr<QMenu> menu(section->productMenu(1));
    QStringList entries;
    for (QAction *action : menu->actions())
        entries << action->text();
    QCOMPARE(entries, (QStringList{"Edit product", "Delete product"}));

    // "Delete product" asks first; "Delete" writes the history and removes the row.
    ConfirmDialog::setNextAnswer(true);
    menu->actions().at(1)->trigger();
    QCoreApplication::processEvents(); // the question comes after the menu has closed
    QCOMPARE(section->shownProducts().size(), 1);
    QCOMPARE(ConfirmDialog::lastTitle(), QStringLiteral("Delete product?"));
    QCOMPARE(section->shownHistory().first().action, QStringLiteral("Product deleted"));
    // Unlike the product row, the history leaves a missing SKU blank, hence the two spaces.
    QCOMPARE(section->shownHistory().first().details, QStringLiteral("Oil \u2022 SKU  \u2022 Stock 4"));

    // (The in-memory backend refuses deletions: the reload brings the product back.)
    QVERIFY(QCoro::waitFor(store.writes().drain(std::chrono::seconds(5))));
    store.catalogue().products.clear();
    // Changing the list directly tells nobody. The section refreshes only when the listeners are
    // notified.
    store.notifyListeners();
    QVERIFY(section->showsProductsEmptyMessage());
}

void tst_Inventory::historyTabListsProductAndStockActions()
{
    AppStore &store = m_context->store();
    // Listed oldest first, a minute apart. Five of the ten must be left out: minutes 2, 6 and 10
    // for their action, 4 for its branch and 8 for its lower-case spelling.
    store.auditTrail().audit_logs = {
        entry(QStringLiteral("Product created"), QStringLiteral("Rice \u2022 Supplier: Dangote Ltd"), "b1", 1),
        entry(QStringLiteral("Sale customer linked"), QStringLiteral("Bola"), "b1", 2),
        entry(QStringLiteral("Stock received"), QStringLiteral("Rice +10 from Dangote Ltd at 1000.0 each"), "b1", 3),
        entry(QStringLiteral("Product created"), QStringLiteral("Soap \u2022 Supplier: Honeywell"), "b2", 4),
        entry(QStringLiteral("Product edited"),
              QStringLiteral("Before: Rice; SKU R1; cost 900.0; price 1200.0; supplier Dangote Ltd | "
                             "After: Rice; SKU R1; cost 950.0; price 1200.0; supplier Dangote Ltd"),
              "b1", 5),
        entry(QStringLiteral("Customer edited"), QStringLiteral("Bola"), "b1", 6),
        entry(QStringLiteral("Stock receipt edited"), QStringLiteral("Rice: 10 -> 4 at 1000.0 each"), "b1", 7),
        entry(QStringLiteral("product created"), QStringLiteral("lower case is another action"), "b1", 8),
        entry(QStringLiteral("Product deleted"), QStringLiteral("Oil \u2022 SKU  \u2022 Stock 4"), "b1", 9),
        entry(QStringLiteral("Branch added"), QStringLiteral("Lekki"), "b1", 10),
    };
    auto *section = new InventorySection(*m_context);
    m_context->host(section);
    section->showTab(InventorySection::HistoryTab);

    QStringList actions;
    for (const AuditRecord &shown : section->shownHistory())
        actions << shown.action;
    // Newest first, the reverse of the stored order: minutes 9, 7, 5, 3 and 1.
    QCOMPARE(actions, (QStringList{"Product deleted", "Stock receipt edited", "Product edited", "Stock received",
                                   "Product created"}));
    RecordRowsModel *model = section->historyView()->rowsModel();
    QCOMPARE(model->rowCount(), 5);
    QCOMPARE(model->index(3, 0).data().toString(), QStringLiteral("Stock received"));
    QCOMPARE(model->index(3, 0).data(RecordRowsModel::SubtitleRole).toString(),
             QStringLiteral("Rice +10 from Dangote Ltd at 1000.0 each\nAda Obi \u2022 2025-03-07 09:03"));
    // An edit shows its before and after on lines of their own.
    QCOMPARE(model->index(2, 0).data(RecordRowsModel::SubtitleRole).toString(),
             QStringLiteral("Before: Rice; SKU R1; cost 900.0; price 1200.0; supplier Dangote Ltd\n"
                            "After: Rice; SKU R1; cost 950.0; price 1200.0; supplier Dangote Ltd\n"
                            "Ada Obi \u2022 2025-03-07 09:05"));
    QVERIFY(!section->showsHistoryEmptyMessage());

    store.auditTrail().audit_logs.clear();
    store.notifyListeners();
    QVERIFY(section->showsHistoryEmptyMessage());
}

// Supplies main() with an application object for the widgets. The moc include has to follow
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(tst_Inventory)
#include "tst_inventory.moc"
