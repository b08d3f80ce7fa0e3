#pragma once

// A backend for store tests: the REST tables live in memory and are filtered as the real service
// filters them (eq, is.null, in, ranges, limit, offset); inserts are added to them, updates and
// deletes change the rows their filters match and answer them (none matched: an empty answer, as
// row security refuses silently); procedures answer 204 unless scripted; the auth service signs
// one user in, and any request can be made slow or refused.

#include "FakeBackend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>

#include <mutex>

class StoreFake
{
public:
    StoreFake();

    QUrl url() const { return m_backend.url(); }

    // The user that every password sign-in succeeds for (unless refused below).
    void setUser(const QString &id, const QString &email);
    void setTable(const QString &table, QJsonArray rows);
    void setTables(const QMap<QString, QJsonArray> &tables);
    // Answers this table's requests after a pause (the answer is made when the request arrives).
    void setSlowTable(const QString &table, int delayMs);
    // Refuses every request whose path and decoded query contain this text
    // (e.g. "/rest/v1/profiles?select=*&user_id=in.").
    // With a method, only requests of that method ("POST") are refused.
    void refuse(const QString &text, int status, const QByteArray &body, const QString &method = QString());
    // What the procedure (its name, "receive_stock") answers from now on.
    void setRpcReply(const QString &procedure, const ScriptedResponse &reply);
    void clearRefusals();

    // Paths (with the raw query) of the requests seen so far.
    QStringList requestsTo(const QString &pathEnd) const;
    // Every request seen so far, in the order they arrived.
    std::vector<RecordedRequest> requests() const { return m_backend.requests(); }
    // The rows a table holds now (inserts included).
    QJsonArray table(const QString &table) const;
    void clearRequests() { m_backend.clearRequests(); }

private:
    ScriptedResponse answer(const RecordedRequest &request);
    QJsonArray readTable(const QString &table, const QString &rawQuery) const;

    mutable std::mutex m_mutex;
    QString m_userId;
    QString m_email;
    QMap<QString, QJsonArray> m_tables;
    QMap<QString, int> m_slow;
    QMap<QString, ScriptedResponse> m_refusals;
    QMap<QString, QString> m_refusalMethods;
    QMap<QString, ScriptedResponse> m_rpcReplies;
    // Last, so that it goes first: its server thread may still be answering from the members
    // above when a test ends with requests in flight.
    FakeBackend m_backend;
};
