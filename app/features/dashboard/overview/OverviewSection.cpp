#include "features/dashboard/overview/OverviewSection.h"

#include "core/store/AppStore.h"
#include "features/dashboard/blocks/ActionRow.h"
#include "features/dashboard/blocks/DashboardBlocks.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/overview/OverviewProductGrid.h"
#include "features/dashboard/SectionRegistry.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ledgora {

namespace {

QString colorCss(QRgb rgb)
{
    return QColor(rgb).name(QColor::HexRgb);
}

struct QuickAction
{
    QString label;
    QString icon;
    QString section; // shown when the role's list holds it
};

const QList<QuickAction> &quickActions()
{
    static const QList<QuickAction> actions = {
        {QStringLiteral("New Sale"), QStringLiteral("point_of_sale"), DashboardSections::sales},
        {QStringLiteral("Add Product"), QStringLiteral("add_box"), DashboardSections::inventory},
        {QStringLiteral("Receive Stock"), QStringLiteral("local_shipping"),
         DashboardSections::purchases},
        {QStringLiteral("Add Customer"), QStringLiteral("person_add"),
         DashboardSections::customers},
    };
    return actions;
}

} // namespace

OverviewSection::OverviewSection(DashboardContext &context, QWidget *parent)
    : DashboardSection(context, DashboardSections::overview, parent)
{
    // The page scrolls as a whole when the window is too short for the grid.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("overviewScroll"));
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the controls inside
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    scroll->setWidget(body);
    body->setAutoFillBackground(false); // the section area's glow shows through
    scroll->viewport()->setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    m_page = new QVBoxLayout(body);
    m_page->setSpacing(0);
    m_header = new DashboardHeader(context, DashboardSections::overview, body);
    m_page->addWidget(m_header);
    m_page->addSpacing(18);

    // Products panel.
    auto *products = new DashboardPanel(body, 20);
    products->setObjectName(QStringLiteral("productsPanel"));
    auto *panel = new QVBoxLayout(products);
    panel->setContentsMargins(16, 16, 16, 16);
    panel->setSpacing(0);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("Products"), products);
    title->setFont(AppTheme::font(18, 800));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(AppTheme::onSurface)));
    m_count = new QLabel(products);
    m_count->setObjectName(QStringLiteral("overviewCountLabel"));
    m_count->setFont(AppTheme::font(12));
    m_count->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(AppTheme::mutedText)));
    m_addProduct = new QPushButton(QStringLiteral("Add product"), products);
    m_addProduct->setObjectName(QStringLiteral("overviewAddProductButton"));
    m_addProduct->setIcon(materialIcon(QStringLiteral("add"), QColor(AppTheme::onAccent), 17));
    m_addProduct->setIconSize({17, 17});
    m_addProduct->setFixedHeight(34);
    m_addProduct->setCursor(Qt::PointingHandCursor);
    AppTheme::setVariant(m_addProduct, QStringLiteral("filled"));
    connect(m_addProduct, &QPushButton::clicked, this, [this] {
        this->context().runAction(DashboardAction::addProduct);
    });
    m_lowStock = new QPushButton(products);
    m_lowStock->setObjectName(QStringLiteral("overviewLowStockButton"));
    m_lowStock->setIcon(materialIcon(QStringLiteral("warning_amber"), QColor(AppTheme::lightGold), 17));
    m_lowStock->setIconSize({17, 17});
    m_lowStock->setFixedHeight(34);
    m_lowStock->setCursor(Qt::PointingHandCursor);
    m_lowStock->setToolTip(QStringLiteral("Products at or below their reorder level"));
    AppTheme::setVariant(m_lowStock, QStringLiteral("outlined"));
    m_lowStock->hide();
    connect(m_lowStock, &QPushButton::clicked, this, [this] {
        this->context().runAction(DashboardAction::showLowStock);
    });
    titleRow->addWidget(title, 1);
    titleRow->addWidget(m_lowStock, 0, Qt::AlignVCenter);
    titleRow->addSpacing(10);
    titleRow->addWidget(m_count, 0, Qt::AlignVCenter);
    titleRow->addSpacing(10);
    titleRow->addWidget(m_addProduct, 0, Qt::AlignVCenter);
    panel->addLayout(titleRow);
    panel->addSpacing(10);

    m_search = new QLineEdit(products);
    m_search->setObjectName(QStringLiteral("overviewSearchEdit"));
    m_search->setPlaceholderText(QStringLiteral("Search product, code or barcode"));
    m_search->setAccessibleName(m_search->placeholderText());
    m_search->addAction(materialIcon(QStringLiteral("search"), QColor(AppTheme::mutedText), 20),
                        QLineEdit::LeadingPosition);
    m_search->setFixedHeight(42);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { padding: 8px 12px 8px 4px; }"));
    m_search->setClearButtonEnabled(false);
    connect(m_search, &QLineEdit::textChanged, this, [this] { refreshGrid(); });
    panel->addWidget(m_search);
    panel->addSpacing(12);

    m_grid = new OverviewProductGrid([this](double value) { return this->context().money(value); },
                                     products);
    connect(m_grid, &OverviewProductGrid::productActivated, this, &OverviewSection::openProduct);
    panel->addWidget(m_grid);
    m_empty = new QLabel(QStringLiteral("No products yet"), products);
    m_empty->setObjectName(QStringLiteral("overviewEmptyLabel"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(120);
    m_empty->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(AppTheme::mutedText)));
    panel->addWidget(m_empty, 1);
    panel->addStretch(0);

    // Quick actions panel.
    m_quickActions = new DashboardPanel(body, 20);
    m_quickActions->setObjectName(QStringLiteral("quickActionsPanel"));
    m_quickActions->setFixedWidth(220);
    auto *quick = new QVBoxLayout(m_quickActions);
    quick->setContentsMargins(16, 16, 16, 16);
    quick->setSpacing(0);
    auto *quickTitle = new QLabel(QStringLiteral("Quick Actions"), m_quickActions);
    quickTitle->setFont(AppTheme::font(14, 800));
    quickTitle->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(AppTheme::onSurface)));
    quick->addWidget(quickTitle);
    quick->addSpacing(10);
    m_quickRows = new QVBoxLayout;
    m_quickRows->setSpacing(0);
    quick->addLayout(m_quickRows);

    m_row = new QHBoxLayout;
    m_row->setSpacing(0);
    m_row->addWidget(products, 1);
    m_row->addSpacing(14);
    m_row->addWidget(m_quickActions, 0, Qt::AlignTop);
    m_page->addLayout(m_row, 1);

    setWideLayout(true);
    refresh();
}

