#pragma once

#include "features/dashboard/blocks/DashboardFormat.h"
#include "AppExport.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace ledgora {

class AppNavigator;
class AppStore;
class DashboardSection;

// Work the dashboard hands to dialogs and flows that live with their own sections.
enum class DashboardAction {
    addProduct,     // the add-product flow
    showLowStock,   // Inventory, listing only the products at or below their reorder level
    addCustomer,    // the person dialog for a customer
    editBusiness,   // the business information dialog
    branches,       // the branches dialog
    autoLock,       // the lock period dialog
    changePassword, // the owner password dialog
    deleteBusiness, // the delete-business confirmation
    salesNeedingAttention, // the till's sales the backend refused, with its reasons
    receiptPrinter, // the till's receipt printer and cash drawer
};

// What a dashboard section may ask of the dashboard it sits in. The dashboard screen implements
// it; a section receives it in its constructor and keeps it for its whole life.
class LEDGORA_APP_EXPORT DashboardContext
{
public:
    virtual ~DashboardContext() = default;

    virtual AppStore &store() const = 0;
    // The window's screen history, for full pages opened above the dashboard (the checkout).
    virtual AppNavigator &navigator() const = 0;
    // The dashboard page itself: the parent for dialogs and for the message bar.
    virtual QWidget *page() = 0;
    // False once the dashboard has left the screen history. A flow that awaited the backend
    // touches its own state (messages, navigation) only while this is true.
    virtual bool isShown() const = 0;

    // The sections of the signed-in user's role, in sidebar order, and the role's home section.
    virtual QStringList allowedSections() const = 0;
    virtual QString homeSection() const = 0;
    virtual QString currentSection() const = 0;
    // Moves to a section the way the sidebar does: the section left clears its input first.
    virtual void goToSection(const QString &name) = 0;
    // Makes a section current without the leaving steps (the overview's product tiles go to the
    // till this way so that the cart keeps what they just added).
    virtual void showSectionDirectly(const QString &name) = 0;
    // The section of that name, made on first use.
    virtual DashboardSection *section(const QString &name) = 0;

    // A message in the window's message bar, after any waiting ones.
    virtual void showMessage(const QString &text) = 0;
    // The same with a button in the message ("Print receipt") that runs `action`. A context
    // without a message bar of its own shows the text alone.
    virtual void showMessageWithAction(const QString &text, const QString &actionText, std::function<void()> action)
    {
        Q_UNUSED(actionText);
        Q_UNUSED(action);
        showMessage(text);
    }
    // Runs a dialog or flow of another part of the dashboard.
    virtual void runAction(DashboardAction action) = 0;
    virtual bool hasAction(DashboardAction action) const = 0;
    // The sign-out confirmation, then the sign-out itself; the application root then returns to
    // sign-in.
    virtual void signOut() = 0;

    // The store's currency symbol in front of the value (see DashboardFormat::money).
    QString money(double value) const;
    // True while the backend can be reached. Without a connection it shows offlineMessage and
    // answers false: what needs the backend (staff, settings, returns, stock receipts, the
    // assistant) says so at once instead of failing late.
    bool requireConnection();
    static inline const QString offlineMessage = QStringLiteral("You are offline. This needs a connection.");
    static double number(const QString &text) { return DashboardFormat::number(text); }
    static int integer(const QString &text) { return DashboardFormat::integer(text); }
    static QString date(const QDateTime &t) { return DashboardFormat::date(t); }
    static QString time(const QDateTime &t) { return DashboardFormat::time(t); }
    static QString dateTime(const QDateTime &t) { return DashboardFormat::dateTime(t); }
};

} // namespace ledgora
