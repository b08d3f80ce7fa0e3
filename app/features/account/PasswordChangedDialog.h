#pragma once

#include "AppExport.h"

#include <QDialog>

namespace ledgora {

// Says that a recovered password was saved: "Password changed", one button "Back to sign in".
// A press outside does not close it.
class LEDGORA_APP_EXPORT PasswordChangedDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PasswordChangedDialog(QWidget *parent = nullptr);

    // Shows the dialog and waits until it is closed.
    static void showAndWait(QWidget *parent);
};

} // namespace ledgora
