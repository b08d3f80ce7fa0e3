#pragma once

#include "AppExport.h"

#include <QAbstractButton>
#include <QWidget>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ledgora {

class DashboardContext;
class ElidedLabel;

// One row of the sidebar: the section's icon and name; the current section's row is tinted gold.
class LEDGORA_APP_EXPORT SidebarEntry : public QAbstractButton
{
    Q_OBJECT
public:
    SidebarEntry(const QString &section, QWidget *parent = nullptr);

    QString section() const { return m_section; }
    void setCurrent(bool current);
    bool isCurrent() const { return m_current; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_section;
    bool m_current = false;
};

// The dashboard's left column (`sidebar`): the brand, one entry per section of the role
// (`navButton_<Section>`, blanks dropped), the signed-in user with role and branch, and
// "Sign out" (`signOutButton`).
class LEDGORA_APP_EXPORT Sidebar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int fixedWidth = 240;

    explicit Sidebar(DashboardContext &context, QWidget *parent = nullptr);

    // Rebuilds the entries (only when the role's list changed), the current mark and the user.
    void refresh();
    QStringList entries() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DashboardContext &m_context;
    QScrollArea *m_scroll;
    QVBoxLayout *m_entries;
    QList<SidebarEntry *> m_buttons;
    ElidedLabel *m_userName;
    ElidedLabel *m_roleAndBranch;
    QPushButton *m_signOut;
};

} // namespace ledgora
