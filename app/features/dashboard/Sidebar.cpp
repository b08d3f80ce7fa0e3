#include "features/dashboard/Sidebar.h"

#include "core/store/AppStore.h"
#include "features/dashboard/blocks/DashboardBlocks.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSections.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"
#include "ui/widgets/BrandMark.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ledgora {

namespace {
constexpr int entryIconSize = 20;
constexpr int entryPadH = 13;
constexpr int entryPadV = 9;
constexpr int entryGap = 12;
constexpr int entryRadius = 13;
} // namespace

// ---------------------------------------------------------------------------- entry

SidebarEntry::SidebarEntry(const QString &section, QWidget *parent)
    : QAbstractButton(parent)
    , m_section(section)
{
    setObjectName(QStringLiteral("navButton_") + DashboardSections::objectKey(section));
    setText(section);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(section);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(AppTheme::font(14, 600));
}

void SidebarEntry::setCurrent(bool current)
{
    if (m_current == current)
        return;
    m_current = current;
    setFont(AppTheme::font(14, current ? 800 : 600));
    update();
}

QSize SidebarEntry::sizeHint() const
{
    const int textHeight = std::max(fontMetrics().height(), entryIconSize);
    return {entryPadH * 2 + entryIconSize + entryGap + fontMetrics().horizontalAdvance(text()),
            entryPadV * 2 + textHeight};
}

QSize SidebarEntry::minimumSizeHint() const
{
    return {entryPadH * 2 + entryIconSize, sizeHint().height()};
}

void SidebarEntry::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    if (m_current) {
        QPainterPath path;
        path.addRoundedRect(area, entryRadius, entryRadius);
        painter.fillPath(path, AppTheme::color(AppTheme::gold, 0.16));
    } else if (underMouse() || isDown()) {
        QPainterPath path;
        path.addRoundedRect(area, entryRadius, entryRadius);
        painter.fillPath(path, AppTheme::color(AppTheme::onSurface, isDown() ? 0.08 : 0.04));
    }
    if (hasFocus()) {
        painter.setPen(QPen(AppTheme::color(AppTheme::gold, 0.6), 1));
        painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), entryRadius, entryRadius);
    }

    const QColor iconColor(m_current ? AppTheme::lightGold : AppTheme::mutedText);
    const QColor textColor(m_current ? AppTheme::brightText : AppTheme::mutedText);
    const int iconTop = (height() - entryIconSize) / 2;
    painter.drawPixmap(QRect(entryPadH, iconTop, entryIconSize, entryIconSize),
                       MaterialIcons::pixmap(DashboardSections::icon(m_section),
                                             iconColor,
                                             entryIconSize,
                                             devicePixelRatioF()));
    const int textLeft = entryPadH + entryIconSize + entryGap;
    const QRect textRect(textLeft, 0, width() - textLeft - entryPadH, height());
    painter.setPen(textColor);
    painter.setFont(font());
    painter.drawText(textRect,
                     Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

// ---------------------------------------------------------------------------- sidebar

Sidebar::Sidebar(DashboardContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_userName(new ElidedLabel(this))
    , m_roleAndBranch(new ElidedLabel(this))
    , m_signOut(new QPushButton(QStringLiteral("Sign out"), this))
{
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(fixedWidth);

    auto *column = new QVBoxLayout(this);
    // The right-hand pixel is the hairline.
    column->setContentsMargins(20, 24, 20 + 1, 16);
    column->setSpacing(0);

    column->addWidget(new BrandMark(46, true, this), 0, Qt::AlignLeft);
    column->addSpacing(20);

    auto *scroll = m_scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sidebarEntries"));
    scroll->setFocusPolicy(Qt::NoFocus); // the entries take the focus
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *entriesHost = new QWidget(scroll);
    m_entries = new QVBoxLayout(entriesHost);
    m_entries->setContentsMargins(0, 0, 0, 0);
    m_entries->setSpacing(4);
    m_entries->addStretch(1);
    scroll->setWidget(entriesHost);
    scroll->viewport()->setAutoFillBackground(false);
    entriesHost->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    // The divider: 16 high with a hairline through its middle.
    auto *divider = new QWidget(this);
    divider->setFixedHeight(16);
    auto *dividerLayout = new QVBoxLayout(divider);
    dividerLayout->setContentsMargins(0, 7, 0, 8);
    auto *line = new QFrame(divider);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(QColor(AppTheme::hairline).name()));
    dividerLayout->addWidget(line);
    column->addWidget(divider);

    m_userName->setObjectName(QStringLiteral("sidebarUserName"));
    m_userName->setFont(AppTheme::font(14, 800));
    m_userName->setStyleSheet(
        QStringLiteral("color: %1;").arg(QColor(AppTheme::onSurface).name()));
    column->addWidget(m_userName);
    column->addSpacing(3);

    m_roleAndBranch->setObjectName(QStringLiteral("sidebarRoleAndBranch"));
    m_roleAndBranch->setFont(AppTheme::font(12));
    m_roleAndBranch->setStyleSheet(
        QStringLiteral("color: %1;").arg(QColor(AppTheme::mutedText).name()));
    column->addWidget(m_roleAndBranch);
    column->addSpacing(8);

    m_signOut->setObjectName(QStringLiteral("signOutButton"));
    m_signOut->setIcon(materialIcon(QStringLiteral("logout"), QColor(AppTheme::brightText), 18));
    m_signOut->setIconSize({18, 18});
    m_signOut->setCursor(Qt::PointingHandCursor);
    AppTheme::setVariant(m_signOut, QStringLiteral("outlined"));
    m_signOut->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_signOut, &QPushButton::clicked, this, [this] { m_context.signOut(); });
    column->addWidget(m_signOut);

    refresh();
}

QStringList Sidebar::entries() const
{
    QStringList names;
    for (const SidebarEntry *button : m_buttons)
        names << button->section();
    return names;
}

void Sidebar::refresh()
{
    const QStringList sections = m_context.allowedSections();
    if (sections != entries()) {
        // Later, not now: a refresh may run inside one of these buttons' own click.
        for (SidebarEntry *old : std::as_const(m_buttons)) {
            m_entries->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
        m_buttons.clear();
        for (const QString &section : sections) {
            auto *button = new SidebarEntry(section);
            connect(button, &SidebarEntry::clicked, this, [this, section] {
                m_context.goToSection(section);
            });
            m_entries->insertWidget(m_buttons.size(), button);
            m_buttons << button;
        }
    }
    const QString current = m_context.currentSection();
    for (SidebarEntry *button : std::as_const(m_buttons)) {
        button->setCurrent(button->section() == current);
        // A short window scrolls the entries; the current one stays in view.
        if (button->isCurrent() && isVisible())
            m_scroll->ensureWidgetVisible(button, 0, 0);
    }

    const AppStore &store = m_context.store();
    const std::optional<SessionUser> &user = store.session().current_user;
    const UserRole role = user ? user->role : UserRole::cashier;
    m_userName->setFullText(user ? user->display_name : QString());
    m_roleAndBranch->setFullText(roleLabel(role) + QStringLiteral(" • ") + store.business().branchName());
}

void Sidebar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(AppTheme::sidebar));
    painter.fillRect(QRect(width() - 1, 0, 1, height()), QColor(AppTheme::hairline));
}

} // namespace ledgora
