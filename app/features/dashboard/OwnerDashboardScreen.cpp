#include "features/dashboard/OwnerDashboardScreen.h"

#include "core/store/AppStore.h"
#include "features/dashboard/DashboardSection.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/LiveRefresh.h"
#include "features/dashboard/overview/OverviewSection.h"
#include "features/dashboard/SectionRegistry.h"
#include "features/dashboard/Sidebar.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/MessageBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QRadialGradient>
#include <QStackedWidget>
#include <QTimer>

namespace ledgora {

namespace {

// The area the sections are shown in, lit by a warm glow from the upper right.
class SectionArea : public QWidget
{
public:
    explicit SectionArea(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("sectionArea"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Centred on the right edge, 90 % of the way from the middle up to the top; the radius is
        // 1.2 times the shorter side.
        const QPointF centre(width(), height() / 2.0 - 0.9 * height() / 2.0);
        const qreal radius = 1.2 * std::min(width(), height());
        QRadialGradient glow(centre, std::max<qreal>(radius, 1));
        glow.setColorAt(0.0, QColor(AppTheme::sectionGlow));
        glow.setColorAt(1.0, QColor(AppTheme::pageBackground));
        painter.fillRect(rect(), glow);
    }
};

} // namespace

OwnerDashboardScreen::OwnerDashboardScreen(const ScreenContext &context, QWidget *parent)
    : QWidget(parent)
    , m_store(context.store)
    , m_navigator(context.navigator)
{
    setObjectName(QStringLiteral("ownerDashboardScreen"));
    // The page itself holds the keyboard focus when nothing inside it asks for it.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Dashboard"));
    m_hadParent = parent != nullptr;

    m_currentSection = allowedSections().value(0, DashboardSections::overview);

    m_sidebar = new Sidebar(*this, this);
    auto *area = new SectionArea(this);
    m_stack = new QStackedWidget(area);
    m_stack->setObjectName(QStringLiteral("sectionStack"));
    auto *areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->addWidget(m_stack);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_sidebar);
    row->addWidget(area, 1);

