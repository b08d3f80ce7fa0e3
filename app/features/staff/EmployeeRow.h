#pragma once

#include "core/models/Records.h"
#include "AppExport.h"

#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

namespace ledgora {

// The entries of an employee row's menu, in menu order.
enum class EmployeeMenuEntry { edit, changeEmail, passwordReset, loginHistory, remove };

// One employee in the Employees list: a badge in a round avatar, the name, and under it the role,
// branch and e-mail, then the last login and the number of logins. With `manageable` (the owner)
// the row opens the edit dialog when tapped (or on Enter/Space) and has a menu button
// ("Employee options"); otherwise it only shows.
class LEDGORA_APP_EXPORT EmployeeRow : public QWidget
{
    Q_OBJECT
public:
    EmployeeRow(const EmployeeRecord &employee, const QString &subtitle, bool manageable,
                QWidget *parent = nullptr);

    const EmployeeRecord &employee() const { return m_employee; }
    QString title() const;
    QString subtitle() const;
    QToolButton *menuButton() const { return m_menuButton; } // null unless manageable
    // The menu the button opens, made anew each time.
    QMenu *makeMenu();

Q_SIGNALS:
    void tapped();
    void menuChosen(ledgora::EmployeeMenuEntry entry);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    EmployeeRecord m_employee;
    bool m_manageable;
    QLabel *m_title;
    QLabel *m_subtitle;
    QToolButton *m_menuButton = nullptr;
};

} // namespace ledgora
