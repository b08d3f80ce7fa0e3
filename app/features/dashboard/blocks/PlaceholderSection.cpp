#include "features/dashboard/blocks/PlaceholderSection.h"

#include "features/dashboard/blocks/DashboardBlocks.h"
#include "features/dashboard/DashboardSections.h"
#include "ui/widgets/EmptyMessage.h"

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
