#include "features/dashboard/DashboardSection.h"

namespace ledgora {

DashboardSection::DashboardSection(DashboardContext &context, const QString &name, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_name(name)
{
    setObjectName(QStringLiteral("section_") + QString(name).remove(QLatin1Char(' ')));
}

bool DashboardSection::addToCart(const Product &)
{
    return false;
}

} // namespace ledgora
