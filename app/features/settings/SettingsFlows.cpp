#include "features/settings/SettingsFlows.h"

#include "core/backend/DebugLog.h"
#include "core/models/ErrorTranslation.h"
#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "features/settings/AutoLockDialog.h"
#include "features/settings/BranchesDialog.h"
#include "features/settings/BusinessInfoDialog.h"
#include "features/settings/ChangePasswordDialog.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/ConfirmDialog.h"

#include <QPointer>
#include <QPushButton>

namespace ledgora {

namespace {

// Runs a dialog made on the heap: the page below may be replaced while it is open, and the
// dialog (its child) then goes with it. True when it was accepted while the dashboard stayed.
template<typename Dialog>
bool runDialog(QPointer<Dialog> &dialog, DashboardContext &context)
{
    QPointer<QWidget> page(context.page());
    const int result = dialog->exec();
    return dialog && page && context.isShown() && result == QDialog::Accepted;
}

template<typename Dialog>
void dispose(QPointer<Dialog> &dialog)
{
    delete dialog.data();
}

} // namespace

void editBusinessDialog(DashboardContext &context)
{
    if (!context.requireConnection())
        return;
    AppStore &store = context.store();
    QPointer<BusinessInfoDialog> dialog = new BusinessInfoDialog(store, context.page());
    if (runDialog(dialog, context)) {
        // Not checked: empty texts are saved as empty.
        store.business().updateBusiness(dialog->businessAddress().trimmed(),
                                        dialog->businessName().trimmed(),
                                        dialog->businessType().trimmed(), dialog->currency(),
                                        dialog->ownerName().trimmed());
    }
    dispose(dialog);
}

void branchesDialog(DashboardContext &context)
{
    if (!context.requireConnection())
        return;
    QPointer<BranchesDialog> dialog = new BranchesDialog(context.store(), context.page());
    runDialog(dialog, context);
    dispose(dialog);
}

QCoro::Task<void> deleteBusinessConfirm(DashboardContext &context)
{
    if (!context.requireConnection())
        co_return;
    AppStore &store = context.store();
    QPointer<ConfirmDialog> dialog = new ConfirmDialog(
        QStringLiteral("Delete business?"),
        QStringLiteral("This permanently deletes this business workspace and its business data from "
                       "Supabase."),
        QStringLiteral("Cancel"), QStringLiteral("Delete"), context.page());
    // "Delete" is a plain button in the error colour, not the filled one; Enter and the first
    // focus go to "Cancel", so nothing is deleted by a key pressed out of habit.
    if (auto *yes = dialog->findChild<QPushButton *>(QStringLiteral("yesButton"))) {
        AppTheme::setVariant(yes, QStringLiteral("text"));
        yes->setDefault(false);
        yes->setAutoDefault(false);
        yes->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(AppTheme::error).name()));
    }
    if (auto *no = dialog->findChild<QPushButton *>(QStringLiteral("noButton"))) {
        no->setDefault(true);
        no->setFocus();
    }
    const bool yes = runDialog(dialog, context);
    dispose(dialog);
    if (!yes)
        co_return;
    try {
        co_await store.business().deleteCurrentBusiness();
    } catch (const std::exception &error) {
        // The business and the session stay; the owner is still on the dashboard.
        debugLog(QStringLiteral("delete business"), errorText(error));
    }
    // The session's end is followed by the application root, which shows sign-in.
}

QCoro::Task<void> autoLockDialog(DashboardContext &context)
{
    if (!context.requireConnection())
        co_return;
    AppStore &store = context.store();
    QPointer<AutoLockDialog> dialog =
        new AutoLockDialog(store.business().auto_lock_minutes, context.page());
    const bool save = runDialog(dialog, context);
    const int minutes = dialog ? dialog->minutes() : 0;
    dispose(dialog);
    if (!save)
        co_return;
    // Saved even when unchanged; a refusal leaves the period as it was, without a message.
    co_await store.business().updateAutoLockMinutes(minutes);
    store.session().registerActivity();
}

QCoro::Task<void> changePasswordDialog(DashboardContext &context)
{
    if (!context.requireConnection())
        co_return;
    AppStore &store = context.store();
    QPointer<QWidget> page(context.page());
    QPointer<ChangePasswordDialog> dialog = new ChangePasswordDialog(context.page());
    const bool change = runDialog(dialog, context);
    // The three fields go with the dialog in every case: a retry starts empty.
    const QString current = dialog ? dialog->currentPassword() : QString();
    const QString next = dialog ? dialog->newPassword() : QString();
    const QString confirmation = dialog ? dialog->confirmation() : QString();
    dispose(dialog);
    if (!change)
        co_return;
    if (!ChangePasswordDialog::newPasswordAccepted(next, confirmation)) {
        context.showMessage(QStringLiteral("New passwords must match and contain at least 6 characters."));
        co_return;
    }
    QString message = QStringLiteral("Password changed securely.");
    try {
        co_await store.session().changeOwnerPassword(current, next);
    } catch (const std::exception &error) {
        message = userFriendlyError(
            error,
            QStringLiteral("Password was not changed. Please check your current password and try again."));
    }
    if (page && context.isShown())
        context.showMessage(message);
}

} // namespace ledgora
