#include "features/credit/CreditRows.h"

#include "core/store/customers/CreditFigures.h"
#include "features/dashboard/blocks/DashboardFormat.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QPainter>

namespace ledgora {

namespace {

constexpr int sidePadding = 18;
constexpr int badgeSize = 42;
constexpr int figuresWidth = 170;
constexpr int arrowSize = 22;

} // namespace

CreditOverview creditOverview(const CustomerSalesIndex &index)
{
    CreditOverview overview;
    for (int rank : index.creditRanks()) {
        overview.creditTotal += index.total(rank);
        overview.collected += index.paid(rank);
        if (isCreditSettled(index.balance(rank)))
            overview.paid.push_back(rank);
        else
            overview.active.push_back(rank);
    }
    // A sale paid beyond its total lowers what the others show as outstanding.
    overview.outstanding = creditBalance(overview.creditTotal, overview.collected);
    return overview;
}

CreditRowsModel::CreditRowsModel(std::function<QString(double)> money, const QSet<QString> &expanded,
                                 QObject *parent)
    : DetailRowsModel(parent)
    , m_money(std::move(money))
    , m_expanded(expanded)
{
}

void CreditRowsModel::setRows(const CustomerSalesIndex &index, const std::vector<int> &ranks)
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(ranks.size());
    for (int rank : ranks)
    {
        const SaleTransaction &sale = index.sale(rank);
        m_rows.push_back(Row{sale, index.total(rank), index.paid(rank), index.balance(rank), sale.total(),
                             sale.returnedAmount()});
    }
    endResetModel();
}

QString CreditRowsModel::titleOf(const Row &row)
{
    return row.sale.credit_customer_name.isEmpty() ? QStringLiteral("Credit customer")
                                                   : row.sale.credit_customer_name;
}

QString CreditRowsModel::statusOf(const Row &row)
{
    if (isCreditSettled(row.balance))
        return QStringLiteral("Paid");
    return aboveHalfCent(row.paid) ? QStringLiteral("Part paid") : QStringLiteral("Unpaid");
}

QString CreditRowsModel::subtitleOf(const Row &row) const
{
    QString text = row.sale.credit_customer_phone + QStringLiteral(" • ") + DashboardFormat::date(row.sale.created_at)
                   + QStringLiteral(" • ") + statusOf(row);
    // "Original" is the sale as rung up; what came back since is said beside it.
    if (aboveHalfCent(row.returned))
        text += QStringLiteral(" • Returned ") + m_money(row.returned);
    return text;
}

QVariant CreditRowsModel::data(const QModelIndex &index, int role) const
{
    if (!isTopRow(index))
        return {};
    const Row &row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return titleOf(row);
    case Qt::AccessibleTextRole:
        return titleOf(row) + QStringLiteral(", ") + subtitleOf(row) + QStringLiteral(", Balance ")
               + m_money(row.balance) + QStringLiteral(", Original ") + m_money(row.original);
    case SaleIdRole:
        return row.sale.id;
    case SubtitleRole:
        return subtitleOf(row);
    case BalanceTextRole:
        return QStringLiteral("Balance ") + m_money(row.balance);
    case OriginalTextRole:
        return QStringLiteral("Original ") + m_money(row.original);
    case SettledRole:
        return isCreditSettled(row.balance);
    case ExpandedRole:
        return m_expanded.contains(row.sale.id);
    default:
        return {};
    }
}

// --- CreditRowDelegate ---

QSize CreditRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(200, rowHeight);
}

void CreditRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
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

    const bool settled = index.data(CreditRowsModel::SettledRole).toBool();
    const QColor accent = settled ? QColor(creditPaidGreen) : AppTheme::color(AppTheme::gold);

    const QRect badge(rect.left() + sidePadding, rect.center().y() - badgeSize / 2 + 1, badgeSize, badgeSize);
    painter->setPen(Qt::NoPen);
    QColor badgeFill = accent;
    badgeFill.setAlphaF(0.16);
    painter->setBrush(badgeFill);
    painter->drawEllipse(badge);
    painter->setFont(MaterialIcons::font(22));
    painter->setPen(settled ? QColor(creditPaidGreen) : AppTheme::color(AppTheme::lightGold));
    painter->drawText(badge, Qt::AlignCenter, settled ? QStringLiteral("check") : QStringLiteral("person"));

    const bool open = index.data(CreditRowsModel::ExpandedRole).toBool();
    const QRect arrow(rect.right() - sidePadding - arrowSize + 1, rect.center().y() - arrowSize / 2, arrowSize, arrowSize);
    painter->setFont(MaterialIcons::font(arrowSize));
    painter->setPen(AppTheme::color(AppTheme::mutedText));
    painter->drawText(arrow, Qt::AlignCenter, open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));

    const QRect figures(arrow.left() - 12 - figuresWidth, rect.top() + 14, figuresWidth, rect.height() - 28);
    const QFont balanceFont = AppTheme::font(15, 800);
    painter->setFont(balanceFont);
    painter->setPen(accent);
    painter->drawText(figures, Qt::AlignRight | Qt::AlignTop,
                      QFontMetrics(balanceFont).elidedText(index.data(CreditRowsModel::BalanceTextRole).toString(),
                                                           Qt::ElideLeft, figures.width()));
    const QFont originalFont = AppTheme::font(12, 500);
    painter->setFont(originalFont);
    painter->setPen(AppTheme::color(AppTheme::mutedText));
    painter->drawText(figures, Qt::AlignRight | Qt::AlignBottom,
                      QFontMetrics(originalFont).elidedText(index.data(CreditRowsModel::OriginalTextRole).toString(),
                                                            Qt::ElideLeft, figures.width()));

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
                      QFontMetrics(subtitleFont).elidedText(index.data(CreditRowsModel::SubtitleRole).toString(),
                                                            Qt::ElideRight, texts.width()));
    painter->restore();
}

} // namespace ledgora
