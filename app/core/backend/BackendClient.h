#pragma once

#include "core/backend/BackendError.h"
#include "core/backend/Query.h"
#include "core/backend/SessionStorage.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include <QUrlQuery>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace ledgora {

struct AuthSession
{
    QString accessToken;
    QString refreshToken;
    qint64 expiresAt = 0; // seconds since the epoch
    QJsonObject user;

    QString userId() const { return user.value(QStringLiteral("id")).toString(); }
    QString email() const { return user.value(QStringLiteral("email")).toString(); }
    QByteArray toJson() const;
    static std::optional<AuthSession> fromJson(const QJsonObject &object);
};

struct SignUpResult
{
    std::optional<QJsonObject> user;
    std::optional<AuthSession> session; // absent while the e-mail still needs confirming
    QJsonArray identities;              // empty: the address already belongs to an account
};

struct FunctionResponse
{
    int status = 0;
    QJsonValue body;
};

enum class OtpType { Email, Signup, Recovery };

// The client of the hosted backend: auth, REST tables, stored procedures and server functions.
// Every call adds the publishable key, and the access token once signed in; the token is
// refreshed before it expires. Every failure throws BackendError.
class BackendClient : public QObject
{
    Q_OBJECT
public:
    BackendClient(QUrl baseUrl,
                  QString publishableKey,
                  std::unique_ptr<SessionStorage> storage,
                  QObject *parent = nullptr);
    ~BackendClient() override;

    static constexpr int pageSize = 1000;
    void setRequestTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds requestTimeout() const;
    // On by default: a session within 90 s of expiry is refreshed before the next call. The
    // sign-up client runs without it.
    void setAutoRefreshEnabled(bool enabled);
    bool autoRefreshEnabled() const;
    const QUrl &baseUrl() const;

    // A client on the same project whose session lives in memory only and is never refreshed:
    // it signs up employee logins without touching the signed-in owner's session.
    std::unique_ptr<BackendClient> makeSignUpClient() const;

    // Restores a persisted session (no network call).
    QCoro::Task<void> initialize();

    // --- auth ---
    QCoro::Task<SignUpResult> signUp(QString email, QString password, QJsonObject data);
    QCoro::Task<AuthSession> signInWithPassword(QString email, QString password);
    QCoro::Task<std::optional<AuthSession>> verifyOtp(QString email, QString token, OtpType type);
    QCoro::Task<void> resendSignupCode(QString email);
    QCoro::Task<void> resetPasswordForEmail(QString email);
    // Sets a new password for the current user; the current password, when given, is checked by
    // the service.
    QCoro::Task<QJsonObject> updatePassword(QString newPassword,
                                            std::optional<QString> currentPassword = {});
    QCoro::Task<QJsonObject> getUser();
    // Ends this device's session: the local session is always removed, and a server refusal as
    // unauthorised or not found still counts as signed out.
    QCoro::Task<void> signOut();

    const std::optional<AuthSession> &currentSession() const { return m_session; }
    std::optional<QJsonObject> currentUser() const;
    bool hasSession() const { return m_session.has_value(); }

    // --- tables ---
    QCoro::Task<QJsonArray> select(Query query);
    // Every row of the query, read in pages of pageSize in id order until a short page; each page
    // continues after the last id of the one before.
    QCoro::Task<QJsonArray> selectAll(Query query);
    // The rows whose id is after `from` (or from it on, with fromIncluded) and before `before`
    // (either empty: unbounded), in id order, read in pages as selectAll does.
    QCoro::Task<QJsonArray> selectKeyRange(Query query, QString from, QString before,
                                           bool fromIncluded = false);
    // As selectAll, but once the first page shows the table is large, the remaining ids are cut
    // into `parts` ranges read side by side. The rows come back in id order.
    QCoro::Task<QJsonArray> selectAllSplit(Query query, int parts = 4);
    // As selectAllSplit, but each page is handed to onPage (on this thread) as soon as it is
    // parsed, and dropped after: a table too large to hold as parsed text all at once is turned
    // into records page by page. Pages of different ranges come in any order; within a range, in
    // id order. When a range fails, the others are let finish before the failure is thrown, so
    // onPage is never called once this task has ended.
    using PageHandler = std::function<void(const QJsonArray &page)>;
    QCoro::Task<void> selectAllSplitPages(Query query, PageHandler onPage, int parts = 4);
    QCoro::Task<QJsonObject> single(Query query); // exactly one row
    QCoro::Task<std::optional<QJsonObject>> maybeSingle(Query query);
    QCoro::Task<void> insert(QString table, QJsonValue rows); // object or array
    // Update/delete the rows matching the query's filters; the changed rows are returned, so that a
    // write that row security silently refused (zero rows) can be told from a real one.
    QCoro::Task<QJsonArray> update(Query filter, QJsonObject values);
    QCoro::Task<QJsonArray> remove(Query filter);

    // --- stored procedures and functions ---
    QCoro::Task<QJsonValue> rpc(QString name, QJsonObject params);
    QCoro::Task<FunctionResponse> invokeFunction(QString name, QJsonObject body);

Q_SIGNALS:
    void sessionChanged();

private:
    QCoro::Task<void> selectKeyRangePages(Query query, QString from, QString before,
                                          bool fromIncluded, PageHandler onPage);
    enum class Service { Auth, Rest, Functions };
    struct Response
    {
        int status = 0;
        QByteArray body;
        QByteArray contentType;
    };
    struct Request;

    QCoro::Task<Response> send(Request request);
    QCoro::Task<QJsonValue> authCall(QByteArray method,
                                     QString path,
                                     QUrlQuery query,
                                     std::optional<QJsonObject> body,
                                     bool userScoped);
    QCoro::Task<Response> restCall(QByteArray method,
                                   QString path,
                                   QUrlQuery query,
                                   QByteArray body,
                                   QList<QPair<QByteArray, QByteArray>> headers);
    QCoro::Task<void> ensureFreshSession();
    QCoro::Task<void> refreshSession();
    QCoro::Task<AuthSession> requestRefresh(QString refreshToken);
    void setSession(AuthSession session);
    void removeSession();

    struct Private;
    std::unique_ptr<Private> d;
    std::optional<AuthSession> m_session;
};

} // namespace ledgora
