#pragma once

#include "AppExport.h"
#include "ui/navigation/ScreenContext.h"

#include <QWidget>

namespace ledgora {

// Confirms a new owner's e-mail address with the code the backend e-mailed. Opened from sign-in
// when the address is not confirmed yet (no code has been sent then), and from business setup
// right after a code was sent.
class LEDGORA_APP_EXPORT VerifyEmailScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 620;

    // `email` comes trimmed from the opener.
    VerifyEmailScreen(const ScreenContext &context, const QString &email, bool codeJustSent,
                      QWidget *parent = nullptr);

    QString email() const { return m_email; }
    bool codeJustSent() const { return m_codeJustSent; }

private:
    QString m_email;
    bool m_codeJustSent;
};

} // namespace ledgora
