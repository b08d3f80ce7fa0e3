/*
 * Takes a stock count of the branch from choosing its scope, through counting, to reviewing and
 * applying the differences. On opening it asks the backend for an open count and either continues
 * it or offers to start one. Scanned and typed quantities both go through setCounted, which
 * changes m_rows, queues the product in m_dirty and restarts a timer; saveCounts empties that
 * queue, and reviewing or closing with a save runs it first. Backend calls are coroutines that
 * hold the dialog by QPointer, because it can be closed while they wait.
 */
#include "features/inventory/StockCountDialog.h"

#include "core/models/ErrorTranslation.h"
#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/ConfirmDialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoroTask>

namespace ledgora {

namespace {

const QString bullet = QStringLiteral(" \u2022 ");

// Counted quantities are sent this long after the last change, so a run of scans is one save.
constexpr int saveDelayMs = 700;

QPushButton *button(const QString &text, const QString &objectName, const QString &variant, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setAccessibleName(text);
    // An empty variant leaves the button in the theme's default look.
    if (!variant.isEmpty())
        AppTheme::setVariant(b, variant);
    return b;
}

QTableWidget *table(const QStringList &headers, const QString &objectName, const QString &name, QWidget *parent)
{
    auto *t = new QTableWidget(0, int(headers.size()), parent);
    t->setObjectName(objectName);
    t->setAccessibleName(name);
    t->setHorizontalHeaderLabels(headers);
    t->verticalHeader()->setVisible(false);
    // The first column, the product name, takes the spare width; the others follow their content.
    t->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < headers.size(); ++c)
        t->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    return t;
}

QTableWidgetItem *readOnly(const QString &text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *item = new QTableWidgetItem(text);
    // Editing is switched off cell by cell, which is what leaves "Counted" as the one editable
    // column of the count table.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    item->setTextAlignment(align);
    return item;
}

QString signedNumber(int n)
{
    // A plus sign is added by hand, as QString::number writes only the minus: 3 gives "+3", -2
    // gives "-2" and 0 stays "0".
    return n > 0 ? QStringLiteral("+") + QString::number(n) : QString::number(n);
}

QString scopeText(const StockCount &count)
{
    // The scope strings are the ones buildStartPage puts on its radio buttons; a value that
    // matches neither test here reads as "All products".
    if (count.scope == QLatin1String("supplier"))
        return QStringLiteral("Products of ") + count.supplier_name;
    if (count.scope == QLatin1String("low_stock"))
        return QStringLiteral("Low-stock products");
    return QStringLiteral("All products");
}

// The backend's refusals of a count in the user's words; anything else as everywhere.
QString countError(const std::exception &error)
{
    // The message is lower-cased first, so the phrases below must be written in lower case. They
    // match parts of the backend's wording: if that changes, the refusal falls through to the
    // general text at the end.
    const QString text = errorText(error).toLower();
    if (text.contains(QLatin1String("a stock count is already open")))
        return QStringLiteral("Someone has just started a count of this branch. Close this window and open "
                              "Stock count again to continue it.");
    if (text.contains(QLatin1String("stock count already applied")))
        return QStringLiteral("This count has already been applied.");
    if (text.contains(QLatin1String("stock count is closed")) || text.contains(QLatin1String("stock count not found")))
        return QStringLiteral("This count was closed. Start a new one.");
    return userFriendlyError(error);
}

} // namespace

StockCountDialog::StockCountDialog(DashboardContext &context, QWidget *parent)
    : QDialog(parent)
    , m_context(context)
    , m_store(context.store())
{
    setObjectName(QStringLiteral("stockCountDialog"));
    setWindowTitle(QStringLiteral("Stock count"));
    setAccessibleName(QStringLiteral("Stock count"));
    setMinimumWidth(dialogWidth);
    setMinimumHeight(560);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Stock count"), this);
    title->setFont(AppTheme::font(20, 800));
    column->addWidget(title);
    m_state = new QLabel(QStringLiteral("Loading…"), this);
    m_state->setObjectName(QStringLiteral("stockCountState"));
    m_state->setWordWrap(true);
    column->addWidget(m_state);

    m_pages = new QStackedWidget(this);
    // An empty page is shown while load waits for the backend. The order of these four calls sets
    // the indexes that page() casts to Page and setCurrentIndex is given, so it must stay in step
    // with that enum.
    m_pages->addWidget(new QWidget(m_pages));
    m_pages->addWidget(buildStartPage());
    m_pages->addWidget(buildCountPage());
    m_pages->addWidget(buildReviewPage());
    column->addWidget(m_pages, 1);

    m_saveTimer = new QTimer(this);
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(saveDelayMs);
    // The result is ignored because saveCounts shows a failure in the status line itself and keeps
    // the product queued.
    connect(m_saveTimer, &QTimer::timeout, this, [this] { QCoro::connect(saveCounts(), this, [](bool) {}); });
    // Comes last because its continuations use the status line, the pages and the widgets built
    // above.
    load();
}

