#include "features/dashboard/blocks/DashboardBlocks.h"

#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace ledgora {

namespace {

QString colorCss(QRgb rgb)
{
    return QColor(rgb).name(QColor::HexRgb);
}

// photo_url holds a local path; a file URL is read as the path it names.
QString localPicturePath(const std::optional<QString> &photoUrl)
{
    if (!photoUrl || photoUrl->trimmed().isEmpty())
        return {};
    const QString value = photoUrl->trimmed();
    if (value.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(value).toLocalFile();
    return value;
}

} // namespace

// ---------------------------------------------------------------------------- panel decoration

PanelDecoration panelDecoration()
{
    return {AppTheme::color(AppTheme::surface, 0.94), QColor(AppTheme::hairline), 18, 1};
}

void paintPanel(QPainter &painter, const QRectF &rect, const PanelDecoration &decoration)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal half = decoration.borderWidth / 2;
    painter.setPen(QPen(decoration.border, decoration.borderWidth));
    painter.setBrush(decoration.fill);
    painter.drawRoundedRect(rect.adjusted(half, half, -half, -half),
                            decoration.radius,
                            decoration.radius);
    painter.restore();
}

DashboardPanel::DashboardPanel(QWidget *parent, qreal radius)
    : QWidget(parent)
    , m_radius(radius)
{
}

void DashboardPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    PanelDecoration decoration = panelDecoration();
    decoration.radius = m_radius;
    paintPanel(painter, rect(), decoration);
}

// ---------------------------------------------------------------------------- elided label

ElidedLabel::ElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_fullText = text;
    setToolTip(QString());
    updateElided();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

QSize ElidedLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_fullText), fontMetrics().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    updateElided();
}

void ElidedLabel::updateElided()
{
    QLabel::setText(fontMetrics().elidedText(m_fullText, Qt::ElideRight, std::max(0, width())));
}

// ---------------------------------------------------------------------------- header

DashboardHeader::DashboardHeader(DashboardContext &context, const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_title(title)
    , m_back(new QToolButton(this))
    , m_titleLabel(new QLabel(this))
    , m_subtitle(new ElidedLabel(this))
    , m_branches(new QComboBox(this))
{
    setObjectName(QStringLiteral("sectionHeader"));
    m_connection = new QLabel(this);
    m_connection->setObjectName(QStringLiteral("outboxStatus"));
    m_connection->setFont(AppTheme::font(13, 700));
    m_connection->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(AppTheme::mutedText)));
    m_attention = new QPushButton(this);
    m_attention->setObjectName(QStringLiteral("outboxAttentionButton"));
    m_attention->setCursor(Qt::PointingHandCursor);
    AppTheme::setVariant(m_attention, QStringLiteral("outlined"));
    m_attention->setIcon(materialIcon(QStringLiteral("error_outline"), QColor(AppTheme::error), 18));
    connect(m_attention, &QPushButton::clicked, this, [this] {
        m_context.runAction(DashboardAction::salesNeedingAttention);
    });
    connect(&m_context.store().local(), &LocalStore::statusChanged, this, &DashboardHeader::refreshOutbox);

    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setIcon(materialIcon(QStringLiteral("arrow_back"), QColor(AppTheme::brightText), 24));
    m_back->setIconSize({24, 24});
    m_back->setToolTip(QStringLiteral("Back"));
    m_back->setAccessibleName(QStringLiteral("Back"));
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setStyleSheet(QStringLiteral("QToolButton { padding: 8px; border-radius: 20px; }"));
    connect(m_back, &QToolButton::clicked, this, [this] {
        m_context.goToSection(m_context.homeSection());
    });

    m_titleLabel->setObjectName(QStringLiteral("headerTitle"));
    m_titleLabel->setFont(AppTheme::font(28, 800));
    m_titleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(AppTheme::onSurface)));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_subtitle->setObjectName(QStringLiteral("headerSubtitle"));
    m_subtitle->setFont(AppTheme::font(14));
    m_subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(AppTheme::mutedText)));

    m_branches->setObjectName(QStringLiteral("branchCombo"));
    m_branches->setCursor(Qt::PointingHandCursor);
    m_branches->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_branches->setMinimumWidth(180);
    connect(m_branches, &QComboBox::activated, this, [this](int index) {
        const QString id = m_branches->itemData(index).toString();
        // The store notifies at once and the dashboard rebuilds this header from inside this
        // handler; the drop-down is only refilled when the branches themselves changed.
        m_context.store().business().setActiveBranch(id);
    });

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    texts->addWidget(m_titleLabel);
    texts->addWidget(m_subtitle);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_back, 0, Qt::AlignVCenter);
    row->addSpacing(6);
    row->addLayout(texts, 1);
    row->addWidget(m_connection, 0, Qt::AlignVCenter);
    row->addSpacing(12);
    row->addWidget(m_attention, 0, Qt::AlignVCenter);
    row->addSpacing(12);
    row->addWidget(m_branches, 0, Qt::AlignVCenter);

    refresh();
}

