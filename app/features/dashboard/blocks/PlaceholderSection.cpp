#include "features/dashboard/presentation/sections/PlaceholderSection.h"

#include "core/widgets/EmptyMessage.h"
#include "features/dashboard/presentation/DashboardBlocks.h"
#include "features/dashboard/presentation/DashboardSections.h"

#include <QVBoxLayout>

namespace ledgora {

PlaceholderSection::PlaceholderSection(DashboardContext &context,
                                       const QString &name,
                                       QWidget *parent)
    : DashboardSection(context, name, parent)
{
    auto *message = new EmptyMessage(DashboardSections::icon(name),
                                     QStringLiteral("This section is not available yet."));
    message->setObjectName(QStringLiteral("placeholderMessage"));
    m_frame = moduleFrame(context, listCard(QList<QWidget *>{message}),
                          DashboardSections::frameTitle(name));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);
}

void PlaceholderSection::refresh()
{
    m_frame->refresh();
}

} // namespace ledgora
