#pragma once

#include "ui/widgets/FormDialog.h"

namespace ledgora {

class DashboardContext;
class TextField;

// "Open shift": the float counted into the drawer. "Open shift" opens it on this till.
class LEDGORA_APP_EXPORT OpenShiftDialog : public FormDialog
{
    Q_OBJECT
public:
    static const QString openedMessage; // "Shift opened."

    OpenShiftDialog(DashboardContext &context, QWidget *parent = nullptr);
    TextField *floatField() const { return m_float; }
    void save() override;

private:
    DashboardContext &m_context;
    TextField *m_float = nullptr;
};

} // namespace ledgora
