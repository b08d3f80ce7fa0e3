#pragma once

#include "features/dashboard/DashboardSection.h"
#include "AppExport.h"

namespace ledgora {

class ActionRow;
class ModuleFrame;

// The owner's settings: business information, branches, the automatic lock, the owner password,
// sign-out and deleting the business, one row each.
class LEDGORA_APP_EXPORT SettingsSection : public DashboardSection
{
    Q_OBJECT
public:
    explicit SettingsSection(DashboardContext &context, QWidget *parent = nullptr);

    void refresh() override;

    // "3 branches", "1 branch", "0 branches".
    static QString branchCountText(int count);
    // "Lock after 10 minutes without activity".
    static QString autoLockText(int minutes);
    static QString shiftRuleText(bool required);
    // Turns the business's rule for cashiers' shifts on or off (waits for the backend).
    void toggleShiftRule();

private:
    void nameControlsForAssistiveTechnology();

    ModuleFrame *m_frame;
    ActionRow *m_branches;
    ActionRow *m_autoLock;
    ActionRow *m_shiftRule = nullptr;
    bool m_savingShiftRule = false;
};

} // namespace ledgora
