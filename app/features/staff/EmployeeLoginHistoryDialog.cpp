/*
 * Lists an employee's recorded logins, built once in the constructor and not refreshed afterwards.
 * Each login becomes a row widget and, in parallel, a text entry in m_rows, so rows() can report
 * the content without searching the widgets. Without logins a single label takes the place of the
 * list.
 */
#include "features/staff/EmployeeLoginHistoryDialog.h"

#include "features/dashboard/DashboardContext.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ledgora {

namespace {

// The row is created without a parent and gets one when the caller adds it to a layout, which then
// also settles who deletes it. The date and the number double as accessible name and description,
// so a screen reader can announce the row as a unit.
QWidget *loginRow(const QString &when, const QString &number)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("loginHistoryRow"));
    row->setAccessibleName(when);
    row->setAccessibleDescription(number);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(4, 6, 4, 6);
    line->setSpacing(14);
    line->addWidget(new IconLabel(QStringLiteral("login"), QColor(AppTheme::lightGold), 20, row));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto *title = new QLabel(when, row);
    title->setFont(AppTheme::font(14, 600));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(AppTheme::onSurface).name()));
    auto *subtitle = new QLabel(number, row);
    subtitle->setFont(AppTheme::font(12));
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(AppTheme::mutedText).name()));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    return row;
}

// A plain frame one pixel high, coloured by its background rather than by a frame style. Like
// loginRow, it has no parent until it is added to a layout.
QFrame *divider()
{
    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(QColor(AppTheme::hairline).name()));
    return line;
}

} // namespace

EmployeeLoginHistoryDialog::EmployeeLoginHistoryDialog(const EmployeeRecord &employee, QWidget *parent)
    : StaffDialog(employee.full_name + QStringLiteral(" login history"), 460, QStringLiteral("Close"),
                  false, parent)
{
    setObjectName(QStringLiteral("employeeLoginHistoryDialog"));
    // Rows bring their own margins of 6 above and below, so extra spacing would pull the dividers
    // away from them.
    content()->setSpacing(0);
    mainButton()->setObjectName(QStringLiteral("closeButton"));
    // The reference is needed only while the constructor runs. The labels and m_rows hold their
    // own text.
    const QList<QDateTime> &logins = employee.login_history;
    if (logins.isEmpty()) {
        auto *empty = new QLabel(QStringLiteral("No recorded logins yet."));
        empty->setObjectName(QStringLiteral("noLoginsLabel"));
        empty->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(AppTheme::mutedText).name()));
        content()->addWidget(empty);
        // Returning here leaves m_rows empty, as rows() promises.
        return;
    }
    for (qsizetype i = 0; i < logins.size(); ++i) {
        const QString when = DashboardContext::dateTime(logins[i]);
        // Numbers count down from the total: with three logins, index 0 gives 3 - 0 = 3 and index
        // 2 gives 3 - 2 = 1. Nothing is sorted here, so "Login 1" is the oldest only if the list
        // arrives newest first.
        const QString number = QStringLiteral("Login ") + QString::number(logins.size() - i);
        // Dividers go between rows only, so three rows get two of them.
        if (i > 0)
            content()->addWidget(divider());
        content()->addWidget(loginRow(when, number));
        m_rows.append(when + QLatin1Char('|') + number);
    }
    // The list is as tall as its rows; spare height stays below it.
    content()->addStretch(1);
}

} // namespace ledgora