StockCountDialog::~StockCountDialog() = default;

QWidget *StockCountDialog::buildStartPage()
{
    auto *page = new QWidget(m_pages);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *about = new QLabel(QStringLiteral("Count what is on the shelf. Sales made while you count are kept apart, "
                                            "so they do not show as missing."),
                             page);
    about->setWordWrap(true);
    column->addWidget(about);
    m_scope = new QButtonGroup(page);
    // The first text of each pair is the scope value sent to the backend, the second the label
    // shown.
    const QList<QPair<QString, QString>> scopes{{QStringLiteral("all"), QStringLiteral("All products")},
                                                {QStringLiteral("supplier"), QStringLiteral("One supplier's products")},
                                                {QStringLiteral("low_stock"), QStringLiteral("Low-stock products")}};
    for (int i = 0; i < scopes.size(); ++i) {
        auto *choice = new QRadioButton(scopes.at(i).second, page);
        choice->setObjectName(QStringLiteral("scope_") + scopes.at(i).first);
        choice->setAccessibleName(scopes.at(i).second);
        choice->setProperty("scope", scopes.at(i).first);
        // The position becomes the button's id, so id 1 in the handler below is the supplier
        // choice.
        m_scope->addButton(choice, i);
        column->addWidget(choice);
        // Built inside the loop so that the supplier box sits directly under the radio button it
        // belongs to.
        if (i == 1) {
            m_supplier = new QComboBox(page);
            m_supplier->setObjectName(QStringLiteral("stockCountSupplier"));
            m_supplier->setAccessibleName(QStringLiteral("Supplier"));
            // Each supplier's id is stored as item data; startCount reads the id from there, not
            // from the name.
            for (const PersonRecord &supplier : m_store.catalogue().branchSuppliers())
                m_supplier->addItem(supplier.name, supplier.id);
            column->addWidget(m_supplier);
        }
    }
    m_scope->button(0)->setChecked(true);
    // "All products" is preselected, so the supplier box starts disabled. The handler is connected
    // after this, so the starting state has to be set by hand.
    m_supplier->setEnabled(false);
    // Fires for the button switched off as well as the one switched on, so leaving the supplier
    // choice disables the box again.
    connect(m_scope, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (id == 1)
            m_supplier->setEnabled(on);
    });
    column->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *close = button(QStringLiteral("Close"), QStringLiteral("closeButton"), QString(), page);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto *start = button(QStringLiteral("Start count"), QStringLiteral("startCountButton"), QStringLiteral("filled"), page);
    connect(start, &QPushButton::clicked, this, &StockCountDialog::startCount);
    // Buttons in m_actions are disabled while a backend call runs. Close is left out, so the user
    // can leave the start page during a slow call.
    m_actions << start;
    row->addWidget(close);
    row->addWidget(start);
    column->addLayout(row);
    return page;
}

