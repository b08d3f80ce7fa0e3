#include "FakeBackend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>

#include <httplib.h>

#include <chrono>

QJsonValue RecordedRequest::json() const
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    return {};
}

FakeBackend::FakeBackend()
    : m_server(std::make_unique<httplib::Server>())
{
    auto handle = [this](const httplib::Request &request, httplib::Response &response) {
        RecordedRequest recorded;
        recorded.method = QString::fromStdString(request.method);
        recorded.path = QString::fromStdString(request.path);
        const std::string &target = request.target;
        const auto question = target.find('?');
        if (question != std::string::npos)
            recorded.query = QString::fromStdString(target.substr(question + 1));
        for (const auto &[name, value] : request.headers)
            recorded.headers.insert(QString::fromStdString(name).toLower(),
                                    QString::fromStdString(value));
        recorded.body = QByteArray::fromStdString(request.body);
        recorded.receivedAtMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();

        ScriptedResponse scripted;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(recorded);
            if (m_handler) {
                scripted = m_handler(recorded);
            } else if (!m_queue.empty()) {
                scripted = m_queue.front();
                m_queue.erase(m_queue.begin());
            } else {
                scripted = ScriptedResponse::json(500, R"({"message":"nothing scripted"})");
            }
        }
        if (scripted.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(scripted.delayMs));
        response.status = scripted.status;
        for (const auto &[name, value] : scripted.headers)
            response.set_header(name.toStdString(), value.toStdString());
        if (!scripted.body.isEmpty() || !scripted.contentType.isEmpty())
            response.set_content(
                scripted.body.toStdString(),
                scripted.contentType.isEmpty() ? "text/plain" : scripted.contentType.toStdString());
    };
    m_server->Get(".*", handle);
    m_server->Post(".*", handle);
    m_server->Put(".*", handle);
    m_server->Patch(".*", handle);
    m_server->Delete(".*", handle);

    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeBackend::~FakeBackend()
{
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

QUrl FakeBackend::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

void FakeBackend::setHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void FakeBackend::enqueue(ScriptedResponse response)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(response));
}

std::vector<RecordedRequest> FakeBackend::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

RecordedRequest FakeBackend::lastRequest() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.empty() ? RecordedRequest() : m_requests.back();
}

int FakeBackend::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_requests.size());
}

void FakeBackend::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

int closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}
