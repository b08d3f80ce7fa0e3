#pragma once

#include "AppExport.h"

#include <QCoroTask>

namespace ledgora {

class DashboardContext;

// What the owner's settings rows run. Each opens its dialog above the dashboard page and waits
// for it; a dialog closed by the idle lock (or a sign-out) is taken as cancelled, and nothing
// touches the dashboard once it has left the screen history.

// "Edit business information": saved at once (the backend write is queued).
LEDGORA_APP_EXPORT void editBusinessDialog(DashboardContext &context);
// "Branches": the list, and new branches added at once.
LEDGORA_APP_EXPORT void branchesDialog(DashboardContext &context);
// "Delete business?": on "Delete", the business and all of its data go, and the session ends
// (the application root returns to sign-in). A failed deletion leaves everything as it was.
LEDGORA_APP_EXPORT QCoro::Task<void> deleteBusinessConfirm(DashboardContext &context);
// "Automatic screen lock": the chosen minutes are stored for the business, and the idle period
// starts again.
LEDGORA_APP_EXPORT QCoro::Task<void> autoLockDialog(DashboardContext &context);
// "Change owner password": checked, proved with the current password, changed.
LEDGORA_APP_EXPORT QCoro::Task<void> changePasswordDialog(DashboardContext &context);

} // namespace ledgora
