/*
 * Runs the form that adds or edits one product of the branch and hands the result to the catalogue
 * store. productDialog fetches the suppliers and opens the form modally; the constructor fills it
 * from the existing product, if there is one, and save reads the fields back, checks them in order
 * and calls the store after the last check has passed. A failed check puts its message in the form
 * and leaves it open. The photo picker is one replaceable function for the whole process, so a
 * replacement applies to dialogs that are already open too.
 */
#include "features/inventory/ProductDialog.h"

#include "core/store/AppStore.h"
#include "core/store/catalogue/NumberText.h"
#include "features/dashboard/DashboardContext.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"
#include "ui/widgets/MoneyInputFormatter.h"
#include "ui/widgets/TextField.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace ledgora {

namespace {

// "Images (*.bmp *.gif *.jpeg *.jpg *.png ...)": the picture formats this machine can show.
QString imageFilter()
{
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format).toLower();
    // The formats were lower-cased above, so two that differ only in letter case have become equal
    // and are dropped here.
    patterns.removeDuplicates();
    return QStringLiteral("Images (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// Where the picker opens: the user's pictures folder, else the home folder (never the folder the
// program happened to be started from).
QString startFolder()
{
    // The location can come back empty, or name a folder that does not exist, so both are tested
    // before it is used.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

std::optional<QString> pickWithFileDialog(QWidget *parent)
{
    const QString path = QFileDialog::getOpenFileName(
        parent, QStringLiteral("Choose a product photo"), startFolder(), imageFilter());
    // The file dialog returns an empty string when cancelled; turning that into "no value" lets
    // choosePhoto tell a cancel from a choice.
    if (path.isEmpty())
        return std::nullopt;
    return QFileInfo(path).absoluteFilePath();
}

ProductDialog::PhotoPicker &photoPicker()
{
    // Created on the first call and returned by reference, so setPhotoPicker can assign through it
    // and later pickPhoto calls see the change.
    static ProductDialog::PhotoPicker picker = pickWithFileDialog;
    return picker;
}

// Another product of the branch (not the one being edited) whose trimmed code equals `code`,
// ignoring letter case.
bool codeTaken(const QList<Product> &products,
               const std::optional<Product> &existing,
               const QString &code,
               QString Product::*field)
{
    for (const Product &other : products) {
        // The product being edited is skipped by id; otherwise saving it with its code unchanged
        // would clash with itself.
        if (existing && other.id == existing->id)
            continue;
        // `field` selects the barcode or the SKU, so one loop serves both checks. Only the stored
        // side is trimmed here, so the caller must pass `code` trimmed: a stored " ab-1 " then
        // matches "AB-1".
        if ((other.*field).trimmed().compare(code, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

void ProductDialog::setPhotoPicker(PhotoPicker picker)
{
    // An empty function puts the platform's file dialog back. Storing it as it is would make the
    // next pickPhoto throw, since calling an empty std::function does.
    photoPicker() = picker ? std::move(picker) : PhotoPicker(pickWithFileDialog);
}

std::optional<QString> ProductDialog::pickPhoto(QWidget *parent)
{
    return photoPicker()(parent);
}

ProductDialog::ProductDialog(DashboardContext &context,
                             QList<PersonRecord> suppliers,
                             std::optional<Product> existing,
                             QWidget *parent)
    : FormDialog(existing ? QStringLiteral("Edit product") : QStringLiteral("Add product"),
                 520,
                 QStringLiteral("Save"),
                 true,
                 parent)
    , m_context(context)
    , m_suppliers(std::move(suppliers))
    , m_existing(std::move(existing))
{
    setObjectName(QStringLiteral("productDialog"));

    // The product's supplier when it is still one of the branch's, else the first.
    if (m_existing) {
        // When no supplier matches, m_chosen keeps its initial 0, the first in the list.
        for (int i = 0; i < m_suppliers.size(); ++i) {
            if (m_suppliers.at(i).id == m_existing->supplier_id) {
                m_chosen = i;
                break;
            }
        }
        // Carried over so that saving without touching the photo passes the current one back to
        // the store.
        m_photo = m_existing->photo_url;
    }

    m_supplier = new DropdownField(QStringLiteral("Supplier"));
    m_supplier->setObjectName(QStringLiteral("productSupplierField"));
    QComboBox *combo = m_supplier->comboBox();
    combo->setObjectName(QStringLiteral("productSupplierCombo"));
    combo->setAccessibleName(QStringLiteral("Supplier"));
    QStringList names;
    names.reserve(m_suppliers.size());
    // The names go in by list order, so a combo index is also an index into m_suppliers, and two
    // suppliers with the same name stay distinct.
    for (const PersonRecord &supplier : std::as_const(m_suppliers))
        names << supplier.name;
    combo->addItems(names);
    combo->setCurrentIndex(m_chosen);
    connect(combo, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The combo reports -1 when nothing is selected; the last valid choice is kept then, so
        // chosenSupplier still finds a record.
        if (index >= 0 && index < m_suppliers.size())
            m_chosen = index;
    });
    fields()->addWidget(m_supplier);

    m_name = addTextField(QStringLiteral("Product name"), QStringLiteral("productNameField"));
    m_sku = addTextField(QStringLiteral("SKU / Product code"), QStringLiteral("productSkuField"));
    m_barcode =
        addTextField(QStringLiteral("Barcode number"), QStringLiteral("productBarcodeField"));
    m_cost = addTextField(QStringLiteral("Cost price"), QStringLiteral("productCostField"));
    m_price = addTextField(QStringLiteral("Selling price"), QStringLiteral("productPriceField"));
    m_reorder = addTextField(QStringLiteral("Reorder level (optional)"), QStringLiteral("productReorderField"));
    m_reorder->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    MoneyInputFormatter::attach(m_cost->lineEdit());
    MoneyInputFormatter::attach(m_price->lineEdit());
    if (m_existing) {
        m_name->setText(m_existing->name);
        m_sku->setText(m_existing->sku);
        m_barcode->setText(m_existing->barcode);
        m_cost->setText(shortestNumberText(m_existing->cost_price));
        m_price->setText(shortestNumberText(m_existing->selling_price));
        // Tests whether a level is set, not its value: a level of 0 is shown as "0", and no level
        // leaves the field blank.
        if (m_existing->reorder_level)
            m_reorder->setText(QString::number(*m_existing->reorder_level));
    }

    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("productErrorLabel"));
    m_error->setFont(AppTheme::font(12, 700));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    AppTheme::setTextColor(m_error, QColor(AppTheme::error));
    m_error->hide();
    fields()->addWidget(m_error);

    auto *hint = new QLabel(
        QStringLiteral("Stock quantity is not entered here. Use Purchases / Receive stock so "
                       "every stock increase has a record."));
    hint->setObjectName(QStringLiteral("productStockHint"));
    hint->setWordWrap(true);
    hint->setFont(AppTheme::font(12.5));
    AppTheme::setTextColor(hint, QColor(AppTheme::mutedText));
    fields()->addWidget(hint);

    m_photoButton = new QPushButton;
    m_photoButton->setObjectName(QStringLiteral("productPhotoButton"));
    m_photoButton->setIcon(
        materialIcon(QStringLiteral("image"), AppTheme::color(AppTheme::brightText), 18));
    AppTheme::setVariant(m_photoButton, QStringLiteral("outlined"));
    m_photoButton->setText(m_photo ? QStringLiteral("Change photo")
                                   : QStringLiteral("Add optional product photo"));
    connect(m_photoButton, &QPushButton::clicked, this, &ProductDialog::choosePhoto);
    fields()->addWidget(m_photoButton);
    fields()->addStretch(1);

    m_name->lineEdit()->setFocus();
}

QString ProductDialog::errorText() const
{
    // Asks for the label's own hidden flag rather than isVisible, which would also be false while
    // the dialog itself is not on screen.
    return m_error->isHidden() ? QString() : m_error->text();
}

void ProductDialog::setError(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

void ProductDialog::choosePhoto()
{
    // The picker can run its own event loop, during which this dialog may be destroyed. The
    // guarded pointer is checked before members are touched again.
    QPointer<ProductDialog> self(this);
    const std::optional<QString> path = pickPhoto(this);
    if (!self || !path)
        return;
    m_photo = *path;
    m_photoButton->setText(QStringLiteral("Change photo"));
}

void ProductDialog::save()
{
    const QString name = m_name->text().trimmed();
    const QString sku = m_sku->text().trimmed();
    const QString barcode = m_barcode->text().trimmed();
    if (name.isEmpty()) {
        setError(QStringLiteral("Product name is required."));
        return;
    }
    CatalogueStore &catalogue = m_context.store().catalogue();
    // Read at the moment of saving, so the two clash checks compare with the products the store
    // holds now, not those it held when the dialog opened.
    const QList<Product> products = catalogue.branchProducts();
    if (!barcode.isEmpty() && codeTaken(products, m_existing, barcode, &Product::barcode)) {
        setError(QStringLiteral("This barcode is already assigned to another product."));
        return;
    }
    if (!sku.isEmpty() && codeTaken(products, m_existing, sku, &Product::sku)) {
        setError(QStringLiteral("This SKU / product code is already assigned to another product."));
        return;
    }
    std::optional<int> reorderLevel;
    if (const QString level = m_reorder->text().trimmed(); !level.isEmpty()) {
        // toInt fails on "2.5", on letters and on numbers too large for an int, while "0" passes.
        // A blank field skips this block and leaves the level unset.
        bool ok = false;
        const int value = level.toInt(&ok);
        if (!ok || value < 0) {
            setError(QStringLiteral("Reorder level must be a whole number, 0 or more, or empty for none."));
            return;
        }
        reorderLevel = value;
    }
    // Takes away the message of an earlier failed attempt.
    setError(QString());

    const double cost = DashboardContext::number(m_cost->text());
    const double price = DashboardContext::number(m_price->text());
    const PersonRecord supplier = chosenSupplier();
    if (m_existing) {
        catalogue.updateProduct(*m_existing, name, sku, barcode, supplier, cost, price, m_photo);
        // Sent even when the field is blank: the empty value is how an edit removes a level set
        // before.
        catalogue.setReorderLevel(m_existing->id, reorderLevel);
    } else {
        // The size tells whether addProduct appended anything: with 12 before and 13 after, the
        // last entry is the new product. If the list has not grown, the last entry is some other
        // product, which must not receive this level.
        const qsizetype before = catalogue.products.size();
        catalogue.addProduct(name, sku, barcode, supplier, cost, price, m_photo);
        // The new product is the one appended; its level goes out after its insert.
        if (reorderLevel && catalogue.products.size() > before)
            catalogue.setReorderLevel(catalogue.products.constLast().id, reorderLevel);
    }
    accept();
}

void productDialog(DashboardContext &context, const std::optional<Product> &existing)
{
    QList<PersonRecord> suppliers = context.store().catalogue().branchSuppliers();
    // The dialog needs at least one supplier to choose from, so it is not opened without one.
    if (suppliers.isEmpty())
        return;
    // The dashboard page owns the dialog. If the page is destroyed while exec runs, the dialog
    // goes with it, the guarded pointer turns null and the delete below does nothing.
    QPointer<ProductDialog> dialog =
        new ProductDialog(context, std::move(suppliers), existing, context.page());
    dialog->exec();
    delete dialog.data();
}

} // namespace ledgora