QWidget *StockCountDialog::buildCountPage()
{
    auto *page = new QWidget(m_pages);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_countTitle = new QLabel(page);
    m_countTitle->setObjectName(QStringLiteral("stockCountTitle"));
    m_countTitle->setFont(AppTheme::font(15, 700));
    column->addWidget(m_countTitle);
    m_scanField = new QLineEdit(page);
    m_scanField->setObjectName(QStringLiteral("stockCountScanField"));
    m_scanField->setPlaceholderText(QStringLiteral("Scan or type a barcode, then Enter (each scan adds one)"));
    m_scanField->setAccessibleName(QStringLiteral("Scan barcode"));
    connect(m_scanField, &QLineEdit::returnPressed, this, &StockCountDialog::scan);
    column->addWidget(m_scanField);
    m_countTable = table({QStringLiteral("Product"), QStringLiteral("Barcode"), QStringLiteral("On record"),
                          QStringLiteral("Counted")},
                         QStringLiteral("stockCountTable"), QStringLiteral("Counted products"), page);
    connect(m_countTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // The signal also fires when the program writes a cell, so changes made by fillCountTable
        // are ignored, as are other columns.
        if (m_filling || item->column() != 3)
            return;
        const QString typed = item->text().trimmed();
        // A blank cell means "not counted", which is different from a count of 0.
        if (typed.isEmpty()) {
            setCounted(item->row(), std::nullopt);
            return;
        }
        bool ok = false;
        const int n = typed.toInt(&ok);
        if (!ok || n < 0) {
            setState(QStringLiteral("Type a whole number from 0."), true);
            // Puts the last good value back: setCounted gets the quantity the row already has, so
            // nothing is queued, but the table is redrawn and the bad text disappears.
            setCounted(item->row(), m_rows.at(item->row()).counted);
            return;
        }
        // setCounted redraws the table, which replaces and deletes `item`; nothing may use it
        // after this call.
        setCounted(item->row(), n);
    });
    column->addWidget(m_countTable, 1);
    m_countedSummary = new QLabel(page);
    m_countedSummary->setObjectName(QStringLiteral("stockCountSummary"));
    AppTheme::setTextColor(m_countedSummary, AppTheme::color(AppTheme::mutedText));
    column->addWidget(m_countedSummary);
    auto *row = new QHBoxLayout;
    auto *cancel = button(QStringLiteral("Cancel count"), QStringLiteral("cancelCountButton"), QString(), page);
    connect(cancel, &QPushButton::clicked, this, &StockCountDialog::cancelCount);
    row->addWidget(cancel);
    row->addStretch(1);
    auto *later = button(QStringLiteral("Save and continue later"), QStringLiteral("saveCountButton"), QString(), page);
    connect(later, &QPushButton::clicked, this, &StockCountDialog::saveAndClose);
    auto *next = button(QStringLiteral("Review"), QStringLiteral("reviewCountButton"), QStringLiteral("filled"), page);
    connect(next, &QPushButton::clicked, this, &StockCountDialog::review);
    row->addWidget(later);
    row->addWidget(next);
    m_actions << cancel << later << next;
    column->addLayout(row);
    return page;
}

QWidget *StockCountDialog::buildReviewPage()
{
    auto *page = new QWidget(m_pages);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *reasonRow = new QHBoxLayout;
    auto *reasonLabel = new QLabel(QStringLiteral("Reason for all differences"), page);
    m_defaultReason = new QComboBox(page);
    m_defaultReason->setObjectName(QStringLiteral("defaultReasonBox"));
    m_defaultReason->setAccessibleName(reasonLabel->text());
    for (const StockAdjustmentReason &reason : stockAdjustmentReasons())
        m_defaultReason->addItem(reason.label, reason.value);
    // Selected by its stored value rather than by position, so the order of the reasons can
    // change.
    m_defaultReason->setCurrentIndex(m_defaultReason->findData(QStringLiteral("counting error")));
    // Changing the common reason overwrites the reason of every row that has one, including those
    // picked singly. Passing the index works because the row boxes are filled from the same list
    // in the same order.
    connect(m_defaultReason, &QComboBox::currentIndexChanged, this, [this](int index) {
        for (QComboBox *box : std::as_const(m_reasons))
            box->setCurrentIndex(index);
    });
    reasonRow->addWidget(reasonLabel);
    reasonRow->addWidget(m_defaultReason);
    reasonRow->addStretch(1);
    column->addLayout(reasonRow);
    m_reviewTable = table({QStringLiteral("Product"), QStringLiteral("Counted"), QStringLiteral("Expected"),
                           QStringLiteral("Difference"), QStringLiteral("Value at cost"),
                           QStringLiteral("Since counted"), QStringLiteral("Reason")},
                          QStringLiteral("stockReviewTable"), QStringLiteral("Counted against expected"), page);
    m_reviewTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // table() made this column follow its content, and a width set by hand has no effect in that
    // mode. Fixed lets showReview give the reason boxes their width.
    m_reviewTable->horizontalHeader()->setSectionResizeMode(6, QHeaderView::Fixed);
    column->addWidget(m_reviewTable, 1);
    m_totals = new QLabel(page);
    m_totals->setObjectName(QStringLiteral("stockCountTotals"));
    m_totals->setFont(AppTheme::font(15, 700));
    column->addWidget(m_totals);
    auto *row = new QHBoxLayout;
    auto *back = button(QStringLiteral("Back to counting"), QStringLiteral("backToCountButton"), QString(), page);
    // The rows still hold their quantities, so going back needs no reload.
    connect(back, &QPushButton::clicked, this, [this] {
        m_pages->setCurrentIndex(CountPage);
        m_scanField->setFocus();
    });
    row->addWidget(back);
    row->addStretch(1);
    auto *apply = button(QStringLiteral("Apply count"), QStringLiteral("applyCountButton"), QStringLiteral("filled"), page);
    connect(apply, &QPushButton::clicked, this, &StockCountDialog::applyCount);
    row->addWidget(apply);
    m_actions << back << apply;
    column->addLayout(row);
    return page;
}

