#pragma once

#include "core/models/Records.h"
#include "core/models/SalesCart.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace ledgora {

class BackendClient;

// The one place where the program keeps the signed-in business in memory, and the only code that
// talks to the backend. Screens read its fields and views and call its operations; after every
// change it emits changed(), and the screens rebuild.
//
// Operations come in two kinds:
//  - waiting operations (sign-in, loading, checkout, ...) run the backend calls first and change
//    the lists afterwards, usually by reloading the workspace; they report failure to the caller;
//  - immediate operations change the lists at once, notify, and hand the backend write to guard()
//    without waiting for it; a failed write is only logged.
class AppStore : public QObject
{
    Q_OBJECT

    // The shared backend client, taken from start-up; it outlives the store.
    BackendClient &m_client;

public:
    explicit AppStore(BackendClient &client, QObject *parent = nullptr);
    ~AppStore() override;

    // The process-wide store, made on first use with the client given to setSharedClient (which
    // start-up calls once the client is initialised).
    static AppStore &instance();
    static void setSharedClient(BackendClient *client);

    BackendClient &client() const { return m_client; }

    // --- state, in declaration order; the names are those of the backend columns ---
    QString owner_name;       // full name of the signed-in user when that user owns the business
    QString owner_email;      // e-mail of the signed-in user
    QString business_name;
    QString business_type;
    QString business_address;
    std::optional<CurrencyOption> currency;
    std::optional<QString> business_id;
    int auto_lock_minutes = 10; // 10, 15 or 30
    QList<BranchRecord> branches;
    QList<Product> products;
    QList<SaleTransaction> sales;
    QList<CreditPaymentRecord> credit_payments;
    QList<ExpenseRecord> expenses;
    QList<PersonRecord> customers;
    QList<PersonRecord> suppliers;
    QList<PurchaseRecord> purchases;
    QList<EmployeeRecord> employees; // active non-owner members
    QList<AuditRecord> audit_logs;
    std::optional<SessionUser> current_user; // absent: signed out
    std::optional<QString> active_branch_id;
    std::optional<QString> last_auth_error; // a sentence made for users

    // Emits changed(); listeners run in the order they connected.
    void notifyListeners();

    // --- views, recomputed on every call ---
    // active_branch_id when present (even empty), else the first branch's id, else "".
    QString currentBranchId() const;
    QString branchName() const;
    const BranchRecord *branchById(const QString &id) const;
    const Product *productById(const QString &id) const;
    Product *productById(const QString &id);
    QList<Product> branchProducts() const;
    QList<SaleTransaction> branchSales() const;
    QList<PersonRecord> branchSuppliers() const;
    QList<PersonRecord> branchCustomers() const;
    QList<PurchaseRecord> branchPurchases() const;
    QList<ExpenseRecord> branchExpenses() const;
    QList<AuditRecord> branchAudit() const;
    QList<EmployeeRecord> branchEmployees() const;
    QList<SaleTransaction> branchCreditSales() const;
    bool isOwner() const;
    bool isCashier() const;

    // Owners only, and only to a branch that exists; employees stay on their own branch.
    void setActiveBranch(const QString &id);

    // --- the till and checkout (AppStore_sales.cpp) ---
    // The branch's first product, in list order, whose barcode or SKU equals the code (both
    // trimmed, any letter case); null when none or blank. Valid until the store next changes. The
    // lookup goes through a table of codes made on the first call after each change.
    const Product *findProductByBarcode(const QString &code) const;
    // Every line's product is in this branch, the quantity is positive and within stock.
    bool cartFitsStock(const QList<SalesCart::Entry> &lines) const;
    // Sells the lines (in cart order) through checkout_sale, links the customer when one is named
    // or the sale is on credit, reloads and yields the stored sale. Yields nothing on any failure,
    // and sends nothing when the cart does not fit the stock held in memory. Never raises.
    QCoro::Task<std::optional<SaleTransaction>> checkoutCart(QList<SalesCart::Entry> lines,
                                                             QString paymentMethod,
                                                             QString customerName,
                                                             QString customerPhone);

    // --- the write guard ---
    // Runs one backend write in the background: a failure is logged as "Ledgora Supabase write
    // failed: ..." and, with reloadOnError and a session still held, followed by a reload whose
    // own failure is swallowed. Never fails and never notifies. The returned task may be dropped;
    // tests await it.
    QCoro::Task<void> guard(QCoro::Task<void> write, bool reloadOnError = false);
    // An update or delete given with the rows it changed: none counts as a failed write, because
    // row security refuses such writes silently.
    QCoro::Task<void> guard(QCoro::Task<QJsonArray> write, bool reloadOnError = false);
    QCoro::Task<void> guard(std::function<QCoro::Task<void>()> write, bool reloadOnError = false);

    // Records one audit entry for the current branch, locally at once and in the backend through
    // guard. Nothing happens without a business, a session user or a current branch.
    // Does not notify: the calling operation does.
    void audit(const QString &action, const QString &details);

    // Empties the store as new, apart from last_auth_error and the listeners. Does not notify.
    // A load still running when the store is cleared is not applied any more.
    void clearLocal();

    // --- account operation messages ---
    // last_auth_error when it holds more than blanks, else fallback.
    QString friendlyLastAuthError(const QString &fallback) const;
    // True when the last sign-in failed because the address is not confirmed yet.
    bool lastSignInNeedsEmailVerification() const;

    // --- sign-in and sign-out ---
    // Signs in, loads the workspace and records the login. Never raises: false leaves the reason
    // in last_auth_error.
    QCoro::Task<bool> signIn(QString email, QString password);
    // Counts the login in the backend and in the employee's record. Never raises.
    QCoro::Task<void> recordSuccessfulLogin();
    // Signs out of the backend, then empties the store and notifies. A backend failure raises and
    // leaves the store as it was.
    QCoro::Task<void> signOut();

    // --- workspace loading ---
    // The nine lists that loadBusinessData reads (branches are read with the business).
    struct BusinessData
    {
        QList<PersonRecord> suppliers;
        QList<PersonRecord> customers;
        QList<Product> products;
        QList<PurchaseRecord> purchases;
        QList<ExpenseRecord> expenses;
        QList<SaleTransaction> sales;
        QList<CreditPaymentRecord> credit_payments;
        QList<EmployeeRecord> employees;
        QList<AuditRecord> audit_logs;
    };

    // Finds the signed-in user's business, role and branch and reads all of its data. The data is
    // read into a fresh copy and put into the store at once at the end, so overlapping loads never
    // mix their rows; when loads overlap, the one started last wins and an older one finishing
    // later is dropped. On failure the store keeps what it held, listeners are notified and the
    // error is raised unchanged. Without a signed-in user the store is cleared.
    QCoro::Task<void> loadWorkspace();
    // Reads every table of the business in full (in pages), the selects running side by side.
    QCoro::Task<BusinessData> loadBusinessData(QString businessId);

Q_SIGNALS:
    // The store changed; screens rebuild from it.
    void changed();

private:
    // Every load takes the next number; a load's result is applied only when no later load (and
    // no clearing of the store) has been applied before it.
    quint64 m_loadGeneration = 0;
    quint64 m_appliedGeneration = 0;
};

} // namespace ledgora
