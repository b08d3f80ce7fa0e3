#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

namespace ledgora {

// The backend writes of immediate operations, sent one at a time in the order they were queued:
// each is started only when the one before it has answered, so a row never reaches the backend
// before a row it refers to (a product before its supplier, an audit entry before its product).
// A write that fails is logged as "Ledgora Supabase write failed: <error>" and the queue goes on
// with the next one. Everything runs on the UI thread.
class WriteQueue : public QObject
{
    Q_OBJECT
public:
    using Write = std::function<QCoro::Task<void>()>;

    explicit WriteQueue(QObject *parent = nullptr);
    ~WriteQueue() override;

    // Queues a write. `write` is called when its turn comes and the task it returns is awaited;
    // `afterFailure`, when given, is called and awaited after a failure of this write, before the
    // next write starts (its own failure is swallowed). `what` names the write in the line logged
    // when it is abandoned ("insert into audit_logs").
    void enqueue(Write write, Write afterFailure = {}, const QString &what = QString());

    // Writes queued or in flight.
    int pending() const;
    bool isIdle() const { return pending() == 0; }

    // Waits until every queued write has answered, at most `limit`. True when the queue emptied.
    QCoro::Task<bool> drain(std::chrono::milliseconds limit);
    // Drops the writes not yet started, logging each as "Ledgora Supabase write failed: <reason>
    // (<what>)". A write in flight finishes on its own.
    void abandonWaiting(const QString &reason);

Q_SIGNALS:
    // The last queued write has answered.
    void idle();

private:
    struct Entry
    {
        Write write;
        Write afterFailure;
        QString what;
    };
    // Shared with the running loop, which may outlive the queue object by one write.
    struct State;

    static QCoro::Task<void> run(std::shared_ptr<State> state, QObject *queue);

    std::shared_ptr<State> m_state;
};

} // namespace ledgora
