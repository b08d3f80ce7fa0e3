#include "features/dashboard/blocks/SaleRowsView.h"

#include "features/dashboard/blocks/SaleRowsModel.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QHeaderView>
#include <QPainter>

namespace ledgora {

namespace {

constexpr int sidePadding = 18;
constexpr int figuresWidth = 150;
constexpr int arrowSize = 22;

} // namespace

// --- SaleRowDelegate ---

QSize SaleRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // Heights are fixed per kind of row, so the view never measures text for 50,000 rows.
    const bool line = index.parent().isValid();
    return QSize(200, line ? lineRowHeight : saleRowHeight);
}

void SaleRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect rect = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);

    if (index.parent().isValid()) {
        // An opened sale's line: compact, indented under the title.
        const QRect inner = rect.adjusted(sidePadding + 16, 0, -sidePadding - arrowSize - 8, 0);
        const QFont font = AppTheme::font(13, 500);
        painter->setFont(font);
        const QFontMetrics metrics(font);
        const QString amount = index.data(SaleRowsModel::AmountTextRole).toString();
        const int amountWidth = metrics.horizontalAdvance(amount);
        if (index.data(SaleRowsModel::ReturnRowRole).toBool()) {
            // A return: what came back, and at the right what it took off the sale.
            painter->setPen(AppTheme::color(AppTheme::mutedText));
            painter->drawText(inner.adjusted(0, 0, -amountWidth - 12, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                 inner.width() - amountWidth - 12));
            painter->setPen(AppTheme::color(AppTheme::error));
            painter->drawText(inner, Qt::AlignRight | Qt::AlignVCenter, amount);
            painter->restore();
            return;
        }
        if (index.data(SaleRowsModel::ReceiptRowRole).toBool()
            || index.data(SaleRowsModel::ReturnActionRowRole).toBool()) {
            // The receipt number or the offer to take items back, and at the right its action in
            // the accent colour.
            painter->setPen(AppTheme::color(AppTheme::mutedText));
            painter->drawText(inner.adjusted(0, 0, -amountWidth - 12, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              index.data(Qt::DisplayRole).toString());
            painter->setPen(AppTheme::color(AppTheme::lightGold));
            painter->drawText(inner, Qt::AlignRight | Qt::AlignVCenter, amount);
            painter->restore();
            return;
        }
        painter->setPen(AppTheme::color(AppTheme::brightText));
        painter->drawText(inner.adjusted(0, 0, -amountWidth - 12, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                             inner.width() - amountWidth - 12));
        painter->drawText(inner, Qt::AlignRight | Qt::AlignVCenter, amount);
        painter->restore();
        return;
    }

    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(rect, AppTheme::color(AppTheme::brightText, 0.03));
    if (index.row() > 0) {
        painter->setPen(QPen(AppTheme::color(AppTheme::hairline), 1));
        painter->drawLine(rect.topLeft() + QPoint(sidePadding, 0), rect.topRight() - QPoint(sidePadding, 0));
    }

    const bool open = index.data(SaleRowsModel::ExpandedRole).toBool();
    const QRect arrow(rect.right() - sidePadding - arrowSize + 1, rect.center().y() - arrowSize / 2, arrowSize, arrowSize);
    painter->setFont(MaterialIcons::font(arrowSize));
    painter->setPen(AppTheme::color(AppTheme::mutedText));
    painter->drawText(arrow, Qt::AlignCenter, open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));

    int textRight = arrow.left() - 12;
    const QVariant cost = index.data(SaleRowsModel::CostTextRole);
    if (cost.isValid()) {
        const QRect figures(textRight - figuresWidth, rect.top() + 12, figuresWidth, rect.height() - 24);
        painter->setFont(AppTheme::font(12, 500));
        painter->setPen(AppTheme::color(AppTheme::mutedText));
        painter->drawText(figures, Qt::AlignRight | Qt::AlignTop, cost.toString());
        painter->setFont(AppTheme::font(12, 700));
        painter->setPen(AppTheme::color(AppTheme::lightGold));
        painter->drawText(figures, Qt::AlignRight | Qt::AlignBottom, index.data(SaleRowsModel::ProfitTextRole).toString());
        textRight = figures.left() - 12;
    }

    const QRect texts(rect.left() + sidePadding, rect.top() + 11, textRight - rect.left() - sidePadding, rect.height() - 22);
    const QFont titleFont = AppTheme::font(15, 800);
    const QFont subtitleFont = AppTheme::font(12.5, 500);
    painter->setFont(titleFont);
    painter->setPen(AppTheme::color(AppTheme::onSurface));
    painter->drawText(texts, Qt::AlignLeft | Qt::AlignTop,
                      QFontMetrics(titleFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, texts.width()));
    painter->setFont(subtitleFont);
    painter->setPen(AppTheme::color(AppTheme::mutedText));
    painter->drawText(texts, Qt::AlignLeft | Qt::AlignBottom,
                      QFontMetrics(subtitleFont).elidedText(index.data(SaleRowsModel::SubtitleRole).toString(),
                                                            Qt::ElideRight, texts.width()));
    painter->restore();
}

// --- SaleRowsView ---

SaleRowsView::SaleRowsView(QSet<QString> &expanded, QWidget *parent)
    : QTreeView(parent)
    , m_expanded(expanded)
{
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    setUniformRowHeights(false);
    setExpandsOnDoubleClick(false);
    setAnimated(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTreeView { background: transparent; }"));
    setItemDelegate(new SaleRowDelegate(this));

    connect(this, &QTreeView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && !index.parent().isValid())
            toggleRow(index.row());
        else if (index.isValid() && index.data(SaleRowsModel::ReceiptRowRole).toBool())
            Q_EMIT receiptRequested(index.data(SaleRowsModel::SaleIdRole).toString());
        else if (index.isValid() && index.data(SaleRowsModel::ReturnActionRowRole).toBool())
            Q_EMIT returnRequested(index.data(SaleRowsModel::SaleIdRole).toString());
    });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &index) { remember(index, true); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &index) { remember(index, false); });
}

void SaleRowsView::setSaleModel(SaleRowsModel *model)
{
    m_model = model;
    setModel(model);
}

void SaleRowsView::restoreExpanded()
{
    if (!m_model)
        return;
    m_restoring = true;
    for (int row : m_model->rowsOf(m_expanded))
        expand(m_model->index(row, 0));
    m_restoring = false;
}

void SaleRowsView::toggleRow(int row)
{
    if (!m_model || row < 0 || row >= m_model->saleCount())
        return;
    // The set decides, not the tree: a sale without lines has nothing to unfold but its arrow
    // still turns.
    const QModelIndex index = m_model->index(row, 0);
    const QString id = m_model->saleAt(row).id;
    const bool open = !m_expanded.contains(id);
    if (open)
        m_expanded.insert(id);
    else
        m_expanded.remove(id);
    m_restoring = true;
    setExpanded(index, open);
    m_restoring = false;
    m_model->expansionChanged(row);
}

void SaleRowsView::remember(const QModelIndex &index, bool open)
{
    if (!m_model || m_restoring || index.parent().isValid())
        return;
    const QString id = m_model->saleAt(index.row()).id;
    if (open)
        m_expanded.insert(id);
    else
        m_expanded.remove(id);
    m_model->expansionChanged(index.row());
}

} // namespace ledgora
