// Staff: the employee list and the owner's tools on employee logins.

#include "core/store/staff/StaffStore.h"

#include "core/backend/BackendClient.h"
#include "core/backend/DebugLog.h"
#include "core/models/ErrorTranslation.h"
#include "core/store/AppStore.h"

#include <QJsonArray>
#include <QPointer>

#include <memory>
#include <optional>

namespace ledgora {

namespace {

// Texts live outside the coroutine bodies: GCC 12 miscompiles string literals there.
QString key(const char *name)
{
    return QString::fromLatin1(name);
}

QString notOwnerToCreate()
{
    return QStringLiteral("Only the owner can create employee accounts.");
}
QString notOwnerToEdit()
{
    return QStringLiteral("Only the owner can edit employee accounts.");
}
QString notOwnerToRemove()
{
    return QStringLiteral("Only the owner can remove employee access.");
}
QString notOwnerToReset()
{
    return QStringLiteral("Only the owner can reset employee access.");
}
QString notOwnerToChangeEmail()
{
    return QStringLiteral("Only the owner can change an employee login email.");
}
QString employeeNotCreated()
{
    return QStringLiteral("Employee account could not be created.");
}
QString employeeEmailExists()
{
    return QStringLiteral("An account already exists with this email. Use another email or sign in to "
                          "the existing account.");
}
QString employeeNotAdded()
{
    return QStringLiteral("The login for this email was created, but it could not be added to this "
                          "business. Add the employee again with the same email and password to finish.");
}
QString passwordNotUsed()
{
    return QStringLiteral("This email already has a login with another password, so the password you "
                          "typed cannot be used. The employee joins this business when they sign in with "
                          "their own password (Forgot password on the sign-in screen sets a new one).");
}
QString emailUsedInBusiness()
{
    return QStringLiteral("That email is already used in this business.");
}
QString replacementNotCreated()
{
    return QStringLiteral("The replacement employee account was not created.");
}
QString replacementEmailExists()
{
    return QStringLiteral("An account already exists with this email. Use another email.");
}
QString replacementNotConnected()
{
    return QStringLiteral("The new login could not be connected to this business. Please try again.");
}

// The temporary sign-up client is deleted from the event loop: its last answer may still be
// delivering its signals when the operation ends.
struct DeleteLater
{
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};
using SignUpClient = std::unique_ptr<BackendClient, DeleteLater>;

SignUpClient makeSignUpClient(const BackendClient &shared)
{
    return SignUpClient(shared.makeSignUpClient().release());
}

// An employee login to attach: a new sign-up, or one this business made earlier.
struct EmployeeLogin
{
    QString userId;                 // may be a stand-in while the address is not confirmed
    bool needsConfirmation = false; // the login must confirm its e-mail before signing in
    bool passwordDiffers = false;   // the address's login has another password than the one typed
    bool signedIn = false;          // the sign-up client holds the login's session
};

// A stored procedure call: its name and parameters.
struct ProcedureCall
{
    QString name;
    QJsonObject params;
};

QJsonValue branchValue(const QString &branchId)
{
    return branchId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(branchId);
}

// The login of this business with that address that may still be attached, as the backend
// finds it (pending_employee_login); nothing for any other address.
ProcedureCall pendingLoginCall(const QString &businessId, const QString &email)
{
    return {key("pending_employee_login"),
            QJsonObject{{key("p_business_id"), businessId}, {key("p_email"), email}}};
}

// The confirmed login of this business, in no business yet, that pending_employee_login found.
std::optional<QString> pendingLoginFrom(const QJsonValue &answer)
{
    const QString userId = answer.toObject().value(key("user_id")).toString();
    if (userId.isEmpty())
        return std::nullopt;
    return userId;
}

// How a password sign-in of the address answered: the password is the login's (signed in, or
// refused only because the address is not confirmed yet), or it is not.
enum class PasswordCheck { signedIn, notConfirmed, wrongPassword };

QString holdProcedure()
{
    return key("hold_employee_login");
}

QJsonObject holdParams(const QString &businessId, const QString &email, const QString &branchId, UserRole role,
                       const QString &fullName, const QString &phone, const QString &replacesUserId)
{
    QJsonObject params{{key("p_business_id"), businessId},
                       {key("p_email"), email},
                       {key("p_branch_id"), branchId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(branchId)},
                       {key("p_role"), roleStoredLabel(role)},
                       {key("p_full_name"), fullName.trimmed()},
                       {key("p_phone"), phone.trimmed()}};
    if (!replacesUserId.isEmpty())
        params.insert(key("p_replaces_user_id"), replacesUserId);
    return params;
}

// The new login of a sign-up answer; nothing when the answer is the service's way of saying the
// address already has a login (a user whose identity list is present and empty; an absent list
// counts as a new login). An answer without a user raises noUserMessage.
std::optional<EmployeeLogin> newLoginFrom(const SignUpResult &result, const QString &noUserMessage)
{
    if (!result.user)
        throw AppError(noUserMessage);
    const QJsonValue identities = result.user->value(key("identities"));
    if (identities.isArray() && identities.toArray().isEmpty())
        return std::nullopt;
    EmployeeLogin login;
    login.userId = result.user->value(key("id")).toString();
    login.needsConfirmation = !result.session.has_value();
    login.signedIn = result.session.has_value();
    if (login.userId.isEmpty())
        throw AppError(noUserMessage);
    return login;
}

QString membersTable()
{
    return key("business_members");
}

QJsonObject membershipRow(const QString &businessId, const QString &userId, const QString &branchId,
                          UserRole role)
{
    return QJsonObject{{key("business_id"), businessId},
                       {key("user_id"), userId},
                       {key("branch_id"), branchValue(branchId)},
                       {key("role"), roleStoredLabel(role)},
                       {key("active"), true}};
}

ProcedureCall updateCall(const QString &businessId, const QString &userId, const QString &fullName,
                         const QString &phone, UserRole role, const QString &branchId)
{
    return {key("update_employee_details"),
            QJsonObject{{key("p_business_id"), businessId},
                        {key("p_employee_user_id"), userId},
                        {key("p_full_name"), fullName.trimmed()},
                        {key("p_phone"), phone.trimmed()},
                        {key("p_role"), roleStoredLabel(role)},
                        {key("p_branch_id"), branchValue(branchId)}}};
}

ProcedureCall deactivateCall(const QString &businessId, const QString &userId)
{
    return {key("deactivate_employee"),
            QJsonObject{{key("p_business_id"), businessId}, {key("p_employee_user_id"), userId}}};
}

ProcedureCall replaceCall(const QString &businessId, const EmployeeRecord &employee, const QString &newUserId)
{
    return {key("replace_employee_login"),
            QJsonObject{{key("p_business_id"), businessId},
                        {key("p_old_user_id"), employee.user_id},
                        {key("p_new_user_id"), newUserId},
                        {key("p_full_name"), employee.full_name.trimmed()},
                        {key("p_phone"), employee.phone.trimmed()},
                        {key("p_role"), roleStoredLabel(employee.role)},
                        {key("p_branch_id"), branchValue(employee.branch_id)}}};
}

QString refreshLogName()
{
    return key("employee list refresh");
}

QString replaceLogName()
{
    return key("replace employee login failed");
}

// What a refused password sign-in says about the password; nothing when the refusal is about
// something else (no connection, too many attempts).
std::optional<PasswordCheck> passwordCheckOf(const BackendError &error)
{
    if (error.kind() != BackendError::Kind::Auth)
        return std::nullopt;
    const QString code = error.code().toLower();
    const QString message = error.message().toLower();
    if (code == QLatin1String("email_not_confirmed") || message.contains(QLatin1String("email not confirmed")))
        return PasswordCheck::notConfirmed;
    if (code == QLatin1String("invalid_credentials") || code == QLatin1String("invalid_grant")
        || message.contains(QLatin1String("invalid login credentials")))
        return PasswordCheck::wrongPassword;
    return std::nullopt;
}

// Signs the address in with the password typed, on the sign-up client, to learn whether it is
// the password of the address's login. Other failures pass.
QCoro::Task<PasswordCheck> checkPassword(BackendClient &signUpClient, QString email, QString password)
{
    std::optional<PasswordCheck> refused;
    try {
        co_await signUpClient.signInWithPassword(email, password);
    } catch (const BackendError &error) {
        refused = passwordCheckOf(error);
        if (!refused)
            throw;
    }
    co_return refused.value_or(PasswordCheck::signedIn);
}

// The employee login to attach for this address. A confirmed login this business made earlier
// and could not attach (its membership failed) is taken up as it is, without a new sign-up;
// otherwise the login is signed up through the sign-up client. Either way a password sign-in
// tells whether the password just typed is the login's: an address whose login was made before,
// with another password, keeps that password (the auth service never changes an account on a
// new sign-up), and the owner is told so rather than handed a password that does not work. An
// address that has a confirmed login of any other kind raises existsMessage.
QCoro::Task<EmployeeLogin> employeeLoginFor(BackendClient &shared, BackendClient &signUpClient,
                                            QString businessId, QString email, QString password,
                                            QJsonObject metadata, QString noUserMessage,
                                            QString existsMessage)
{
    const ProcedureCall call = pendingLoginCall(businessId, email);
    if (const std::optional<QString> pending = pendingLoginFrom(co_await shared.rpc(call.name, call.params))) {
        EmployeeLogin login;
        login.userId = *pending;
        const PasswordCheck check = co_await checkPassword(signUpClient, email, password);
        login.signedIn = check == PasswordCheck::signedIn;
        login.passwordDiffers = check == PasswordCheck::wrongPassword;
        co_return login;
    }

    // A project without e-mail confirmation refuses an address that has a login ("User already
    // registered"); that refusal passes unchanged.
    const SignUpResult result = co_await signUpClient.signUp(email, password, metadata);
    std::optional<EmployeeLogin> login = newLoginFrom(result, noUserMessage);
    if (!login)
        throw AppError(existsMessage);
    if (login->needsConfirmation) {
        const PasswordCheck check = co_await checkPassword(signUpClient, email, password);
        login->passwordDiffers = check == PasswordCheck::wrongPassword;
        if (check == PasswordCheck::signedIn) {
            login->needsConfirmation = false;
            login->signedIn = true;
        }
    }
    co_return *login;
}

// Ends the sign-up client's session on the server; a failure changes nothing for anybody.
QCoro::Task<void> signOutQuietly(BackendClient &signUpClient)
{
    try {
        co_await signUpClient.signOut();
    } catch (...) {
    }
}

} // namespace

StaffStore::StaffStore(AppStore &store)
    : m_store(store)
{
}

QList<EmployeeRecord> StaffStore::branchEmployees() const
{
    return recordsOfBranch(employees, m_store.business().currentBranchId());
}

bool StaffStore::isEmployeeEmailUsed(const QString &email, const QString &excludeUserId) const
{
    const QString wanted = email.trimmed().toLower();
    for (const EmployeeRecord &employee : employees) {
        if (!excludeUserId.isEmpty() && employee.user_id == excludeUserId)
            continue;
        if (employee.email.toLower() == wanted)
            return true;
    }
    return m_store.session().owner_email.toLower() == wanted;
}

QJsonObject StaffStore::employeeSignUpMetadata(const QString &fullName, const QString &phone,
                                               const QString &businessId)
{
    return QJsonObject{{key("account_type"), key("employee")},
                       {key("full_name"), fullName.trimmed()},
                       {key("phone"), phone.trimmed()},
                       {key("business_id"), businessId}};
}

QCoro::Task<bool> StaffStore::addEmployee(QString branchId, QString email, QString fullName,
                                          QString phone, UserRole role, QString password)
{
    const std::optional<QString> businessId = m_store.business().business_id;
    if (!m_store.session().isOwner() || !businessId)
        throw AppError(notOwnerToCreate());

    QPointer<AppStore> alive(&m_store);
    BackendClient &client = m_store.client();
    const QString address = email.trimmed();
    const QString name = fullName.trimmed();
    const QString phoneText = phone.trimmed();
    const SignUpClient signUpClient = makeSignUpClient(client);

    const EmployeeLogin login = co_await employeeLoginFor(
        client, *signUpClient, *businessId, address, password,
        employeeSignUpMetadata(name, phoneText, *businessId), employeeNotCreated(), employeeEmailExists());

    if (login.passwordDiffers || login.needsConfirmation) {
        // Only a confirmed login may be attached: the membership is held for the address and
        // the login takes it up at its first password sign-in. Nothing is listed until then.
        co_await client.rpc(holdProcedure(), holdParams(*businessId, address, branchId, role, name,
                                                        phoneText, QString()));
        if (login.passwordDiffers)
            throw EmployeePasswordNotUsedError(passwordNotUsed());
        co_return true;
    }

    std::optional<QString> failure;
    try {
        co_await client.insert(membersTable(), membershipRow(*businessId, login.userId, branchId, role));
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (login.signedIn)
        co_await signOutQuietly(*signUpClient);
    if (failure)
        throw EmployeeLoginNotAddedError(employeeNotAdded(), *failure);
    if (!alive)
        co_return false;

    listNewEmployee(login.userId, name, address, phoneText, role, branchId);
    // The new row is listed already; the refresh brings the rest of the store in step with it.
    try {
        co_await m_store.workspace().refresh();
    } catch (const std::exception &error) {
        debugLog(refreshLogName(), errorText(error));
    }
    co_return false;
}

void StaffStore::listNewEmployee(const QString &userId, const QString &fullName, const QString &email,
                                 const QString &phone, UserRole role, const QString &branchId)
{
    for (const EmployeeRecord &employee : employees) {
        if (employee.user_id == userId)
            return;
    }
    EmployeeRecord record;
    record.user_id = userId;
    record.full_name = fullName;
    record.email = email;
    record.phone = phone;
    record.role = role;
    record.branch_id = branchId;
    employees.append(record);
    m_store.notifyListeners();
}

QCoro::Task<void> StaffStore::updateEmployee(QString branchId, EmployeeRecord employee,
                                             QString fullName, QString phone, UserRole role)
{
    const std::optional<QString> businessId = m_store.business().business_id;
    if (!m_store.session().isOwner() || !businessId)
        throw AppError(notOwnerToEdit());
    const ProcedureCall call = updateCall(*businessId, employee.user_id, fullName, phone, role, branchId);
    co_await m_store.client().rpc(call.name, call.params);
    co_await m_store.workspace().refresh();
}

QCoro::Task<void> StaffStore::deactivateEmployee(EmployeeRecord employee)
{
    const std::optional<QString> businessId = m_store.business().business_id;
    if (!m_store.session().isOwner() || !businessId)
        throw AppError(notOwnerToRemove());
    const ProcedureCall call = deactivateCall(*businessId, employee.user_id);
    co_await m_store.client().rpc(call.name, call.params);
    co_await m_store.workspace().refresh();
}

QCoro::Task<void> StaffStore::sendEmployeePasswordReset(QString email)
{
    if (!m_store.session().isOwner())
        throw AppError(notOwnerToReset());
    co_await m_store.client().resetPasswordForEmail(email.trimmed());
}

QCoro::Task<bool> StaffStore::changeEmployeeLoginEmail(EmployeeRecord employee, QString newEmail,
                                                       QString password)
{
    const std::optional<QString> businessId = m_store.business().business_id;
    if (!m_store.session().isOwner() || !businessId)
        throw AppError(notOwnerToChangeEmail());
    if (isEmployeeEmailUsed(newEmail, employee.user_id))
        throw AppError(emailUsedInBusiness());

    BackendClient &client = m_store.client();
    const SignUpClient signUpClient = makeSignUpClient(client);
    const EmployeeLogin login = co_await employeeLoginFor(
        client, *signUpClient, *businessId, newEmail.trimmed(), password,
        employeeSignUpMetadata(employee.full_name, employee.phone, *businessId), replacementNotCreated(),
        replacementEmailExists());
    // The employee's present login is no replacement for itself, and a login whose password is
    // not the one typed is somebody's own.
    if (login.userId == employee.user_id || login.passwordDiffers) {
        if (login.signedIn)
            co_await signOutQuietly(*signUpClient);
        throw AppError(replacementEmailExists());
    }
    if (login.needsConfirmation) {
        // The new login is attached once it is confirmed: the move is held for the new address
        // and happens at the new login's first password sign-in; until then the present login
        // keeps working.
        co_await client.rpc(holdProcedure(),
                            holdParams(*businessId, newEmail.trimmed(), employee.branch_id, employee.role,
                                       employee.full_name, employee.phone, employee.user_id));
        co_return true;
    }

    std::optional<QString> failure;
    try {
        const ProcedureCall call = replaceCall(*businessId, employee, login.userId);
        co_await client.rpc(call.name, call.params);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (failure) {
        debugLog(replaceLogName(), *failure);
        if (login.signedIn)
            co_await signOutQuietly(*signUpClient);
        throw AppError(replacementNotConnected());
    }
    if (login.signedIn)
        co_await signOutQuietly(*signUpClient);
    co_await m_store.workspace().refresh();
    co_return login.needsConfirmation;
}

void StaffStore::clear()
{
    employees.clear();
}

} // namespace ledgora
