#include "core/models/AppStore.h"

#include "core/backend/BackendClient.h"
#include "core/backend/DebugLog.h"
#include "core/models/AppError.h"
#include "core/models/Clock.h"
#include "core/models/ErrorTranslation.h"
#include "core/models/Uuid.h"

#include <QJsonObject>

namespace ledgora {

namespace {

BackendClient *s_sharedClient = nullptr;

template<typename Record>
QList<Record> inBranch(const QList<Record> &records, const QString &branchId)
{
    QList<Record> result;
    for (const Record &record : records) {
        if (record.branch_id == branchId)
            result.append(record);
    }
    return result;
}

// An update or delete that row security refuses changes nothing and reports no error; asking
// for the changed rows is how such a write is told from a real one.
QCoro::Task<void> requireChangedRows(QCoro::Task<QJsonArray> write)
{
    const QJsonArray rows = co_await write;
    if (rows.isEmpty())
        throw AppError(QStringLiteral("The write changed no rows (refused by row security or the "
                                      "row no longer exists)."));
}

QCoro::Task<void> invokeWrite(const std::function<QCoro::Task<void>()> &write)
{
    co_await write();
}

} // namespace

AppStore::AppStore(BackendClient &client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{
}

AppStore::~AppStore() = default;

void AppStore::setSharedClient(BackendClient *client)
{
    s_sharedClient = client;
}

AppStore &AppStore::instance()
{
    // Made once and kept for the whole process, as the client it uses.
    static AppStore *store = [] {
        if (!s_sharedClient)
            qFatal("AppStore::instance() used before start-up set the shared backend client");
        return new AppStore(*s_sharedClient);
    }();
    return *store;
}

void AppStore::notifyListeners()
{
    Q_EMIT changed();
}

QString AppStore::currentBranchId() const
{
    if (active_branch_id)
        return *active_branch_id;
    if (!branches.isEmpty())
        return branches.first().id;
    return QString();
}

QString AppStore::branchName() const
{
    if (const BranchRecord *branch = branchById(currentBranchId()))
        return branch->name;
    return QStringLiteral("Main Branch");
}

const BranchRecord *AppStore::branchById(const QString &id) const
{
    for (const BranchRecord &branch : branches) {
        if (branch.id == id)
            return &branch;
    }
    return nullptr;
}

const Product *AppStore::productById(const QString &id) const
{
    for (const Product &product : products) {
        if (product.id == id)
            return &product;
    }
    return nullptr;
}

Product *AppStore::productById(const QString &id)
{
    for (Product &product : products) {
        if (product.id == id)
            return &product;
    }
    return nullptr;
}

QList<Product> AppStore::branchProducts() const
{
    return inBranch(products, currentBranchId());
}

QList<SaleTransaction> AppStore::branchSales() const
{
    return inBranch(sales, currentBranchId());
}

QList<PersonRecord> AppStore::branchSuppliers() const
{
    return inBranch(suppliers, currentBranchId());
}

QList<PersonRecord> AppStore::branchCustomers() const
{
    return inBranch(customers, currentBranchId());
}

QList<PurchaseRecord> AppStore::branchPurchases() const
{
    return inBranch(purchases, currentBranchId());
}

QList<ExpenseRecord> AppStore::branchExpenses() const
{
    return inBranch(expenses, currentBranchId());
}

QList<AuditRecord> AppStore::branchAudit() const
{
    return inBranch(audit_logs, currentBranchId());
}

QList<EmployeeRecord> AppStore::branchEmployees() const
{
    return inBranch(employees, currentBranchId());
}

QList<SaleTransaction> AppStore::branchCreditSales() const
{
    QList<SaleTransaction> result;
    const QString branchId = currentBranchId();
    for (const SaleTransaction &sale : sales) {
        if (sale.branch_id == branchId
            && sale.payment_method.toLower() == QLatin1String("credit"))
            result.append(sale);
    }
    return result;
}

bool AppStore::isOwner() const
{
    return current_user && current_user->role == UserRole::owner;
}

bool AppStore::isCashier() const
{
    return !current_user || current_user->role == UserRole::cashier;
}

void AppStore::setActiveBranch(const QString &id)
{
    if (!isOwner() || !branchById(id))
        return;
    active_branch_id = id;
    notifyListeners();
}

QCoro::Task<void> AppStore::guard(QCoro::Task<void> write, bool reloadOnError)
{
    bool failed = false;
    try {
        co_await write;
    } catch (const std::exception &error) {
        failed = true;
        debugLog(QStringLiteral("Supabase write failed"), errorText(error));
    } catch (...) {
        failed = true;
        debugLog(QStringLiteral("Supabase write failed"), QStringLiteral("unknown error"));
    }
    if (!failed || !reloadOnError || !m_client.hasSession())
        co_return;
    // The local change may now differ from the backend; a reload puts the backend's state back.
    try {
        co_await loadWorkspace();
    } catch (...) {
    }
}

QCoro::Task<void> AppStore::guard(QCoro::Task<QJsonArray> write, bool reloadOnError)
{
    co_await guard(requireChangedRows(std::move(write)), reloadOnError);
}

QCoro::Task<void> AppStore::guard(std::function<QCoro::Task<void>()> write, bool reloadOnError)
{
    // `write` stays in this frame until the write it started has finished; a write that throws
    // before its first wait is caught like any other failure.
    co_await guard(invokeWrite(write), reloadOnError);
}

void AppStore::audit(const QString &action, const QString &details)
{
    const std::optional<AuthSession> &session = m_client.currentSession();
    const QString branchId = currentBranchId();
    if (!business_id || !session || session->userId().isEmpty() || branchId.isEmpty())
        return;

    AuditRecord entry;
    entry.id = newUuid();
    entry.branch_id = branchId;
    entry.actor_name = current_user ? current_user->display_name : owner_name;
    entry.action = action;
    entry.details = details;
    entry.created_at = Clock::now();
    audit_logs.append(entry);

    // created_at is left to the backend.
    const QJsonObject row{
        {QStringLiteral("id"), entry.id},
        {QStringLiteral("business_id"), *business_id},
        {QStringLiteral("branch_id"), entry.branch_id},
        {QStringLiteral("actor_user_id"), session->userId()},
        {QStringLiteral("actor_name"), entry.actor_name},
        {QStringLiteral("action"), entry.action},
        {QStringLiteral("details"), entry.details},
    };
    guard(m_client.insert(QStringLiteral("audit_logs"), row));
}

void AppStore::clearLocal()
{
    owner_name.clear();
    owner_email.clear();
    business_name.clear();
    business_type.clear();
    business_address.clear();
    currency.reset();
    business_id.reset();
    auto_lock_minutes = 10;
    branches.clear();
    products.clear();
    sales.clear();
    credit_payments.clear();
    expenses.clear();
    customers.clear();
    suppliers.clear();
    purchases.clear();
    employees.clear();
    audit_logs.clear();
    current_user.reset();
    active_branch_id.reset();
    // A load that is still running belongs to the state just cleared (a sign-out, a deleted
    // business): it must not fill the store again when it finishes.
    m_appliedGeneration = ++m_loadGeneration;
}

QString AppStore::friendlyLastAuthError(const QString &fallback) const
{
    if (last_auth_error && !last_auth_error->trimmed().isEmpty())
        return *last_auth_error;
    return fallback;
}

bool AppStore::lastSignInNeedsEmailVerification() const
{
    const QString text = last_auth_error.value_or(QString()).toLower();
    return text.contains(QLatin1String("email not confirmed"))
           || text.contains(QLatin1String("email_not_confirmed"))
           || text.contains(QLatin1String("confirm your email"));
}

} // namespace ledgora