StockCountDialog::Page StockCountDialog::page() const
{
    return Page(m_pages->currentIndex());
}

// Gives no value both for a product that is not listed and for one listed but not counted;
// saveCounts sends nothing in either case.
std::optional<int> StockCountDialog::countedFor(const QString &productId) const
{
    for (const Row &row : m_rows) {
        if (row.productId == productId)
            return row.counted;
    }
    return std::nullopt;
}

QString StockCountDialog::stateText() const
{
    return m_state->text();
}

void StockCountDialog::setState(const QString &text, bool error)
{
    m_state->setText(text);
    AppTheme::setTextColor(m_state, AppTheme::color(error ? AppTheme::error : AppTheme::mutedText));
}

void StockCountDialog::setBusy(bool busy)
{
    // The flag is kept besides the disabled buttons because the action methods test it themselves:
    // saveAndClose, for one, is also reached through reject, without a button of m_actions.
    m_busy = busy;
    for (QPushButton *b : std::as_const(m_actions))
        b->setEnabled(!busy);
}

void StockCountDialog::load()
{
    // The lambda captures nothing on purpose. The closure is gone once load returns, while the
    // coroutine may still be waiting; parameters are kept in the coroutine's own frame. The other
    // backend calls in this dialog follow the same pattern.
    auto run = [](QPointer<StockCountDialog> self, AppStore *store) -> QCoro::Task<void> {
        try {
            const std::optional<StockCount> open = co_await store->stockCounts().openCount();
            // The dialog may have been destroyed during the wait, so `self` is tested after an
            // await before it is used.
            if (!self)
                co_return;
            if (!open) {
                self->setState(QStringLiteral("No count is open for this branch. Choose what to count."));
                self->m_pages->setCurrentIndex(StartPage);
                co_return;
            }
            // A count is already open, so its lines counted so far are fetched and counting goes
            // on from them, whoever started it.
            const QList<StockCountLine> lines = co_await store->stockCounts().review(open->id);
            if (self)
                self->showCount(*open, lines);
        } catch (const std::exception &error) {
            if (self)
                self->setState(countError(error), true);
        }
    };
    QCoro::connect(run(this, &m_store), this, [] {});
}

void StockCountDialog::startCount()
{
    if (m_busy)
        return;
    const QString scope = m_scope->checkedButton()->property("scope").toString();
    QString supplierId;
    if (scope == QLatin1String("supplier")) {
        supplierId = m_supplier->currentData().toString();
        // Nothing is selected when the branch has no suppliers; the count is not started without
        // an id.
        if (supplierId.isEmpty()) {
            setState(QStringLiteral("Choose a supplier."), true);
            return;
        }
    }
    // Set before the task starts, so a second click finds the dialog busy and cannot start another
    // count.
    setBusy(true);
    auto run = [](QPointer<StockCountDialog> self, AppStore *store, QString scope,
                  QString supplierId) -> QCoro::Task<void> {
        try {
            const StockCount count = co_await store->stockCounts().startCount(scope, supplierId);
            // A new count has no counted lines yet, hence the empty list.
            if (self)
                self->showCount(count, {});
        } catch (const std::exception &error) {
            if (self)
                self->setState(countError(error), true);
        }
        if (self)
            self->setBusy(false);
    };
    QCoro::connect(run(this, &m_store, scope, supplierId), this, [] {});
}

