/*
 * Draws one employee as a row with an avatar, name and details, and reports what the user wants
 * done with it. The row changes nothing itself: it emits tapped() for a click or key press and
 * menuChosen() for a menu entry, and leaves the action to whoever is connected. The manageable
 * flag, fixed at construction, switches on the pointer cursor, focus, highlight, options button
 * and input handling together. The removal entry is a custom widget, so it handles its own
 * painting, mouse and keyboard.
 */
#include "features/staff/EmployeeRow.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace ledgora {

namespace {

// The badge in a round avatar of light gold at low opacity.
class Avatar : public QWidget
{
public:
    explicit Avatar(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::color(AppTheme::gold, 0.16));
        painter.drawEllipse(rect());
        // The pixmap is made for the screen's pixel ratio, so it stays sharp on high-density
        // displays.
        const QPixmap glyph = MaterialIcons::pixmap(QStringLiteral("badge"), QColor(AppTheme::lightGold), 22,
                                                    devicePixelRatioF());
        // Centres the glyph: (40 - 22) / 2 = 9 on each side.
        painter.drawPixmap(QRect(9, 9, 22, 22), glyph);
    }
};

// The menu's "Remove employee" entry: the icon and text of a menu entry, in the error colour, with
// the entries' highlight under the pointer or focus. Its offsets follow the theme's menu entries.
class RemoveEntry : public QWidget
{
public:
    RemoveEntry(QAction *action, QWidget *parent)
        : QWidget(parent)
        , m_action(action)
    {
        setObjectName(QStringLiteral("removeEmployeeEntry"));
        setAccessibleName(action->text());
        // Makes Qt repaint the widget when the pointer enters or leaves. Without it the highlight
        // in paintEvent could appear late or linger.
        setAttribute(Qt::WA_Hover);
        // Needed for the keyboard: keyPressEvent is reached only when the entry can take focus.
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        const QColor red(AppTheme::error);
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(3, 8, 18, 8);
        line->setSpacing(19);
        line->addWidget(new IconLabel(QStringLiteral("person_remove"), red, 16, this));
        auto *text = new QLabel(action->text(), this);
        text->setStyleSheet(QStringLiteral("color: %1;").arg(red.name()));
        line->addWidget(text, 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // At rest nothing is painted, so the menu's own background shows through.
        if (!underMouse() && !hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::color(AppTheme::error, 0.14));
        painter.drawRoundedRect(rect(), 8, 8);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The entry acts on release, and only inside its bounds, so pressing and then dragging
        // away cancels the removal.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_action->trigger();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
            m_action->trigger();
            return;
        }
        // Other keys, such as the arrows and Escape, are passed on so that the menu can handle
        // them.
        QWidget::keyPressEvent(event);
    }

private:
    // The action that holds this widget as its default widget. It owns the widget, and so outlives
    // it.
    QAction *m_action;
};

} // namespace

EmployeeRow::EmployeeRow(const EmployeeRecord &employee, const QString &subtitle, bool manageable,
                         QWidget *parent)
    : QWidget(parent)
    , m_employee(employee)
    , m_manageable(manageable)
{
    setObjectName(QStringLiteral("employeeRow"));
    // Repaints the row on enter and leave, which keeps the highlight in paintEvent in step with
    // the pointer.
    setAttribute(Qt::WA_Hover);
    // Named by what the row shows first: the name, else (no profile) its details.
    setAccessibleName(!employee.full_name.trimmed().isEmpty() ? employee.full_name
                      : !employee.email.trimmed().isEmpty() ? employee.email
                                                            : subtitle);
    setAccessibleDescription(subtitle);
    if (manageable) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(16, 10, 10, 10);
    line->setSpacing(14);
    line->addWidget(new Avatar(this), 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title = new QLabel(employee.full_name, this);
    m_title->setObjectName(QStringLiteral("employeeName"));
    m_title->setFont(AppTheme::font(15, 700));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(AppTheme::onSurface).name()));
    m_subtitle = new QLabel(subtitle, this);
    m_subtitle->setObjectName(QStringLiteral("employeeDetails"));
    // Details are shown literally, so characters such as "<" in them are not taken as markup.
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    m_subtitle->setFont(AppTheme::font(12.5));
    m_subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(AppTheme::mutedText).name()));
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    line->addLayout(texts, 1);

    // In a row that isn't manageable m_menuButton is not created, and makeMenu() is not reached
    // from here.
    if (manageable) {
        m_menuButton = new QToolButton(this);
        m_menuButton->setObjectName(QStringLiteral("employeeOptionsButton"));
        m_menuButton->setToolTip(QStringLiteral("Employee options"));
        m_menuButton->setAccessibleName(QStringLiteral("Employee options"));
        m_menuButton->setIcon(materialIcon(QStringLiteral("more_vert"), QColor(AppTheme::mutedText), 22));
        m_menuButton->setIconSize({22, 22});
        m_menuButton->setCursor(Qt::PointingHandCursor);
        m_menuButton->setAutoRaise(true);
        connect(m_menuButton, &QToolButton::clicked, this, [this] {
            // A new menu is built for each click and deletes itself on closing. Without that
            // attribute, old menus would pile up as children of the row until the row goes.
            QMenu *menu = makeMenu();
            menu->setAttribute(Qt::WA_DeleteOnClose);
            // popup() returns at once, unlike exec(), and the choice arrives later through
            // menuChosen. The point (0, height) puts the menu's top left corner at the button's
            // bottom left.
            menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
        });
        line->addWidget(m_menuButton, 0, Qt::AlignVCenter);
    }
}

