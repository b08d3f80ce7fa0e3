#pragma once

#include "ui/widgets/FormDialog.h"

class QComboBox;

namespace ledgora {

// "Automatic screen lock": the idle minutes after which the dashboard signs out, 10, 15 or 30.
// Choosing only changes the dialog; Save gives the minutes chosen.
class LEDGORA_APP_EXPORT AutoLockDialog : public FormDialog
{
    Q_OBJECT
public:
    static constexpr int dialogWidth = 420;

    AutoLockDialog(int currentMinutes, QWidget *parent = nullptr);

    int minutes() const;
    QComboBox *minutesBox() const { return m_minutes; }

    void save() override;

private:
    QComboBox *m_minutes;
};

} // namespace ledgora
