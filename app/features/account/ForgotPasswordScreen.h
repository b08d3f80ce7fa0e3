#pragma once

#include "AppExport.h"
#include "ui/navigation/ScreenContext.h"

#include <QWidget>

namespace ledgora {

// Password recovery by an e-mailed code. Opened on top of the sign-in screen with the address
// typed there (trimmed) filled in; its back arrow returns there.
class LEDGORA_APP_EXPORT ForgotPasswordScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 620;

    ForgotPasswordScreen(const ScreenContext &context, const QString &email, QWidget *parent = nullptr);

    QString email() const { return m_email; }

private:
    QString m_email;
};

} // namespace ledgora
