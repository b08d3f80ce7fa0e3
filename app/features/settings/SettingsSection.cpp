/*
 * Builds the owner's settings page as a card of clickable rows and keeps three of their subtitles
 * in step with the store. The constructor creates the rows and then calls refresh(), which writes
 * the subtitles for branches, screen lock and the shift rule. The shift rule is switched here, by
 * a coroutine whose result comes back to the widget; the other rows hand the click to a settings
 * flow or to the DashboardContext. A static initializer at the end registers the section for the
 * owner role.
 */
#include "features/settings/SettingsSection.h"

#include "core/models/ErrorTranslation.h"
#include "core/store/AppStore.h"
#include "features/dashboard/blocks/ActionRow.h"
#include "features/dashboard/blocks/DashboardBlocks.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/SectionRegistry.h"
#include "features/settings/SettingsFlows.h"
#include "ui/theme/AppTheme.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QPointer>
#include <QVBoxLayout>

#include <functional>

#include <QCoroTask>

namespace ledgora {

SettingsSection::SettingsSection(DashboardContext &context, QWidget *parent)
    : DashboardSection(context, DashboardSections::settings, parent)
{
    ActionRow::Look look;
    look.iconColor = QColor(AppTheme::lightGold);
    look.titleColor = QColor(AppTheme::onSurface);
    // Copied from the normal look with both colours then replaced, so any other setting added to
    // look above this line reaches the delete row too.
    ActionRow::Look danger = look;
    danger.iconColor = QColor(AppTheme::error);
    danger.titleColor = QColor(AppTheme::error);

    // The key becomes part of the object name ("signOut" gives "settings_signOut"). The section is
    // the receiver of the connection, so the tap cannot run after the section is destroyed.
    auto row = [&](const QString &key,
                   const QString &icon,
                   const QString &title,
                   const QString &subtitle,
                   const ActionRow::Look &rowLook,
                   std::function<void()> tap) {
        auto *button = new ActionRow(icon, title, subtitle, rowLook);
        button->setObjectName(QStringLiteral("settings_") + key);
        connect(button, &ActionRow::clicked, this, std::move(tap));
        return button;
    };

    QList<QWidget *> rows;
    // The taps write this->context() because the bare name is the constructor's parameter here.
    rows << row(QStringLiteral("editBusiness"),
                QStringLiteral("storefront"),
                QStringLiteral("Edit business information"),
                QStringLiteral("Business name, type, address and currency"),
                look,
                [this] { editBusinessDialog(this->context()); });
    // Kept in a member because the subtitle is live: it starts empty and refresh() fills it in.
    m_branches = row(QStringLiteral("branches"),
                     QStringLiteral("account_tree"),
                     QStringLiteral("Branches"),
                     QString(),
                     look,
                     [this] { branchesDialog(this->context()); });
    rows << m_branches;
    // The task returned by the flow is dropped on purpose: a QCoro task starts at once and runs on
    // without being held.
    m_autoLock = row(QStringLiteral("autoLock"),
                     QStringLiteral("lock_clock"),
                     QStringLiteral("Automatic screen lock"),
                     QString(),
                     look,
                     [this] { autoLockDialog(this->context()); });
    rows << m_autoLock;
    m_shiftRule = row(QStringLiteral("shiftRule"),
                      QStringLiteral("point_of_sale"),
                      QStringLiteral("Shifts at the till"),
                      QString(),
                      look,
                      [this] { toggleShiftRule(); });
    rows << m_shiftRule;
    rows << row(QStringLiteral("receiptPrinter"),
                QStringLiteral("print"),
                QStringLiteral("Receipt printer"),
                QStringLiteral("This till's printer, paper and cash drawer"),
                look,
                [this] { this->context().runAction(DashboardAction::receiptPrinter); });
    rows << row(QStringLiteral("changePassword"),
                QStringLiteral("password"),
                QStringLiteral("Change owner password"),
                QStringLiteral("Owner only"),
                look,
                [this] { changePasswordDialog(this->context()); });
    rows << row(QStringLiteral("signOut"),
                QStringLiteral("logout"),
                QStringLiteral("Sign out"),
                QString(),
                look,
                [this] { this->context().signOut(); });
    rows << row(QStringLiteral("deleteBusiness"),
                QStringLiteral("delete"),
                QStringLiteral("Delete business"),
                QStringLiteral("Owner only"),
                danger,
                [this] { deleteBusinessConfirm(this->context()); });

    m_frame = moduleFrame(context, listCard(rows), QStringLiteral("Settings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);
    // Must follow addWidget(), which makes the frame a descendant of this section; findChildren()
    // would not find its controls before that.
    nameControlsForAssistiveTechnology();
    refresh();
}

void SettingsSection::nameControlsForAssistiveTechnology()
{
    // The frame's icon-only buttons (the header's back arrow) carry their tooltip as their name,
    // and the scrolling list is named after the section.
    for (QAbstractButton *button : findChildren<QAbstractButton *>()) {
        // A name that is already set wins, and a button with text is left alone.
        if (button->accessibleName().isEmpty() && button->text().isEmpty() && !button->toolTip().isEmpty())
            button->setAccessibleName(button->toolTip());
    }
    for (QAbstractScrollArea *area : findChildren<QAbstractScrollArea *>()) {
        if (area->accessibleName().isEmpty())
            area->setAccessibleName(QStringLiteral("Settings"));
    }
}

void SettingsSection::refresh()
{
    // Needs the frame and the three kept rows, so the constructor calls this last.
    m_frame->refresh();
    const AppStore &store = context().store();
    m_branches->setSubtitle(branchCountText(int(store.business().branches.size())));
    m_autoLock->setSubtitle(autoLockText(store.business().auto_lock_minutes));
    m_shiftRule->setSubtitle(shiftRuleText(store.shifts().shiftRequired()));
}

QString SettingsSection::shiftRuleText(bool required)
{
    return required ? QStringLiteral("Cashiers open a shift with a counted float before their first cash sale")
                    : QStringLiteral("Cashiers may take cash without opening a shift");
}

void SettingsSection::toggleShiftRule()
{
    // A click during a running save is ignored, so two opposite writes cannot overlap.
    if (m_savingShiftRule)
        return;
    m_savingShiftRule = true;
    // The target is fixed at the click: with shifts required now, wanted is false, and a
    // successful save reports that cashiers may take cash without opening a shift.
    const bool wanted = !context().store().shifts().shiftRequired();
    const QPointer<SettingsSection> self(this);
    // The coroutine lambda captures nothing and takes its inputs as parameters. Parameters live in
    // the coroutine frame, while captures would be gone with the temporary lambda at the first
    // suspension.
    QCoro::connect(
        [](AppStore &store, bool required) -> QCoro::Task<QString> {
            // Errors become text in here, so the continuation receives a single string: empty
            // after success, otherwise the message to show.
            try {
                co_await store.shifts().setShiftRequired(required);
                co_return QString();
            } catch (const std::exception &error) {
                co_return userFriendlyError(error);
            }
        }(context().store(), wanted),
        this, [self, wanted](const QString &failure) {
            if (!self)
                return;
            // Cleared before the isShown() check; returning there with the flag still set would
            // block every later click on the row.
            self->m_savingShiftRule = false;
            if (!self->context().isShown())
                return;
            self->context().showMessage(failure.isEmpty() ? shiftRuleText(wanted) + QLatin1Char('.') : failure);
            // Reads the rule back from the store, so after a failure too the subtitle shows what
            // the store holds and not what was wanted.
            self->refresh();
        });
}

QString SettingsSection::branchCountText(int count)
{
    return QString::number(count) + QStringLiteral(" branch")
           + (count == 1 ? QString() : QStringLiteral("es"));
}

QString SettingsSection::autoLockText(int minutes)
{
    return QStringLiteral("Lock after ") + QString::number(minutes)
           + QStringLiteral(" minutes without activity");
}

} // namespace ledgora

namespace ledgora {

namespace {

SectionEntry describeSettingsSection()
{
    // The factory passes no parent, so the new section has to be given one by its caller.
    return {DashboardSections::settings,
            QStringLiteral("settings"),
            QString(),
            130,
            {UserRole::owner},
            [](DashboardContext &context) -> DashboardSection * { return new SettingsSection(context); }};
}

// The variable exists for its initializer, which registers the section during static
// initialization, before any code asks for it by hand. It hands over the function's address, not a
// finished entry.
[[maybe_unused]] const bool registered = SectionRegistry::add(&describeSettingsSection);

} // namespace

} // namespace ledgora
