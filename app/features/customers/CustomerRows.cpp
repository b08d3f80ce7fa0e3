#include "features/customers/CustomerRows.h"

#include "core/store/customers/CreditFigures.h"
#include "features/dashboard/blocks/DashboardFormat.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ledgora {

namespace {

constexpr int sidePadding = 18;
constexpr int badgeSize = 42;
constexpr int figuresWidth = 170;
constexpr int arrowSize = 22;

} // namespace

CustomerRowsModel::CustomerRowsModel(std::function<QString(double)> money,
                                     const QSet<QString> &expanded, QObject *parent)
    : DetailRowsModel(parent)
    , m_money(std::move(money))
    , m_expanded(expanded)
{
}

void CustomerRowsModel::setRows(std::vector<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

QString CustomerRowsModel::subtitleOf(const Row &row)
{
    QStringList parts;
    const QString phone = row.customer.phone.trimmed();
    if (!phone.isEmpty())
        parts.append(phone);
    const int count = row.figures.purchases;
    parts.append(QString::number(count) + QStringLiteral(" purchase")
                 + (count == 1 ? QString() : QStringLiteral("s")));
    if (row.figures.lastPurchase)
        parts.append(QStringLiteral("Last ") + DashboardFormat::date(*row.figures.lastPurchase));
    return parts.join(QStringLiteral(" • "));
}

QString CustomerRowsModel::debtTextOf(const Row &row) const
{
    if (aboveHalfCent(row.figures.outstandingDebt))
        return QStringLiteral("Owes ") + m_money(row.figures.outstandingDebt);
    return QStringLiteral("No outstanding debt");
}

QVariant CustomerRowsModel::data(const QModelIndex &index, int role) const
{
    if (!isTopRow(index))
        return {};
    const Row &row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.customer.name;
    case Qt::AccessibleTextRole:
        return row.customer.name + QStringLiteral(", ") + subtitleOf(row) + QStringLiteral(", ")
               + m_money(row.figures.totalSpent) + QStringLiteral(", ") + debtTextOf(row);
    case CustomerIdRole:
        return row.customer.id;
    case SubtitleRole:
        return subtitleOf(row);
    case TotalTextRole:
        return m_money(row.figures.totalSpent);
    case DebtTextRole:
        return debtTextOf(row);
    case OwesRole:
        return aboveHalfCent(row.figures.outstandingDebt);
    case ExpandedRole:
        return m_expanded.contains(row.customer.id);
    default:
        return {};
    }
}

std::vector<CustomerRowsModel::Row> sortedCustomerRows(const QList<PersonRecord> &customers,
                                                       const CustomerSalesIndex &index)
{
    std::vector<CustomerRowsModel::Row> rows;
    rows.reserve(size_t(customers.size()));
    std::vector<QString> keys;
    keys.reserve(size_t(customers.size()));
    for (const PersonRecord &customer : customers) {
        rows.push_back(CustomerRowsModel::Row{customer, index.customerFigures(customer)});
        keys.push_back(customer.name.toLower());
    }
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // QString's operator< compares UTF-16 code units: character by character, no locale.
    std::stable_sort(order.begin(), order.end(), [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<CustomerRowsModel::Row> sorted;
    sorted.reserve(rows.size());
    for (size_t i : order)
        sorted.push_back(std::move(rows[i]));
    return sorted;
}

// --- CustomerRowDelegate ---

QSize CustomerRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // One fixed height, so the view never measures text for thousands of rows.
    return QSize(200, rowHeight);
}

void CustomerRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const QRect rect = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);

    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(rect, AppTheme::color(AppTheme::brightText, 0.03));
    if (index.row() > 0) {
        painter->setPen(QPen(AppTheme::color(AppTheme::hairline), 1));
        painter->drawLine(rect.topLeft() + QPoint(sidePadding, 0), rect.topRight() - QPoint(sidePadding, 0));
    }

    // The circular badge with a person.
    const QRect badge(rect.left() + sidePadding, rect.center().y() - badgeSize / 2 + 1, badgeSize, badgeSize);
    painter->setPen(Qt::NoPen);
    painter->setBrush(AppTheme::color(AppTheme::gold, 0.16));
    painter->drawEllipse(badge);
    painter->setFont(MaterialIcons::font(22));
    painter->setPen(AppTheme::color(AppTheme::lightGold));
    painter->drawText(badge, Qt::AlignCenter, QStringLiteral("person"));

    // The arrow.
    const bool open = index.data(CustomerRowsModel::ExpandedRole).toBool();
    const QRect arrow(rect.right() - sidePadding - arrowSize + 1, rect.center().y() - arrowSize / 2, arrowSize, arrowSize);
    painter->setFont(MaterialIcons::font(arrowSize));
    painter->setPen(AppTheme::color(AppTheme::mutedText));
    painter->drawText(arrow, Qt::AlignCenter, open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));

    // The figures, 170 wide, aligned to the end.
    const QRect figures(arrow.left() - 12 - figuresWidth, rect.top() + 14, figuresWidth, rect.height() - 28);
    const QFont totalFont = AppTheme::font(16, 900);
    painter->setFont(totalFont);
    painter->setPen(AppTheme::color(AppTheme::gold));
    painter->drawText(figures, Qt::AlignRight | Qt::AlignTop,
                      QFontMetrics(totalFont).elidedText(index.data(CustomerRowsModel::TotalTextRole).toString(),
                                                         Qt::ElideLeft, figures.width()));
    const bool owes = index.data(CustomerRowsModel::OwesRole).toBool();
    const QFont debtFont = AppTheme::font(12, owes ? 700 : 500);
    painter->setFont(debtFont);
    painter->setPen(AppTheme::color(owes ? AppTheme::error : AppTheme::mutedText));
    painter->drawText(figures, Qt::AlignRight | Qt::AlignBottom,
                      QFontMetrics(debtFont).elidedText(index.data(CustomerRowsModel::DebtTextRole).toString(),
                                                        Qt::ElideLeft, figures.width()));

    // Name and subtitle.
    const int textLeft = badge.right() + 14;
    const QRect texts(textLeft, rect.top() + 14, figures.left() - 12 - textLeft, rect.height() - 28);
    const QFont titleFont = AppTheme::font(15, 700);
    const QFont subtitleFont = AppTheme::font(12.5, 500);
    painter->setFont(titleFont);
    painter->setPen(AppTheme::color(AppTheme::onSurface));
    painter->drawText(texts, Qt::AlignLeft | Qt::AlignTop,
                      QFontMetrics(titleFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                         texts.width()));
    painter->setFont(subtitleFont);
    painter->setPen(AppTheme::color(AppTheme::mutedText));
    painter->drawText(texts, Qt::AlignLeft | Qt::AlignBottom,
                      QFontMetrics(subtitleFont).elidedText(index.data(CustomerRowsModel::SubtitleRole).toString(),
                                                            Qt::ElideRight, texts.width()));
    painter->restore();
}

} // namespace ledgora
