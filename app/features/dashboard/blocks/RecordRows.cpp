#include "features/dashboard/blocks/RecordRows.h"

#include "features/dashboard/blocks/DashboardBlocks.h"
#include "ui/theme/MaterialIcons.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace ledgora {

namespace {

constexpr int sidePadding = 18;
constexpr int leadingGap = 14;
constexpr int iconBox = 40;
// A child row's id: its parent's row + 1 (0 marks a top-level row).
constexpr quintptr topLevel = 0;

QRect menuRect(const QRect &row)
{
    return QRect(row.right() - sidePadding - RecordRowDelegate::menuWidth + 8, row.top(),
                 RecordRowDelegate::menuWidth, row.height());
}

} // namespace

// --- RecordRowsModel ---

RecordRowsModel::RecordRowsModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

void RecordRowsModel::setRows(int count, RowAt rowAt, ChildCount childCount, ChildAt childAt)
{
    beginResetModel();
    m_count = std::max(0, count);
    m_rowAt = std::move(rowAt);
    m_childCount = std::move(childCount);
    m_childAt = std::move(childAt);
    endResetModel();
}

RecordRow RecordRowsModel::row(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    if (index.internalId() == topLevel)
        return m_rowAt ? m_rowAt(index.row()) : RecordRow{};
    return m_childAt ? m_childAt(int(index.internalId() - 1), index.row()) : RecordRow{};
}

QModelIndex RecordRowsModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0 || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, 0, topLevel);
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

QModelIndex RecordRowsModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == topLevel)
        return {};
    return createIndex(int(child.internalId() - 1), 0, topLevel);
}

int RecordRowsModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_count;
    if (parent.internalId() != topLevel || !m_childCount)
        return 0;
    return m_childCount(parent.row());
}

int RecordRowsModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant RecordRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return row(index).title;
    case SubtitleRole:
        return row(index).subtitle;
    case TrailingRole:
        return row(index).trailing;
    case Qt::ToolTipRole: {
        const RecordRow shown = row(index);
        return shown.toolTip.isEmpty() ? QVariant() : QVariant(shown.toolTip);
    }
    case Qt::AccessibleTextRole: {
        const RecordRow shown = row(index);
        QString text = shown.title;
        if (!shown.subtitle.isEmpty())
            text += QStringLiteral(". ") + QString(shown.subtitle).replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (!shown.trailing.isEmpty())
            text += QStringLiteral(". ") + shown.trailing;
        return text;
    }
    default:
        return {};
    }
}

// --- RecordRowDelegate ---

RecordRowDelegate::RecordRowDelegate(Sizes sizes, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_sizes(sizes)
{
}

QSize RecordRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    return QSize(200, index.parent().isValid() ? m_sizes.childHeight : m_sizes.rowHeight);
}

void RecordRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const RecordRowsModel *>(index.model());
    if (!model)
        return;
    const RecordRow shown = model->row(index);
    const bool child = index.parent().isValid();
    const QRect rect = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);

    if (!child && (option.state & QStyle::State_MouseOver))
        painter->fillRect(rect, AppTheme::color(AppTheme::brightText, 0.03));
    if (!child && index.row() > 0) {
        painter->setPen(QPen(AppTheme::color(AppTheme::hairline), 1));
        painter->drawLine(rect.topLeft() + QPoint(sidePadding, 0), rect.topRight() - QPoint(sidePadding, 0));
    }

    int left = rect.left() + sidePadding + (child ? 24 : 0);
    if (shown.picture) {
        const int size = child ? m_sizes.childPicture : m_sizes.picture;
        paintProductImage(*painter, QRect(left, rect.center().y() - size / 2 + 1, size, size), shown.photo);
        left += size + leadingGap;
    } else if (!shown.icon.isEmpty()) {
        const int box = child ? 30 : iconBox;
        const QRect area(left, rect.center().y() - box / 2 + 1, box, box);
        if (shown.iconInCircle) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(AppTheme::color(AppTheme::gold, 0.16));
            painter->drawEllipse(area);
        }
        painter->setFont(MaterialIcons::font(child ? 18 : 22));
        painter->setPen(QColor(shown.iconColor));
        painter->drawText(area, Qt::AlignCenter, shown.icon);
        left += box + leadingGap;
    }

    int right = rect.right() - sidePadding;
    if (shown.menu) {
        const QRect menu = menuRect(rect);
        painter->setFont(MaterialIcons::font(22));
        painter->setPen(AppTheme::color(AppTheme::mutedText));
        painter->drawText(menu, Qt::AlignCenter, QStringLiteral("more_vert"));
        right = menu.left() - 8;
    } else if (!child && model->hasChildren(index)) {
        const QRect arrow(right - 22, rect.center().y() - 11, 22, 22);
        painter->setFont(MaterialIcons::font(22));
        painter->setPen(AppTheme::color(AppTheme::mutedText));
        const auto *view = qobject_cast<const QTreeView *>(option.widget);
        const bool open = view && view->isExpanded(index);
        painter->drawText(arrow, Qt::AlignCenter, open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
        right = arrow.left() - 12;
    }
    if (!shown.trailing.isEmpty()) {
        const QFont font = AppTheme::font(child ? 13 : 15, 800);
        painter->setFont(font);
        painter->setPen(QColor(shown.trailingColor));
        const int width = QFontMetrics(font).horizontalAdvance(shown.trailing);
        painter->drawText(QRect(right - width, rect.top(), width, rect.height()), Qt::AlignRight | Qt::AlignVCenter,
                          shown.trailing);
        right -= width + 14;
    }

    const QStringList lines = shown.subtitle.isEmpty() ? QStringList() : shown.subtitle.split(QLatin1Char('\n'));
    const QFont titleFont = AppTheme::font(child ? 13.5 : 15, child ? 700 : 800);
    const QFont subtitleFont = AppTheme::font(child ? 12 : 12.5, 500);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const int width = std::max(0, right - left);
    const int textHeight = titleMetrics.height() + int(lines.size()) * (subtitleMetrics.height() + 2);
    int y = rect.top() + (rect.height() - textHeight) / 2;
    painter->setFont(titleFont);
    painter->setPen(AppTheme::color(AppTheme::onSurface));
    painter->drawText(QRect(left, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(shown.title, Qt::ElideRight, width));
    y += titleMetrics.height() + 2;
    painter->setFont(subtitleFont);
    painter->setPen(AppTheme::color(AppTheme::mutedText));
    for (const QString &line : lines) {
        painter->drawText(QRect(left, y, width, subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          subtitleMetrics.elidedText(line, Qt::ElideRight, width));
        y += subtitleMetrics.height() + 2;
    }
    painter->restore();
}

// --- RecordRowsView ---

RecordRowsView::RecordRowsView(RecordRowDelegate::Sizes sizes, QWidget *parent)
    : QTreeView(parent)
    , m_model(new RecordRowsModel(this))
{
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    setUniformRowHeights(false);
    setExpandsOnDoubleClick(false);
    setAnimated(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTreeView { background: transparent; }"));
    setItemDelegate(new RecordRowDelegate(sizes, this));
    setModel(m_model);
}

void RecordRowsView::setRows(int count,
                             RecordRowsModel::RowAt rowAt,
                             RecordRowsModel::ChildCount childCount,
                             RecordRowsModel::ChildAt childAt,
                             RowId rowId)
{
    // Without children every row has the same height, which spares the view measuring each one.
    setUniformRowHeights(!childCount);
    m_model->setRows(count, std::move(rowAt), std::move(childCount), std::move(childAt));
    m_rowId = std::move(rowId);
    if (!m_rowId || m_open.isEmpty())
        return;
    QSet<QString> stillThere;
    for (int row = 0; row < count; ++row) {
        const QString id = m_rowId(row);
        if (m_open.contains(id)) {
            stillThere.insert(id);
            expand(m_model->index(row, 0));
        }
    }
    m_open = stillThere;
}

void RecordRowsView::toggleRow(int row)
{
    const QModelIndex index = m_model->index(row, 0);
    if (!index.isValid() || !m_model->hasChildren(index))
        return;
    const bool open = !isExpanded(index);
    setExpanded(index, open);
    if (m_rowId) {
        if (open)
            m_open.insert(m_rowId(row));
        else
            m_open.remove(m_rowId(row));
    }
}

bool RecordRowsView::isRowOpen(int row) const
{
    return isExpanded(m_model->index(row, 0));
}

void RecordRowsView::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() && !index.parent().isValid()) {
        const QRect rect = visualRect(index);
        if (m_model->row(index).menu && menuRect(rect).contains(event->position().toPoint())) {
            Q_EMIT menuRequested(index.row(), viewport()->mapToGlobal(event->position().toPoint()));
            event->accept();
            return;
        }
        if (m_model->hasChildren(index)) {
            toggleRow(index.row());
            event->accept();
            return;
        }
    }
    QTreeView::mouseReleaseEvent(event);
}

} // namespace ledgora
