#pragma once

#include "AppExport.h"
#include "ui/navigation/ScreenContext.h"

#include <QWidget>

namespace ledgora {

// Owner sign-up, first step: the owner's own details and password. Opened on top of the sign-in
// screen by "Create business account"; its back arrow returns there.
class LEDGORA_APP_EXPORT RegisterScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 700;

    explicit RegisterScreen(const ScreenContext &context, QWidget *parent = nullptr);
};

} // namespace ledgora
