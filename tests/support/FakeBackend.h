#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

// A scripted stand-in for the backend on 127.0.0.1: it records every request exactly as it
// arrived and answers with whatever the test scripted.
struct RecordedRequest
{
    QString method;
    QString path;
    QString query;                  // raw, as sent (still percent-encoded)
    QMap<QString, QString> headers; // names lower-cased
    QByteArray body;
    qint64 receivedAtMs = 0; // steady clock, when the request was complete

    QString header(const QString &name) const { return headers.value(name.toLower()); }
    bool hasHeader(const QString &name) const { return headers.contains(name.toLower()); }
    QJsonValue json() const;
};

struct ScriptedResponse
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;

    static ScriptedResponse json(int status, const QByteArray &body)
    {
        ScriptedResponse r;
        r.status = status;
        r.body = body;
        return r;
    }
    static ScriptedResponse empty(int status)
    {
        ScriptedResponse r;
        r.status = status;
        r.contentType.clear();
        return r;
    }
};

class FakeBackend
{
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest &)>;

    FakeBackend();
    ~FakeBackend();

    QUrl url() const;
    int port() const { return m_port; }

    // Answers every request; without a handler, scripted responses are used in order, then 500.
    void setHandler(Handler handler);
    void enqueue(ScriptedResponse response);

    std::vector<RecordedRequest> requests() const;
    RecordedRequest lastRequest() const;
    int requestCount() const;
    void clearRequests();

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    Handler m_handler;
    std::vector<ScriptedResponse> m_queue;
    std::vector<RecordedRequest> m_requests;
};

// A port on which nothing listens: connections to it are refused.
int closedPort();
