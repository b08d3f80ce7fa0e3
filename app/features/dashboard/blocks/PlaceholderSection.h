#pragma once

#include "features/dashboard/DashboardSection.h"
#include "AppExport.h"

namespace ledgora {

class ModuleFrame;

// A section whose own page is not part of the program yet: its frame (header, back button,
// branch drop-down) around a card that says so, so the role's navigation is complete meanwhile.
class LEDGORA_APP_EXPORT PlaceholderSection : public DashboardSection
{
    Q_OBJECT
public:
    PlaceholderSection(DashboardContext &context, const QString &name, QWidget *parent = nullptr);

    void refresh() override;

private:
    ModuleFrame *m_frame;
};

} // namespace ledgora
