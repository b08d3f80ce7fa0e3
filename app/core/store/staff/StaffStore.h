#pragma once

#include "core/models/AppError.h"
#include "core/models/Records.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoroTask>

namespace ledgora {

class AppStore;

// The employee login was made but could not be added to the business. message() tells the owner
// what finishes it (adding the employee again with the same e-mail and password, which finds the
// login made for this business); cause() is the failure of the membership insert, as its text form.
class EmployeeLoginNotAddedError : public AppError
{
public:
    EmployeeLoginNotAddedError(const QString &message, const QString &cause)
        : AppError(message)
        , m_cause(cause)
    {
    }
    const QString &cause() const { return m_cause; }

private:
    QString m_cause;
};

// The address's login was made earlier with another password, which it keeps: the password the
// owner typed cannot be used. The membership is held for the address all the same; message() says
// how the employee gets in.
class EmployeePasswordNotUsedError : public AppError
{
public:
    using AppError::AppError;
};

// Staff: the active non-owner members of the business and the owner's tools on them.
//
// Employee logins are signed up through a temporary client (BackendClient::makeSignUpClient): its
// session lives in memory only, is never refreshed and goes with the client after the one
// operation, so the owner's own session and its stored copy stay exactly as they were. The
// sign-up data names the business; the backend attaches to a business only a confirmed login made
// for it. A login that must confirm its address first is not attached here: its membership is
// held for the address (hold_employee_login) and the login takes it up at its first password
// sign-in, so it is listed from then on.
//
// Every operation but isEmployeeEmailUsed waits for the backend, is the owner's alone (refused
// here for anybody else) and raises its failure: a sentence of its own (AppError) or the
// backend's error unchanged.
class StaffStore
{
public:
    explicit StaffStore(AppStore &store);

    // --- state ---
    QList<EmployeeRecord> employees;

    // --- views ---
    QList<EmployeeRecord> branchEmployees() const;
    // True when an employee of any branch other than excludeUserId (empty: none) has this e-mail,
    // or it is the signed-in user's own; trimmed, in any letter case. No backend call.
    bool isEmployeeEmailUsed(const QString &email, const QString &excludeUserId = QString()) const;

    // The sign-up data of an employee login of this business.
    static QJsonObject employeeSignUpMetadata(const QString &fullName, const QString &phone,
                                              const QString &businessId);

    // --- operations ---
    // Signs the login up and adds its membership; yields true when the new login must confirm its
    // e-mail before the first sign-in (the membership is then held until it does, and the
    // employee is not listed yet). An address whose confirmed login this business made earlier
    // without getting its membership in is taken up instead of refused, with the password typed
    // when it is that login's; EmployeePasswordNotUsedError otherwise. A new employee who can sign
    // in at once is listed at once.
    QCoro::Task<bool> addEmployee(QString branchId, QString email, QString fullName, QString phone,
                                  UserRole role, QString password);
    // update_employee_details, then a refresh.
    QCoro::Task<void> updateEmployee(QString branchId, EmployeeRecord employee, QString fullName,
                                     QString phone, UserRole role);
    // deactivate_employee, then a refresh; the login itself stays.
    QCoro::Task<void> deactivateEmployee(EmployeeRecord employee);
    // The auth service's password-reset e-mail to the address, through the shared client.
    QCoro::Task<void> sendEmployeePasswordReset(QString email);
    // A new login for the new e-mail, then replace_employee_login moves the membership to it and a
    // refresh follows; yields true when the new login must confirm its e-mail first (the move is
    // then held and happens at the new login's first sign-in; the present login works till then).
    QCoro::Task<bool> changeEmployeeLoginEmail(EmployeeRecord employee, QString newEmail,
                                               QString password);

    void clear();

private:
    // Appends the record of a new employee (as a load would make it, before any login) unless it
    // is listed already, and notifies.
    void listNewEmployee(const QString &userId, const QString &fullName, const QString &email,
                         const QString &phone, UserRole role, const QString &branchId);

    AppStore &m_store;
};

} // namespace ledgora
