#pragma once

#include "AppExport.h"
#include "core/models/UserRole.h"

#include <QList>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace ledgora {

class AppStore;
class DashboardContext;
class DashboardSection;
struct SaleTransaction;
enum class DashboardAction;

// One section of the dashboard as its area describes it.
struct SectionEntry
{
    QString name;       // also the sidebar label ("Sales", "AI Assistant", ...)
    QString icon;       // the icon glyph in the sidebar and on the placeholder
    QString frameTitle; // the title of the section's frame; empty: the name
    int order = 0;      // the position in the sidebar, smallest first
    QList<UserRole> roles; // the roles that work in the section
    // Makes the section; it is made the first time the user opens it.
    std::function<DashboardSection *(DashboardContext &)> make;
};

// The sections the dashboard offers. Every area registers its own section from its own folder
// (features/<area>), so a new area plugs in without changes to the dashboard's code:
//
//     namespace {
//     SectionEntry describeInventory()
//     {
//         return {DashboardSections::inventory, QStringLiteral("inventory_2"), QString(), 50,
//                 {UserRole::owner, UserRole::manager, UserRole::stockManager},
//                 [](DashboardContext &context) { return new InventorySection(context); }};
//     }
//     [[maybe_unused]] const bool registered = SectionRegistry::add(&describeInventory);
//     } // namespace
//
// The description is read when the dashboard first asks, not while the library loads.
class LEDGORA_APP_EXPORT SectionRegistry
{
public:
    using Describe = SectionEntry (*)();

    // Adds a section; returns true so that a file-scope constant can register it.
    static bool add(Describe describe);
    // Every registered section, in sidebar order.
    static const QList<SectionEntry> &entries();
    // The section of that name, or null.
    static const SectionEntry *find(const QString &name);

    // A dialog or flow that an area offers to the rest of the dashboard (the overview's "Add
    // product" runs the inventory's add flow), registered beside the area's section:
    //     [[maybe_unused]] const bool flowRegistered =
    //         SectionRegistry::addAction(DashboardAction::addProduct, &addProductFlow);
    // The dashboard runs it when asked for that action and has no handler of its own for it.
    using Action = void (*)(DashboardContext &);
    static bool addAction(DashboardAction action, Action run);
    // The registered flow of an action, or null.
    static Action action(DashboardAction action);

    // A sale's receipt dialog, as the receipts area opens it on `parent` (registered from its
    // folder, as an action is): the till and History offer "Print receipt" without knowing
    // that area. openReceipt answers null when none is registered.
    using OpenReceipt = QDialog *(*)(const AppStore &store, const SaleTransaction &sale, QWidget *parent);
    static bool setReceiptOpener(OpenReceipt open);
    static QDialog *openReceipt(const AppStore &store, const SaleTransaction &sale, QWidget *parent);

    // A strip another area lays above the till's scan field (the shifts area's), registered from
    // its folder as the receipt opener is; the till calls its refresh() slot when the store
    // changed. makeTillStrip answers null when none is registered.
    using MakeTillStrip = QWidget *(*)(DashboardContext &context, QWidget *parent);
    static bool setTillStripMaker(MakeTillStrip make);
    static QWidget *makeTillStrip(DashboardContext &context, QWidget *parent);

    // The receipt printer and its cash drawer at the till, as the receipts area drives them
    // (registered from its folder as the receipt opener is). Each member may be null.
    struct TillPrinter
    {
        // After a sale the till recorded: prints its receipt when the till prints by itself and
        // kicks the drawer for cash. Never waits for the printer; failures come as messages.
        void (*saleCompleted)(DashboardContext &context, const SaleTransaction &sale) = nullptr;
        // After a return that paid cash back: kicks the drawer.
        void (*cashRefunded)(DashboardContext &context) = nullptr;
        // A drawer is set up on this till.
        bool (*hasDrawer)() = nullptr;
        // False when the sale message need not offer the receipt: the till has no printer, or it
        // prints every receipt by itself (a short message then, so that a printer's failure
        // follows it quickly; "Recent sales" still has every receipt).
        bool (*offersReceipt)() = nullptr;
        // "Open drawer" (owner and managers; the kick is audited).
        void (*openDrawer)(DashboardContext &context) = nullptr;
    };
    static bool setTillPrinter(const TillPrinter &printer);
    static const TillPrinter &tillPrinter();
};

} // namespace ledgora