QString EmployeeRow::title() const
{
    return m_title->text();
}

QString EmployeeRow::subtitle() const
{
    return m_subtitle->text();
}

// The menu is a child of the row, but the caller decides when to show and delete it.
QMenu *EmployeeRow::makeMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("employeeMenu"));
    const QColor iconColor(AppTheme::lightGold);
    // iconColor may be captured by reference because add is used only inside this method. The
    // inner lambda runs later, so it copies entry instead.
    auto add = [this, menu, &iconColor](const QString &icon, const QString &text, EmployeeMenuEntry entry) {
        QAction *action = menu->addAction(materialIcon(icon, iconColor, 20), text);
        connect(action, &QAction::triggered, this, [this, entry] { Q_EMIT menuChosen(entry); });
    };
    add(QStringLiteral("edit"), QStringLiteral("Edit employee"), EmployeeMenuEntry::edit);
    add(QStringLiteral("alternate_email"), QStringLiteral("Change login email"), EmployeeMenuEntry::changeEmail);
    add(QStringLiteral("lock"), QStringLiteral("Send password reset"), EmployeeMenuEntry::passwordReset);
    add(QStringLiteral("history"), QStringLiteral("Login history"), EmployeeMenuEntry::loginHistory);
    menu->addSeparator();

    // The removal is drawn in the error colour: a row of its own, laid out like the entries above.
    auto *remove = new QWidgetAction(menu);
    remove->setText(QStringLiteral("Remove employee"));
    // The entry triggers this same action on click or key press, so the custom widget and the
    // action share one path to menuChosen.
    remove->setDefaultWidget(new RemoveEntry(remove, menu));
    // Triggering the action from its embedded widget doesn't close the menu by itself. Slots run
    // in the order they were connected, so the menu is closed before menuChosen is emitted and a
    // receiver may open a dialog. Deletion on close is deferred, so the action is still there for
    // the second slot.
    connect(remove, &QAction::triggered, menu, &QMenu::close);
    connect(remove, &QAction::triggered, this, [this] { Q_EMIT menuChosen(EmployeeMenuEntry::remove); });
    menu->addAction(remove);
    return menu;
}

void EmployeeRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the row cancels the tap. Clicks on the options button are taken by the
    // button and don't count as taps on the row.
    if (m_manageable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT tapped();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void EmployeeRow::keyPressEvent(QKeyEvent *event)
{
    // Gives keyboard users the same tap as the mouse. The keys reach the row itself when it has
    // the focus.
    if (m_manageable && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
                         || event->key() == Qt::Key_Space)) {
        Q_EMIT tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EmployeeRow::paintEvent(QPaintEvent *event)
{
    // Painted before the child widgets, so the highlight lies behind the avatar and the texts.
    if (m_manageable && (underMouse() || hasFocus())) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::color(AppTheme::onSurface, 0.04));
        // Inset by 6 at the sides and 2 above and below, so a row of 400 by 60 gets a highlight of
        // 388 by 56 and neighbouring rows' highlights don't touch.
        painter.drawRoundedRect(rect().adjusted(6, 2, -6, -2), 12, 12);
    }
    QWidget::paintEvent(event);
}

} // namespace ledgora