void StockCountDialog::showCount(const StockCount &count, const QList<StockCountLine> &lines)
{
    m_count = count;
    m_rows.clear();
    // Indexed by product id, so the loop over products can look up its counted line directly.
    QHash<QString, StockCountLine> counted;
    for (const StockCountLine &line : lines)
        counted.insert(line.product_id, line);
    // The low-stock list is worked out afresh, so on continuing a count it may differ from the
    // list at the start. Products that were counted but have left it are added back by the last
    // loop below.
    const QList<Product> products = count.scope == QLatin1String("low_stock")
                                        ? m_store.catalogue().lowStockProducts()
                                        : m_store.catalogue().branchProducts();
    QSet<QString> listed;
    for (const Product &product : products) {
        // Products of other suppliers are left out unless they already have a counted line, so a
        // count made outside the scope stays visible.
        if (count.scope == QLatin1String("supplier") && product.supplier_id != count.supplier_id
            && !counted.contains(product.id))
            continue;
        Row row{product.id, product.name, product.barcode, product.quantity, std::nullopt, false};
        if (auto it = counted.constFind(product.id); it != counted.cend())
            row.counted = it->counted_quantity;
        m_rows.append(row);
        listed.insert(product.id);
    }
    // Lines counted by someone else for a product outside this list (scanned although not in scope).
    for (const StockCountLine &line : lines) {
        if (!listed.contains(line.product_id)) {
            // The product may no longer be in the catalogue; the row then has no barcode and takes
            // its stock figure from the line.
            const Product *product = m_store.catalogue().productById(line.product_id);
            m_rows.append(Row{line.product_id, line.product_name, product ? product->barcode : QString(),
                              product ? product->quantity : line.current_quantity, line.counted_quantity, false});
        }
    }
    m_countTitle->setText(scopeText(count) + bullet + QStringLiteral("started by ") + count.started_by_name + bullet
                          + DashboardContext::dateTime(count.created_at));
    fillCountTable();
    setState(lines.isEmpty() ? QStringLiteral("Scan each item on the shelf, or type the number counted.")
                             : QStringLiteral("Continuing the open count."));
    m_pages->setCurrentIndex(CountPage);
    m_scanField->setFocus();
}

void StockCountDialog::fillCountTable()
{
    // Writing cells emits itemChanged. Without this flag the handler would pass each written cell
    // to setCounted, which calls this method again.
    m_filling = true;
    m_countTable->setRowCount(int(m_rows.size()));
    int done = 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row &row = m_rows.at(i);
        m_countTable->setItem(i, 0, readOnly(row.recount ? row.name + QStringLiteral("  (count again)") : row.name));
        m_countTable->setItem(i, 1, readOnly(row.barcode.isEmpty() ? QStringLiteral("-") : row.barcode));
        m_countTable->setItem(i, 2, readOnly(QString::number(row.onRecord), Qt::AlignRight | Qt::AlignVCenter));
        // Made without readOnly so the user can type in it. An uncounted product shows a blank
        // cell, a product counted as zero shows "0".
        auto *counted = new QTableWidgetItem(row.counted ? QString::number(*row.counted) : QString());
        counted->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Marks in red the products whose stock changed after they were counted, as set by
        // applyCount.
        if (row.recount)
            m_countTable->item(i, 0)->setForeground(AppTheme::color(AppTheme::error));
        m_countTable->setItem(i, 3, counted);
        if (row.counted)
            ++done;
    }
    m_countedSummary->setText(QStringLiteral("%1 of %2 products counted").arg(done).arg(m_rows.size()));
    m_filling = false;
}

void StockCountDialog::scan()
{
    const QString code = m_scanField->text().trimmed();
    // Cleared before any check, so the next scan starts in an empty field even when this code is
    // unknown.
    m_scanField->clear();
    if (code.isEmpty() || !m_count)
        return;
    const Product *product = m_store.till().findProductByBarcode(code);
    if (!product) {
        setState(QStringLiteral("No product of this branch has the barcode ") + code + QLatin1Char('.'), true);
        return;
    }
    int index = -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).productId == product->id) {
            index = i;
            break;
        }
    }
    // A product found on the shelf but outside the chosen scope gets a row of its own instead of
    // being refused.
    if (index < 0) {
        m_rows.append(Row{product->id, product->name, product->barcode, product->quantity, std::nullopt, false});
        index = int(m_rows.size()) - 1;
    }
    // A line to be counted again starts from nothing.
    const Row &row = m_rows.at(index);
    // A row at 7 goes to 8 and an uncounted one to 1; a row marked for recount that shows 7 goes
    // to 1.
    const int next = (row.recount ? 0 : row.counted.value_or(0)) + 1;
    setCounted(index, next);
    // Done after setCounted because that replaces the cells; the row is then brought into view, so
    // the user can follow each scan.
    m_countTable->selectRow(index);
    m_countTable->scrollToItem(m_countTable->item(index, 0));
    setState(product->name + QStringLiteral(": ") + QString::number(next) + QStringLiteral(" counted"));
}