void OverviewSection::setWideLayout(bool wide)
{
    DashboardSection::setWideLayout(wide);
    const int side = wide ? 30 : 16;
    m_page->setContentsMargins(side, 22, side, 22);
    m_quickActions->setVisible(wide);
    if (QSpacerItem *gap = m_row->itemAt(1)->spacerItem()) {
        gap->changeSize(wide ? 14 : 0, 0);
        m_row->invalidate();
    }
}

void OverviewSection::refresh()
{
    m_header->refresh();
    const QStringList sections = context().allowedSections();
    m_addProduct->setVisible(sections.contains(DashboardSections::inventory));
    refreshGrid();
    refreshQuickActions();
}

void OverviewSection::refreshGrid()
{
    // The branch's products are counted and searched in one pass over the store's list, without
    // copying it: a branch may hold tens of thousands of products and this runs on every key.
    const AppStore &store = context().store();
    const QString branchId = store.business().currentBranchId();
    const QString query = m_search->text().trimmed().toLower();
    int count = 0;
    int low = 0;
    bool levels = false;
    std::vector<Product> shown;
    shown.reserve(maxTiles);
    for (const Product &product : store.catalogue().products) {
        if (product.branch_id != branchId)
            continue;
        ++count;
        if (product.reorder_level) {
            levels = true;
            if (isLowStock(product))
                ++low;
        }
        if (int(shown.size()) < maxTiles
            && (query.isEmpty() || product.name.toLower().contains(query)
                || product.sku.toLower().contains(query)
                || product.barcode.toLower().contains(query)))
            shown.push_back(product);
    }
    m_count->setText(QString::number(count) + QStringLiteral(" products"));
    m_lowStock->setText(QStringLiteral("Low stock: ") + QString::number(low));
    m_lowStock->setAccessibleName(m_lowStock->text());
    m_lowStock->setVisible(levels && context().allowedSections().contains(DashboardSections::inventory));
    const bool empty = shown.empty();
    m_grid->setProducts(std::move(shown));
    m_grid->setVisible(!empty);
    m_empty->setVisible(empty);
}