QString DashboardHeader::connectionText(bool online, int waiting, bool uploading)
{
    const QString sales = waiting == 1 ? QStringLiteral("1 sale") : QStringLiteral("%1 sales").arg(waiting);
    if (!online)
        return QStringLiteral("Offline — %1 waiting").arg(sales);
    if (waiting > 0 && uploading)
        return QStringLiteral("Sending %1…").arg(sales);
    if (waiting > 0)
        return QStringLiteral("%1 waiting to be sent").arg(sales);
    return {};
}

QString DashboardHeader::attentionText(int count)
{
    if (count <= 0)
        return {};
    return count == 1 ? QStringLiteral("1 sale needs attention")
                      : QStringLiteral("%1 sales need attention").arg(count);
}

void DashboardHeader::refreshOutbox()
{
    const LocalStore &local = m_context.store().local();
    const QString connection =
        connectionText(local.online(), local.waitingCount() + local.othersWaitingCount(), local.uploading());
    m_connection->setText(connection);
    m_connection->setAccessibleName(connection);
    m_connection->setVisible(!connection.isEmpty());
    const QString attention = attentionText(local.attentionCount());
    m_attention->setText(attention);
    m_attention->setAccessibleName(attention);
    m_attention->setVisible(!attention.isEmpty());
}

void DashboardHeader::refresh()
{
    const AppStore &store = m_context.store();
    const bool atHome = m_title == m_context.homeSection();
    m_back->setVisible(!atHome);
    // The back button and its gap go together.
    if (auto *row = qobject_cast<QHBoxLayout *>(layout())) {
        if (QSpacerItem *gap = row->itemAt(1)->spacerItem()) {
            gap->changeSize(atHome ? 0 : 6, 0);
            row->invalidate();
        }
    }

    if (m_title == QLatin1String("Overview")) {
        const SessionStore &session = store.session();
        const QString name = session.current_user ? session.current_user->display_name
                                                  : session.owner_name;
        m_titleLabel->setText(QStringLiteral("Welcome, ") + name);
    } else {
        m_titleLabel->setText(m_title);
    }
    const BusinessStore &business = store.business();
    m_subtitle->setFullText(business.business_name + QStringLiteral(" • ") + business.branchName());
    refreshBranches();
    refreshOutbox();
}

void DashboardHeader::refreshBranches()
{
    const AppStore &store = m_context.store();
    const bool offered = store.session().isOwner() && store.business().branches.size() >= 2;
    m_branches->setVisible(offered);
    if (!offered)
        return;

    QStringList key;
    for (const BranchRecord &branch : store.business().branches)
        key << branch.id << branch.name;
    const QSignalBlocker blocker(m_branches);
    if (key != m_branchKey) {
        m_branchKey = key;
        m_branches->clear();
        for (const BranchRecord &branch : store.business().branches)
            m_branches->addItem(branch.name, branch.id);
    }
    m_branches->setCurrentIndex(m_branches->findData(store.business().currentBranchId()));
}

// ---------------------------------------------------------------------------- section frame