void StockCountDialog::setCounted(int index, std::optional<int> counted)
{
    // Callers pass a table row as the index; one without a matching entry in m_rows is ignored.
    if (index < 0 || index >= m_rows.size())
        return;
    Row &row = m_rows[index];
    // Compared before the new value is stored, since redrawing after a refused entry calls this
    // method with the same quantity and must not queue a save.
    const bool changed = row.counted != counted;
    row.counted = counted;
    row.recount = row.recount && !changed;
    fillCountTable();
    if (changed && counted) {
        // The set holds ids, not quantities: several changes to one product take one place in it,
        // and saveCounts reads the latest quantity when it sends.
        m_dirty.insert(row.productId);
        scheduleSave();
    }
}

void StockCountDialog::scheduleSave()
{
    // Starting a running timer restarts its interval, so the save waits until 700 ms have passed
    // without a new count.
    m_saveTimer->start();
}

QCoro::Task<bool> StockCountDialog::saveCounts()
{
    QPointer<StockCountDialog> self = this;
    // Only one saving loop runs at a time. A product counted while it runs is not lost, as the
    // loop looks at m_dirty again before each round.
    if (m_saving || !m_count)
        co_return m_dirty.isEmpty();
    m_saving = true;
    // The store pointer and the count's id are copied so that the request does not read them
    // through the dialog, which may disappear while the request is pending.
    AppStore *store = &m_store;
    const QString countId = m_count->id;
    bool ok = true;
    while (self && !self->m_dirty.isEmpty()) {
        const QString productId = *self->m_dirty.cbegin();
        const std::optional<int> counted = self->countedFor(productId);
        // Removed before the request is sent, not after. If the user counts the product again
        // during the wait, its id goes back into the set and the newer quantity is sent in a later
        // round.
        self->m_dirty.remove(productId);
        // The quantity was cleared after the product was queued, so there is no number to send.
        if (!counted)
            continue;
        try {
            co_await store->stockCounts().countProduct(countId, productId, *counted);
        } catch (const std::exception &error) {
            if (self) {
                // Queued again so that the next save retries it. The loop must then stop, or it
                // would send the same failing product over and over.
                self->m_dirty.insert(productId);
                self->setState(QStringLiteral("Not saved: ") + countError(error), true);
            }
            ok = false;
            break;
        }
    }
    if (self)
        self->m_saving = false;
    // False tells review and saveAndClose to stay on the counting page; the reason is already in
    // the status line.
    co_return ok;
}

void StockCountDialog::reject()
{
    // Closing keeps what was counted: it is saved first.
    if (m_pages->currentIndex() == CountPage && hasUnsavedCounts()) {
        // Esc and the window's close button arrive here too. saveAndClose ends in accept, which
        // does not come back through this method; if saving fails, the dialog stays open with the
        // message.
        saveAndClose();
        return;
    }
    QDialog::reject();
}

void StockCountDialog::saveAndClose()
{
    if (m_busy)
        return;
    // The save happens right now, so the delayed one is not needed.
    m_saveTimer->stop();
    setBusy(true);
    auto run = [](QPointer<StockCountDialog> self) -> QCoro::Task<void> {
        const bool saved = co_await self->saveCounts();
        if (!self)
            co_return;
        self->setBusy(false);
        // After a failed save the dialog stays open, its buttons work again and the message from
        // saveCounts remains.
        if (saved) {
            self->m_context.showMessage(QStringLiteral("Stock count saved. Continue it from Inventory."));
            self->accept();
        }
    };
    QCoro::connect(run(this), this, [] {});
}

void StockCountDialog::review()
{
    if (m_busy || !m_count)
        return;
    m_saveTimer->stop();
    setBusy(true);
    setState(QStringLiteral("Saving and comparing…"));
    auto run = [](QPointer<StockCountDialog> self, AppStore *store, QString countId) -> QCoro::Task<void> {
        try {
            // The backend does the comparing, so quantities still queued must reach it first. If
            // saving fails, the review is not fetched and the user stays on the counting page.
            const bool saved = co_await self->saveCounts();
            if (!self)
                co_return;
            if (saved) {
                const QList<StockCountLine> lines = co_await store->stockCounts().review(countId);
                if (self)
                    self->showReview(lines);
            }
        } catch (const std::exception &error) {
            if (self)
                self->setState(countError(error), true);
        }
        if (self)
            self->setBusy(false);
    };
    QCoro::connect(run(this, &m_store, m_count->id), this, [] {});
}