void OverviewSection::refreshQuickActions()
{
    const QStringList sections = context().allowedSections();
    QStringList key;
    for (const QuickAction &action : quickActions()) {
        if (sections.contains(action.section))
            key << action.label;
    }
    if (key == m_quickKey)
        return;
    m_quickKey = key;
    // Later, not now: a refresh may run inside one of these rows' own click.
    for (ActionRow *old : std::as_const(m_quickButtons)) {
        m_quickRows->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    m_quickButtons.clear();

    ActionRow::Look look;
    look.iconColor = QColor(AppTheme::lightGold);
    look.titleColor = QColor(AppTheme::onSurface);
    look.titleSize = 13;
    look.titleWeight = 700;
    look.compact = true;
    look.trailingIcon = QStringLiteral("chevron_right");
    for (const QuickAction &action : quickActions()) {
        if (!sections.contains(action.section))
            continue;
        auto *row = new ActionRow(action.icon, action.label, QString(), look, m_quickActions);
        row->setObjectName(QStringLiteral("quickAction_") + QString(action.label).remove(' '));
        const QString label = action.label;
        connect(row, &ActionRow::clicked, this, [this, label] {
            DashboardContext &ctx = context();
            if (label == QLatin1String("New Sale"))
                ctx.goToSection(DashboardSections::sales);
            else if (label == QLatin1String("Add Product"))
                ctx.runAction(DashboardAction::addProduct);
            else if (label == QLatin1String("Receive Stock"))
                ctx.goToSection(DashboardSections::purchases);
            else if (label == QLatin1String("Add Customer"))
                ctx.runAction(DashboardAction::addCustomer);
        });
        m_quickRows->addWidget(row);
        m_quickButtons << row;
    }
}

void OverviewSection::openProduct(const QString &productId)
{
    DashboardContext &ctx = context();
    const Product *product = ctx.store().catalogue().productById(productId);
    if (!product)
        return;
    const Product chosen = *product;
    if (DashboardSection *sales = ctx.section(DashboardSections::sales))
        sales->addToCart(chosen);
    clearSearch();
    // Straight to the till: goToSection would empty the cart that was just filled.
    ctx.showSectionDirectly(DashboardSections::sales);
}

void OverviewSection::leave()
{
    clearSearch();
}

QString OverviewSection::search() const
{
    return m_search->text();
}

void OverviewSection::clearSearch()
{
    m_search->clear();
}

QStringList OverviewSection::shownProductIds() const
{
    QStringList ids;
    for (const Product &product : m_grid->products())
        ids << product.id;
    return ids;
}

QString OverviewSection::countText() const
{
    return m_count->text();
}

} // namespace ledgora

namespace ledgora {

namespace {

SectionEntry describeOverviewSection()
{
    return {DashboardSections::overview,
            QStringLiteral("home"),
            QString(),
            10,
            {UserRole::owner, UserRole::manager},
            [](DashboardContext &context) -> DashboardSection * { return new OverviewSection(context); }};
}

[[maybe_unused]] const bool registered = SectionRegistry::add(&describeOverviewSection);

} // namespace

} // namespace ledgora
