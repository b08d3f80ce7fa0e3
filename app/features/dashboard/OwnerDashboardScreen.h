#pragma once

#include "features/dashboard/DashboardContext.h"
#include "AppExport.h"
#include "ui/navigation/ScreenContext.h"

#include <QHash>
#include <QSet>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QStackedWidget;

namespace ledgora {

class AppStore;
class DashboardSection;
class LiveRefresh;
class Sidebar;

// The one working screen, for every role: the sidebar of the role's sections (from 920 logical
// pixels of width), and one section at a time in the section stack (`sectionStack`) over a warm
// glow. It rebuilds from the store after every change while it is in the screen history; a
// section hidden at that moment is rebuilt when it is shown again.
class LEDGORA_APP_EXPORT OwnerDashboardScreen : public QWidget, public DashboardContext
{
    Q_OBJECT
public:
    // Below this width the sidebar and the overview's quick actions make room for the section.
    static constexpr int sidebarBreakpoint = 920;

    explicit OwnerDashboardScreen(const ScreenContext &context, QWidget *parent = nullptr);
    ~OwnerDashboardScreen() override;

    // --- DashboardContext ---
    AppStore &store() const override { return m_store; }
    AppNavigator &navigator() const override { return m_navigator; }
    QWidget *page() override { return this; }
    bool isShown() const override { return m_inHistory; }
    QStringList allowedSections() const override;
    QString homeSection() const override;
    QString currentSection() const override { return m_currentSection; }
    void goToSection(const QString &name) override;
    void showSectionDirectly(const QString &name) override;
    DashboardSection *section(const QString &name) override;
    void showMessage(const QString &text) override;
    void showMessageWithAction(const QString &text, const QString &actionText, std::function<void()> action) override;
    void runAction(DashboardAction action) override;
    bool hasAction(DashboardAction action) const override;
    void signOut() override;
    // The question asked at sign-out while the user's own sales wait on this till.
    static QString unsentSalesQuestion(int waiting);

    // The icon of a section in the sidebar.
    static QString sectionIcon(const QString &name);

    // Dialogs and flows of other parts of the dashboard register here when the screen is built.
    void registerAction(DashboardAction action, std::function<void()> run);

    bool sidebarShown() const { return m_wide; }
    // The background refresh that keeps this till in step with the others.
    LiveRefresh *liveRefresh() const { return m_liveRefresh; }
    Sidebar *sidebar() const { return m_sidebar; }
    // The section on screen.
    DashboardSection *currentSectionWidget() const;

public Q_SLOTS:
    // The store listener: rebuilds while the screen is in the history, does nothing afterwards.
    void refresh();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    DashboardSection *makeSection(const QString &name);
    // Makes `name` current in the stack and the sidebar, rebuilding it first when it is stale.
    void present(const QString &name);
    void applyWidth();
    void enteredAfterFrame(const QString &name);
    QCoro::Task<void> signOutConfirmed(bool forget);

    AppStore &m_store;
    AppNavigator &m_navigator;
    Sidebar *m_sidebar;
    QStackedWidget *m_stack;
    QHash<QString, DashboardSection *> m_sections;
    QSet<QString> m_stale;
    QHash<int, std::function<void()>> m_actions;
    QString m_currentSection;
    bool m_wide = true;
    bool m_inHistory = true;
    bool m_hadParent = false;
    bool m_firstShow = true;
    bool m_signingOut = false;
    LiveRefresh *m_liveRefresh = nullptr;
};

} // namespace ledgora
