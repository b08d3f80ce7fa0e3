#include "core/store/WriteQueue.h"

#include "core/backend/DebugLog.h"
#include "core/models/ErrorTranslation.h"

#include <QPointer>

#include <QCoroSignal>

namespace ledgora {

namespace {

// Texts are made outside the coroutine bodies: GCC 12 miscompiles string literals there.
QString writeFailedOperation()
{
    return QStringLiteral("Supabase write failed");
}

QString unknownError()
{
    return QStringLiteral("unknown error");
}

} // namespace

struct WriteQueue::State
{
    std::deque<Entry> waiting;
    bool running = false;  // the loop is between its first write and its last
    bool inFlight = false; // a write (or what follows its failure) is being awaited
    bool alive = true;     // false once the queue object is gone
};

WriteQueue::WriteQueue(QObject *parent)
    : QObject(parent)
    , m_state(std::make_shared<State>())
{
}

WriteQueue::~WriteQueue()
{
    // A write in flight finishes on its own; nothing after it starts.
    m_state->alive = false;
    m_state->waiting.clear();
}

void WriteQueue::enqueue(Write write, Write afterFailure, const QString &what)
{
    m_state->waiting.push_back(Entry{std::move(write), std::move(afterFailure), what});
    if (m_state->running)
        return;
    m_state->running = true;
    run(m_state, this); // goes on by itself until the queue is empty
}

int WriteQueue::pending() const
{
    return int(m_state->waiting.size()) + (m_state->inFlight ? 1 : 0);
}

QCoro::Task<void> WriteQueue::run(std::shared_ptr<State> state, QObject *queueObject)
{
    QPointer<QObject> queue(queueObject);
    while (state->alive && !state->waiting.empty()) {
        Entry entry = std::move(state->waiting.front());
        state->waiting.pop_front();
        state->inFlight = true;
        bool failed = false;
        try {
            co_await entry.write();
        } catch (const std::exception &error) {
            failed = true;
            debugLog(writeFailedOperation(), errorText(error));
        } catch (...) {
            failed = true;
            debugLog(writeFailedOperation(), unknownError());
        }
        if (failed && entry.afterFailure && state->alive) {
            try {
                co_await entry.afterFailure();
            } catch (...) {
            }
        }
        state->inFlight = false;
    }
    state->running = false;
    if (queue && state->alive)
        Q_EMIT static_cast<WriteQueue *>(queue.data())->idle();
}

QCoro::Task<bool> WriteQueue::drain(std::chrono::milliseconds limit)
{
    if (isIdle())
        co_return true;
    QPointer<WriteQueue> self(this);
    co_await qCoro(this, &WriteQueue::idle, limit);
    co_return self && self->isIdle();
}

void WriteQueue::abandonWaiting(const QString &reason)
{
    for (const Entry &entry : m_state->waiting) {
        const QString what = entry.what.isEmpty() ? QStringLiteral("a queued write") : entry.what;
        debugLog(writeFailedOperation(), reason + QStringLiteral(" (") + what + QLatin1Char(')'));
    }
    m_state->waiting.clear();
}

} // namespace ledgora