ModuleFrame::ModuleFrame(DashboardContext &context,
                         QWidget *content,
                         const QString &title,
                         QWidget *addButton,
                         QWidget *parent)
    : QWidget(parent)
    , m_header(new DashboardHeader(context, title, this))
    , m_content(content)
{
    setObjectName(QStringLiteral("moduleFrame"));
    auto *top = new QHBoxLayout;
    m_top = top;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(12);
    top->addWidget(m_header, 1);
    if (addButton)
        top->addWidget(addButton, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(0);
    column->addLayout(top);
    column->addSpacing(20);
    column->addWidget(content, 1);
}

void ModuleFrame::addHeaderButton(QWidget *button)
{
    // After the header (index 0), before the add button when there is one.
    m_top->insertWidget(1, button, 0, Qt::AlignVCenter);
}

ModuleFrame *moduleFrame(DashboardContext &context,
                         QWidget *content,
                         const QString &title,
                         QWidget *addButton)
{
    return new ModuleFrame(context, content, title, addButton);
}

// ---------------------------------------------------------------------------- list card

ListCard::ListCard(QAbstractScrollArea *view, QWidget *parent)
    : DashboardPanel(parent)
{
    setObjectName(QStringLiteral("listCard"));
    view->setFrameShape(QFrame::NoFrame);
    view->viewport()->setAutoFillBackground(false);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *layout = new QVBoxLayout(this);
    // Inside the 1-pixel border, so that rows never paint over the rounded corners' line.
    layout->setContentsMargins(1, 8, 1, 8);
    layout->addWidget(view);
}

ListCard::ListCard(const QList<QWidget *> &rows, QWidget *parent)
    : DashboardPanel(parent)
{
    setObjectName(QStringLiteral("listCard"));
    auto *scroll = new QScrollArea(this);
    // The rows take the focus; the list scrolls to the one that has it.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget(scroll);
    m_rows = new QVBoxLayout(inner);
    m_rows->setContentsMargins(0, 8, 0, 8);
    m_rows->setSpacing(0);
    m_rows->addStretch(1);
    scroll->setWidget(inner);
    // setWidget makes the inner widget opaque; the card's rounded corners must show through.
    inner->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(scroll);
    setRows(rows);
}

void ListCard::setRows(const QList<QWidget *> &rows)
{
    if (!m_rows)
        return;
    while (m_rows->count() > 1) {
        QLayoutItem *item = m_rows->takeAt(0);
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (int i = 0; i < rows.size(); ++i)
        m_rows->insertWidget(i, rows.at(i));
}

ListCard *listCard(QAbstractScrollArea *view)
{
    return new ListCard(view);
}

ListCard *listCard(const QList<QWidget *> &rows)
{
    return new ListCard(rows);
}

// ---------------------------------------------------------------------------- product picture

bool productImageFileExists(const std::optional<QString> &photoUrl)
{
    const QString path = localPicturePath(photoUrl);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

void paintProductImage(QPainter &painter, const QRect &rect, const std::optional<QString> &photoUrl)
{
    constexpr qreal radius = 8;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect), radius, radius);

    QPixmap picture;
    const QString path = localPicturePath(photoUrl);
    const QFileInfo info(path);
    if (!path.isEmpty() && info.isFile()) {
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QSize pixels = rect.size() * dpr;
        // Decoding a photo on every paint would stall long lists: the scaled picture is kept in
        // the pixmap cache under its path, size and modification time.
        const QString key = QStringLiteral("ledgora-product:%1:%2x%3:%4")
                                .arg(info.absoluteFilePath())
                                .arg(pixels.width())
                                .arg(pixels.height())
                                .arg(info.lastModified().toMSecsSinceEpoch());
        if (!QPixmapCache::find(key, &picture)) {
            QImageReader reader(path);
            reader.setAutoTransform(true);
            const QImage image = reader.read();
            if (!image.isNull()) {
                picture = QPixmap::fromImage(image.scaled(pixels,
                                                          Qt::KeepAspectRatioByExpanding,
                                                          Qt::SmoothTransformation));
                QPixmapCache::insert(key, picture);
            }
        }
        picture.setDevicePixelRatio(dpr);
    }

    if (!picture.isNull()) {
        painter.setClipPath(clip);
        // Cover the square, centred, as a cropped photo does.
        const QSizeF shown = picture.deviceIndependentSize();
        const QPointF origin(rect.x() + (rect.width() - shown.width()) / 2,
                             rect.y() + (rect.height() - shown.height()) / 2);
        painter.drawPixmap(origin, picture);
    } else {
        painter.fillPath(clip, QColor(AppTheme::pageBackground));
        const int icon = 18;
        const QRect box(rect.x() + (rect.width() - icon) / 2,
                        rect.y() + (rect.height() - icon) / 2,
                        icon,
                        icon);
        painter.drawPixmap(box,
                           MaterialIcons::pixmap(QStringLiteral("inventory_2"),
                                                 QColor(AppTheme::lightGold),
                                                 icon,
                                                 painter.device()
                                                     ? painter.device()->devicePixelRatioF()
                                                     : 1.0));
    }
    painter.restore();
}

ProductImage::ProductImage(const std::optional<QString> &photoUrl, int size, QWidget *parent)
    : QWidget(parent)
    , m_photoUrl(photoUrl)
{
    setObjectName(QStringLiteral("productImage"));
    setFixedSize(size, size);
}

void ProductImage::setPhotoUrl(const std::optional<QString> &photoUrl)
{
    m_photoUrl = photoUrl;
    update();
}

void ProductImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintProductImage(painter, rect(), m_photoUrl);
}

ProductImage *productImage(const Product &product, int size)
{
    return new ProductImage(product.photo_url, size);
}

} // namespace ledgora