    connect(&m_store, &AppStore::changed, this, &OwnerDashboardScreen::refresh);
    m_liveRefresh = new LiveRefresh(m_store, this);
    present(m_currentSection);
}

OwnerDashboardScreen::~OwnerDashboardScreen() = default;

QStringList OwnerDashboardScreen::allowedSections() const
{
    // Nobody signed in counts as a cashier, the role with the fewest sections.
    const std::optional<SessionUser> &user = m_store.session().current_user;
    return DashboardSections::forRole(user ? user->role : UserRole::cashier);
}

QString OwnerDashboardScreen::homeSection() const
{
    return DashboardSections::home(allowedSections());
}

QString OwnerDashboardScreen::sectionIcon(const QString &name)
{
    return DashboardSections::icon(name);
}

DashboardSection *OwnerDashboardScreen::currentSectionWidget() const
{
    return m_sections.value(m_currentSection);
}

DashboardSection *OwnerDashboardScreen::section(const QString &name)
{
    if (DashboardSection *existing = m_sections.value(name))
        return existing;
    DashboardSection *made = makeSection(name);
    made->setWideLayout(m_wide);
    m_sections.insert(name, made);
    m_stack->addWidget(made);
    return made;
}

DashboardSection *OwnerDashboardScreen::makeSection(const QString &name)
{
    const SectionEntry *entry = SectionRegistry::find(name);
    if (entry && entry->make)
        return entry->make(*this);
    // Any name the dashboard does not know shows the overview.
    return new OverviewSection(*this);
}

void OwnerDashboardScreen::present(const QString &name)
{
    DashboardSection *shown = section(name);
    if (m_stale.remove(name))
        shown->refresh();
    m_stack->setCurrentWidget(shown);
    m_sidebar->refresh();
}

void OwnerDashboardScreen::goToSection(const QString &name)
{
    if (name == m_currentSection)
        return;
    if (DashboardSection *leaving = m_sections.value(m_currentSection))
        leaving->leave();
    m_currentSection = name;
    present(name);
    enteredAfterFrame(name);
}

void OwnerDashboardScreen::showSectionDirectly(const QString &name)
{
    m_currentSection = name;
    present(name);
}

void OwnerDashboardScreen::enteredAfterFrame(const QString &name)
{
    QPointer<OwnerDashboardScreen> self(this);
    QTimer::singleShot(0, this, [self, name] {
        if (!self || !self->isShown() || self->m_currentSection != name)
            return;
        if (DashboardSection *entered = self->m_sections.value(name))
            entered->entered();
    });
}

void OwnerDashboardScreen::refresh()
{
    if (!m_inHistory)
        return;
    m_sidebar->refresh();
    for (auto it = m_sections.cbegin(); it != m_sections.cend(); ++it) {
        if (it.key() == m_currentSection)
            it.value()->refresh();
        else
            m_stale.insert(it.key()); // rebuilt when shown again
    }
}

void OwnerDashboardScreen::showMessage(const QString &text)
{
    MessageBar::showMessage(this, text);
}

void OwnerDashboardScreen::showMessageWithAction(const QString &text, const QString &actionText,
                                                 std::function<void()> action)
{
    MessageBar::of(this)->post(text, actionText, std::move(action));
}

void OwnerDashboardScreen::registerAction(DashboardAction action, std::function<void()> run)
{
    m_actions.insert(int(action), std::move(run));
}

bool OwnerDashboardScreen::hasAction(DashboardAction action) const
{
    return m_actions.contains(int(action)) || SectionRegistry::action(action);
}

void OwnerDashboardScreen::runAction(DashboardAction action)
{
    if (const auto run = m_actions.value(int(action))) {
        run();
        return;
    }
    // The areas' own flows (the add-product flow, the person dialog, ...).
    if (const SectionRegistry::Action registered = SectionRegistry::action(action))
        registered(*this);
}

QString OwnerDashboardScreen::unsentSalesQuestion(int waiting)
{
    const QString sales = waiting == 1 ? QStringLiteral("1 sale is") : QStringLiteral("%1 sales are").arg(waiting);
    return sales + QStringLiteral(" not sent yet. Connect to the internet and wait for them to send, or "
                                  "sign out anyway and send them at your next sign-in.");
}

void OwnerDashboardScreen::signOut()
{
    if (m_signingOut)
        return;
    QPointer<OwnerDashboardScreen> self(this);
    // Sales still on this till stay there (they go up at this user's next sign-in), but the user
    // should know before leaving.
    const int waiting = m_store.local().waitingCount();
    // The till keeps the workspace for the next sign-in; the user may take it off this computer.
    ConfirmLook look;
    look.option = QStringLiteral("Also remove this business's data from this computer");
    bool forget = false;
    const bool yes = waiting > 0
        ? ConfirmDialog::ask(this,
                             QStringLiteral("Sales not sent yet"),
                             unsentSalesQuestion(waiting),
                             QStringLiteral("Stay signed in"),
                             QStringLiteral("Sign out anyway"), look, &forget)
        : ConfirmDialog::ask(this,
                             QStringLiteral("Sign out?"),
                             QStringLiteral("Do you want to sign out of Ledgora Business?"),
                             QStringLiteral("No"),
                             QStringLiteral("Yes"), look, &forget);
    // The screen may have been replaced while the question was open (the idle lock).
    if (!yes || !self || !self->m_inHistory || self->m_signingOut)
        return;
    signOutConfirmed(forget); // runs on by itself; it checks the screen after every wait
}

QCoro::Task<void> OwnerDashboardScreen::signOutConfirmed(bool forget)
{
    QPointer<OwnerDashboardScreen> self(this);
    m_signingOut = true;
    AppStore &store = m_store;
    try {
        if (forget)
            co_await store.session().signOutAndForget();
        else
            co_await store.session().signOut();
    } catch (const std::exception &) {
        // The store was left as it was and the user stays here; they can try again.
        if (self)
            self->m_signingOut = false;
        co_return;
    }
    if (!self)
        co_return;
    // The session announces the sign-out; the application root replaces every screen with
    // sign-in.
    self->m_signingOut = false;
}

bool OwnerDashboardScreen::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange) {
        // The navigator takes a screen out of the history by unparenting it before deleting it
        // later; from then on store changes and finished requests leave it alone.
        if (parentWidget())
            m_hadParent = true;
        else if (m_hadParent)
            m_inHistory = false;
    }
    return QWidget::event(event);
}

void OwnerDashboardScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(AppTheme::pageBackground));
}

void OwnerDashboardScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

void OwnerDashboardScreen::applyWidth()
{
    const bool wide = width() >= sidebarBreakpoint;
    m_sidebar->setVisible(wide);
    if (wide == m_wide)
        return;
    m_wide = wide;
    for (DashboardSection *each : std::as_const(m_sections))
        each->setWideLayout(wide);
}

void OwnerDashboardScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_firstShow)
        return;
    m_firstShow = false;
    applyWidth();
    setFocus();
    // The first section takes its focus after the first frame, as when the user opens it.
    enteredAfterFrame(m_currentSection);
}

} // namespace ledgora