void StockCountDialog::showReview(const QList<StockCountLine> &lines)
{
    m_review = lines;
    // The boxes of an earlier review are replaced as the rows are rebuilt, so the old pointers
    // must go before new ones are added. applyCount and the common reason both walk this list.
    m_reasons.clear();
    m_reviewTable->setRowCount(int(lines.size()));
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    for (int i = 0; i < lines.size(); ++i) {
        const StockCountLine &line = lines.at(i);
        m_reviewTable->setItem(i, 0, readOnly(line.product_name));
        m_reviewTable->setItem(i, 1, readOnly(QString::number(line.counted_quantity), right));
        m_reviewTable->setItem(i, 2, readOnly(QString::number(line.expected_quantity), right));
        auto *difference = readOnly(line.difference == 0 ? QStringLiteral("0") : signedNumber(line.difference), right);
        // Red for stock that is missing, gold for stock that is over; no difference keeps the
        // normal colour.
        if (line.difference != 0)
            difference->setForeground(AppTheme::color(line.difference < 0 ? AppTheme::error : AppTheme::lightGold));
        m_reviewTable->setItem(i, 3, difference);
        m_reviewTable->setItem(i, 4, readOnly(m_context.money(line.value), right));
        // Only movements that happened are named: 2 sold, 5 received and 0 returned read "2 sold,
        // 5 received", and with none the cell shows "-".
        QStringList since;
        if (line.sold_since)
            since << QString::number(line.sold_since) + QStringLiteral(" sold");
        if (line.received_since)
            since << QString::number(line.received_since) + QStringLiteral(" received");
        if (line.returned_since)
            since << QString::number(line.returned_since) + QStringLiteral(" returned");
        // A needed recount takes the place of the movements, since the row's figures cannot be
        // relied on until it is counted again.
        auto *sinceItem = readOnly(line.needs_recount ? QStringLiteral("Changed otherwise: count again")
                                                      : (since.isEmpty() ? QStringLiteral("-") : since.join(QStringLiteral(", "))));
        if (line.needs_recount)
            sinceItem->setForeground(AppTheme::color(AppTheme::error));
        m_reviewTable->setItem(i, 5, sinceItem);
        // A reason is asked only where counted and expected differ; other rows show "-" and add no
        // box to m_reasons.
        if (line.difference != 0) {
            auto *box = new QComboBox(m_reviewTable);
            box->setObjectName(QStringLiteral("reasonBox"));
            box->setAccessibleName(QStringLiteral("Reason for ") + line.product_name);
            for (const StockAdjustmentReason &reason : stockAdjustmentReasons())
                box->addItem(reason.label, reason.value);
            box->setCurrentIndex(m_defaultReason->currentIndex());
            // Ties the box to its product, so applyCount can collect the reasons without knowing
            // the row.
            box->setProperty("productId", line.product_id);
            // Compact, to sit inside a table row.
            box->setStyleSheet(QStringLiteral("QComboBox { padding: 2px 10px; min-height: 0px; border-radius: 8px; }"));
            m_reviewTable->setCellWidget(i, 6, box);
            m_reasons.append(box);
        } else {
            m_reviewTable->setItem(i, 6, readOnly(QStringLiteral("-")));
        }
    }
    // Rows are made tall enough for the reason boxes, and the fixed last column gets its width
    // here.
    m_reviewTable->verticalHeader()->setDefaultSectionSize(40);
    m_reviewTable->setColumnWidth(6, 180);
    updateTotals();
    setState(lines.isEmpty() ? QStringLiteral("Nothing has been counted yet.")
                             : QStringLiteral("Check the differences and their reasons, then apply the count."));
    m_pages->setCurrentIndex(ReviewPage);
}

void StockCountDialog::updateTotals()
{
    double loss = 0.0;
    double gain = 0.0;
    int differences = 0;
    for (const StockCountLine &line : std::as_const(m_review)) {
        // The value carries its sign; losses are turned round and summed as a positive amount.
        // Lines of -12, 5 and 0 give a loss of 12, a gain of 5 and a net of -7.
        if (line.value < 0)
            loss -= line.value;
        else
            gain += line.value;
        // Counted from the quantity, not the value, because a line worth 0 can still differ in
        // number.
        if (line.difference != 0)
            ++differences;
    }
    m_totals->setText((m_review.size() == 1 ? QStringLiteral("1 product counted")
                                             : QStringLiteral("%1 products counted").arg(m_review.size())) + bullet
                      + QStringLiteral("%1 with a difference").arg(differences) + bullet + QStringLiteral("Loss: ")
                      + m_context.money(loss) + bullet + QStringLiteral("Gain: ") + m_context.money(gain) + bullet
                      + QStringLiteral("Net: ") + m_context.money(gain - loss));
}

