#include "features/dashboard/SectionRegistry.h"

#include "features/dashboard/DashboardContext.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace ledgora {

namespace {

std::vector<SectionRegistry::Describe> &descriptions()
{
    static std::vector<SectionRegistry::Describe> registered;
    return registered;
}

QHash<int, SectionRegistry::Action> &actions()
{
    static QHash<int, SectionRegistry::Action> registered;
    return registered;
}

SectionRegistry::OpenReceipt &receiptOpener()
{
    static SectionRegistry::OpenReceipt registered = nullptr;
    return registered;
}

} // namespace

bool SectionRegistry::add(Describe describe)
{
    descriptions().push_back(describe);
    return true;
}

const QList<SectionEntry> &SectionRegistry::entries()
{
    static const QList<SectionEntry> sorted = [] {
        QList<SectionEntry> all;
        for (Describe describe : descriptions())
            all.append(describe());
        std::stable_sort(all.begin(), all.end(), [](const SectionEntry &a, const SectionEntry &b) {
            return a.order < b.order;
        });
        return all;
    }();
    return sorted;
}

const SectionEntry *SectionRegistry::find(const QString &name)
{
    for (const SectionEntry &entry : entries()) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

bool SectionRegistry::addAction(DashboardAction action, Action run)
{
    actions().insert(int(action), run);
    return true;
}

SectionRegistry::Action SectionRegistry::action(DashboardAction action)
{
    return actions().value(int(action), nullptr);
}

namespace {
SectionRegistry::MakeTillStrip &tillStripMaker()
{
    static SectionRegistry::MakeTillStrip make = nullptr;
    return make;
}
} // namespace

bool SectionRegistry::setTillStripMaker(MakeTillStrip make)
{
    tillStripMaker() = make;
    return true;
}

QWidget *SectionRegistry::makeTillStrip(DashboardContext &context, QWidget *parent)
{
    MakeTillStrip make = tillStripMaker();
    return make ? make(context, parent) : nullptr;
}

namespace {
SectionRegistry::TillPrinter &registeredTillPrinter()
{
    static SectionRegistry::TillPrinter printer;
    return printer;
}
} // namespace

bool SectionRegistry::setTillPrinter(const TillPrinter &printer)
{
    registeredTillPrinter() = printer;
    return true;
}

const SectionRegistry::TillPrinter &SectionRegistry::tillPrinter()
{
    return registeredTillPrinter();
}

bool SectionRegistry::setReceiptOpener(OpenReceipt open)
{
    receiptOpener() = open;
    return true;
}

QDialog *SectionRegistry::openReceipt(const AppStore &store, const SaleTransaction &sale, QWidget *parent)
{
    OpenReceipt open = receiptOpener();
    return open ? open(store, sale, parent) : nullptr;
}

} // namespace ledgora
