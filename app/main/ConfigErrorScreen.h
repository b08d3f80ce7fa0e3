#pragma once

#include <QWidget>

namespace ledgora {

// Shown instead of the sign-in screen when the backend settings are missing or malformed: it
// names the two settings and where to put them, never their values.
class ConfigErrorScreen : public QWidget
{
    Q_OBJECT
public:
    explicit ConfigErrorScreen(const QString &problem, QWidget *parent = nullptr);
};

} // namespace ledgora