void StockCountDialog::applyCount()
{
    // An empty review has nothing to apply, so the backend is not called.
    if (m_busy || !m_count || m_review.isEmpty())
        return;
    // Maps product id to the chosen reason, for the rows that have a box. The common reason is
    // sent along separately.
    QHash<QString, QString> reasons;
    for (QComboBox *box : std::as_const(m_reasons))
        reasons.insert(box->property("productId").toString(), box->currentData().toString());
    const QString defaultReason = m_defaultReason->currentData().toString();
    setBusy(true);
    setState(QStringLiteral("Applying…"));
    auto run = [](QPointer<StockCountDialog> self, AppStore *store, QString countId, QString defaultReason,
                  QHash<QString, QString> reasons) -> QCoro::Task<void> {
        // Remembers the refusal until after the try block: C++ does not allow co_await inside a
        // catch handler, so the refresh has to wait until the handler has ended.
        bool recountAsked = false;
        try {
            const StockCountResult result = co_await store->stockCounts().apply(countId, defaultReason, reasons);
            if (!self)
                co_return;
            self->m_context.showMessage(result.adjusted == 1
                    ? QStringLiteral("Stock count applied: 1 product adjusted")
                    : QStringLiteral("Stock count applied: %1 products adjusted").arg(result.adjusted));
            self->accept();
            // The dialog has been accepted, so the steps below, which make it usable again, are
            // skipped.
            co_return;
        } catch (const RecountNeeded &recount) {
            recountAsked = true;
            if (self) {
                // Sets the mark on each row to yes or no, so marks left from an earlier attempt
                // disappear when the product is no longer named.
                for (Row &row : self->m_rows)
                    row.recount = recount.productIds().contains(row.productId);
                self->fillCountTable();
                self->m_pages->setCurrentIndex(CountPage);
                self->setState(QStringLiteral("The stock of these products changed since they were counted. "
                                              "Count them again: ")
                                   + recount.names(),
                               true);
            }
        } catch (const std::exception &error) {
            if (self)
                self->setState(countError(error), true);
        }
        if (recountAsked) {
            // What is on record now, for the lines to count again.
            bool refreshed = true;
            try {
                co_await store->workspace().refresh();
            } catch (const std::exception &) {
                // A failed refresh is tolerated: the "On record" figures stay as they were, and
                // the request to count again still stands.
                refreshed = false;
            }
            if (self && refreshed) {
                for (Row &row : self->m_rows) {
                    // A product no longer in the catalogue keeps its last known figure.
                    if (const Product *product = store->catalogue().productById(row.productId))
                        row.onRecord = product->quantity;
                }
                // The marks were drawn before the refresh; this second pass shows the new stock
                // figures beside them.
                self->fillCountTable();
            }
        }
        if (self)
            self->setBusy(false);
    };
    QCoro::connect(run(this, &m_store, m_count->id, defaultReason, reasons), this, [] {});
}

void StockCountDialog::cancelCount()
{
    if (m_busy || !m_count)
        return;
    // Asked before anything is stopped or cleared, so "Keep counting" leaves the queue and its
    // timer as they were.
    if (!ConfirmDialog::ask(this, QStringLiteral("Cancel stock count?"),
                            QStringLiteral("The counted quantities are discarded and no stock changes."),
                            QStringLiteral("Keep counting"), QStringLiteral("Cancel count")))
        return;
    // The timer and the queue go before the request, so that no delayed save starts sending
    // quantities to a count that is being cancelled.
    m_saveTimer->stop();
    m_dirty.clear();
    setBusy(true);
    auto run = [](QPointer<StockCountDialog> self, AppStore *store, QString countId) -> QCoro::Task<void> {
        try {
            co_await store->stockCounts().cancel(countId);
            if (self) {
                self->m_context.showMessage(QStringLiteral("Stock count cancelled"));
                self->accept();
            }
            co_return;
        } catch (const std::exception &error) {
            // A refused cancel leaves the dialog open with the reason, and its buttons are enabled
            // again below.
            if (self)
                self->setState(countError(error), true);
        }
        if (self)
            self->setBusy(false);
    };
    QCoro::connect(run(this, &m_store, m_count->id), this, [] {});
}

} // namespace ledgora
