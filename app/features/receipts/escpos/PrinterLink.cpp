/*
 * Delivers finished printer bytes to a network socket or a device path and turns whatever goes
 * wrong into a sentence for the cashier. sendPrintJob does the blocking work on whichever thread
 * calls it, and an empty string means success. PrinterLink keeps that wait off its own thread:
 * send() files the job under an id and queues it to a worker thread, the worker reports started
 * and finished, and finish() hands the result to the callback. The job table is touched only on
 * the link's thread, so it has no lock. Worker and watchdog timer may both answer a job, and the
 * first one takes it out of the table.
 */
#include "features/receipts/escpos/PrinterLink.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ledgora {

namespace {

constexpr int paperAnswerMs = 800;   // how long a network printer gets to report its paper
constexpr int watchdogSlackMs = 2000; // beyond the time-out, before the link gives up on a job

QString seconds(int ms)
{
    // Rounds to the nearest second but never down to zero: 1500 gives 2 seconds, 400 gives 1
    // second.
    const int whole = std::max(1, (ms + 500) / 1000);
    return QString::number(whole) + (whole == 1 ? QStringLiteral(" second") : QStringLiteral(" seconds"));
}

int remaining(const QDeadlineTimer &deadline)
{
    // Never negative, because the socket waits and poll() take a negative time as no limit at all.
    return int(std::max<qint64>(0, deadline.remainingTime()));
}

QString sendOverNetwork(const PrinterTarget &target, const QByteArray &bytes)
{
    const QString where = target.address();
    // One deadline covers every step: if connecting takes 1200 of 5000 ms, the paper check and the
    // bytes share the remaining 3800.
    const QDeadlineTimer deadline(target.timeoutMs);
    QTcpSocket socket;
    socket.connectToHost(target.host.trimmed(), target.port);
    if (!socket.waitForConnected(remaining(deadline))) {
        switch (socket.error()) {
        case QAbstractSocket::HostNotFoundError:
            return QStringLiteral("the printer's address %1 was not found").arg(target.host.trimmed());
        case QAbstractSocket::ConnectionRefusedError:
            return QStringLiteral("the printer at %1 refused the connection").arg(where);
        case QAbstractSocket::SocketTimeoutError:
            return QStringLiteral("no answer from the printer at %1 within %2").arg(where, seconds(target.timeoutMs));
        default:
            return QStringLiteral("the printer at %1 cannot be reached (%2)").arg(where, socket.errorString());
        }
    }

    // DLE EOT 4: the paper sensors. A printer that answers with the roll at its end would take the
    // job and print nothing.
    socket.write(QByteArray("\x10\x04\x04", 3));
    // A silent printer only costs this wait, which is cut shorter still when less of the deadline
    // is left.
    if (socket.waitForReadyRead(std::min(paperAnswerMs, remaining(deadline)))) {
        const QByteArray status = socket.readAll();
        // The last byte counts when several have arrived; with none the value is 0, which fails
        // the test below.
        const auto byte = uchar(status.isEmpty() ? 0 : status.at(status.size() - 1));
        // The first mask checks that the byte has the form of a status answer, the second that
        // both paper-end bits are set. 0x72 passes both and stops the job; 0x12 passes only the
        // first, so printing goes on.
        if ((byte & 0x93) == 0x12 && (byte & 0x60) == 0x60)
            return QStringLiteral("the printer is out of paper");
    }
    // Tells a printer that hung up during the paper check from one that merely stayed silent,
    // before any of the receipt is queued.
    if (socket.state() != QAbstractSocket::ConnectedState)
        return QStringLiteral("the printer at %1 closed the connection").arg(where);

    socket.write(bytes);
    // write() only fills the socket's buffer. No event loop runs during this call, so the buffer
    // has to be drained here or the bytes would not leave.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remaining(deadline))) {
            if (socket.error() == QAbstractSocket::SocketTimeoutError || remaining(deadline) == 0)
                return QStringLiteral("the printer at %1 did not take the receipt within %2")
                    .arg(where, seconds(target.timeoutMs));
            return QStringLiteral("the printer at %1 stopped answering (%2)").arg(where, socket.errorString());
        }
    }
    socket.disconnectFromHost();
    // The socket's destructor aborts a connection that is still open, so the close gets up to a
    // second to complete. Its result is ignored, since the bytes have been handed over by now.
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(std::min(1000, remaining(deadline)));
    return QString();
}

#ifdef Q_OS_UNIX
QString sendToDevice(const PrinterTarget &target, const QByteArray &bytes)
{
    const QString path = target.devicePath.trimmed();
    const QByteArray native = QFile::encodeName(path);
    // Never made, never truncated: only an existing device (or a pipe standing for one) is written.
    const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Kept at once, since later calls may overwrite errno.
        const int error = errno;
        switch (error) {
        case ENOENT:
            return QStringLiteral("no printer at %1").arg(path);
        case EACCES:
        case EPERM:
            return QStringLiteral("no permission to use %1").arg(path);
        // A pipe that nobody reads also ends here: with O_NONBLOCK its open fails with ENXIO
        // instead of waiting for a reader.
        case ENXIO:
        case ENODEV:
            return QStringLiteral("the printer at %1 is not connected").arg(path);
        case EBUSY:
            return QStringLiteral("%1 is in use by another program").arg(path);
        default:
            return QStringLiteral("%1 cannot be opened (%2)").arg(path, QString::fromLocal8Bit(strerror(error)));
        }
    }
    struct stat info {};
    // Checks the opened descriptor rather than the path, so the thing tested is the thing written
    // to. An ordinary file is refused before a byte reaches it.
    if (::fstat(fd, &info) != 0 || !(S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
        ::close(fd);
        return QStringLiteral("%1 is not a printer device").arg(path);
    }
    const QDeadlineTimer deadline(target.timeoutMs);
    qsizetype written = 0;
    QString failure;
    // A device may take only part of the bytes: if 1024 of 3000 are accepted, the next round
    // continues at byte 1024. The loop ends when all are taken or a failure is set.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            failure = QStringLiteral("the printer at %1 stopped taking the receipt (%2)")
                          .arg(path, QString::fromLocal8Bit(strerror(errno)));
            break;
        }
        // The device has no room just now, so sleep until it can take more or the deadline passes,
        // rather than spin on write().
        pollfd wait{fd, POLLOUT, 0};
        const int ready = ::poll(&wait, 1, remaining(deadline));
        // An expired deadline ends the job even if the device has just become ready. A poll()
        // interrupted by a signal goes round again with the time that is left.
        if (ready == 0 || remaining(deadline) == 0) {
            failure = QStringLiteral("the printer at %1 did not take the receipt within %2")
                          .arg(path, seconds(target.timeoutMs));
            break;
        }
        if (ready < 0 && errno != EINTR) {
            failure = QStringLiteral("the printer at %1 cannot be written to").arg(path);
            break;
        }
        if (ready > 0 && (wait.revents & (POLLERR | POLLHUP))) {
            failure = QStringLiteral("the printer at %1 is not connected").arg(path);
            break;
        }
    }
    ::close(fd);
    return failure;
}
#else
QString sendToDevice(const PrinterTarget &target, const QByteArray &bytes)
{
    // A printer share (\\host\printer) or a port (\\.\COM3, LPT1): written as a file that must exist.
    const QString path = target.devicePath.trimmed();
    QFile device(path);
    // Unbuffered, so the count write() returns is what the device took, not what QFile holds back.
    if (!device.open(QIODevice::WriteOnly | QIODevice::ExistingOnly | QIODevice::Unbuffered))
        return QStringLiteral("%1 cannot be opened (%2)").arg(path, device.errorString());
    if (device.write(bytes) != bytes.size())
        return QStringLiteral("the printer at %1 did not take the receipt (%2)").arg(path, device.errorString());
    device.close();
    return QString();
}
#endif

// Lives on the link's thread and sends one job at a time.
class PrinterWorker : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void started(quint64 id);
    void finished(quint64 id, const QString &failure);

public Q_SLOTS:
    void run(quint64 id, const ledgora::PrinterTarget &target, const QByteArray &bytes)
    {
        // Must go out before the blocking call: it starts the watchdog, which is what answers for
        // a device that hangs inside sendPrintJob.
        Q_EMIT started(id);
        Q_EMIT finished(id, sendPrintJob(target, bytes));
    }
};

} // namespace

QString PrinterTarget::address() const
{
    if (kind == Kind::device)
        return devicePath.trimmed();
    return host.trimmed() + QLatin1Char(':') + QString::number(port);
}

QString sendPrintJob(const PrinterTarget &target, const QByteArray &bytes)
{
    if (target.kind == PrinterTarget::Kind::device)
        return sendToDevice(target, bytes);
    return sendOverNetwork(target, bytes);
}

PrinterLink &PrinterLink::shared()
{
    // A QPointer turns null when the application object deletes the link, so a later call makes a
    // new one instead of using a dead pointer. Parent and child must share a thread, so the first
    // call belongs on the application's thread.
    static QPointer<PrinterLink> link;
    if (!link)
        link = new PrinterLink(QCoreApplication::instance());
    return *link;
}

PrinterLink::PrinterLink(QObject *parent)
    : QObject(parent)
    , m_thread(new QThread)
    , m_worker(new PrinterWorker)
{
    // The target travels in a queued signal, which needs its type registered.
    qRegisterMetaType<ledgora::PrinterTarget>();
    m_thread->setObjectName(QStringLiteral("Receipt printer"));
    // Possible only because the worker was made without a parent; Qt does not move an object that
    // has one.
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    // Queued, so run() executes on the worker's thread, and that thread's event queue is also the
    // line in which jobs wait their turn.
    connect(this, &PrinterLink::startJob, static_cast<PrinterWorker *>(m_worker), &PrinterWorker::run,
            Qt::QueuedConnection);
    connect(static_cast<PrinterWorker *>(m_worker), &PrinterWorker::finished, this, &PrinterLink::finish,
            Qt::QueuedConnection);
    // A job's time starts when the thread takes it up, not while it waits behind another.
    connect(static_cast<PrinterWorker *>(m_worker), &PrinterWorker::started, this, [this](quint64 id) {
        // The job may have been answered while it waited, so it is looked up by id and may be
        // missing.
        const auto it = m_jobs.find(id);
        if (it != m_jobs.end())
            it->watchdog->start();
    }, Qt::QueuedConnection);
    m_thread->start();
}

PrinterLink::~PrinterLink()
{
    // Takes effect only when the running job returns to the event loop, hence the wait below.
    m_thread->quit();
    // Every job ends by its time-out; a device that hangs beyond it is left to the process's end.
    if (!m_thread->wait(10000)) {
        qWarning("Ledgora receipt printer: a job is still hanging at exit");
        return; // the thread and its worker are leaked rather than destroyed while running
    }
    delete m_thread;
}

// Call it on the link's own thread, as it makes a child timer and changes the job table. The job
// is only queued here, so `done` never runs before send() returns.
void PrinterLink::send(const PrinterTarget &target, const QByteArray &bytes, QObject *receiver, Done done)
{
    const quint64 id = m_next++;
    Job job;
    job.receiver = receiver;
    job.done = std::move(done);
    job.watchdog = new QTimer(this);
    job.watchdog->setSingleShot(true);
    const QString late = QStringLiteral("no answer from the printer at %1 within %2")
                             .arg(target.address(), seconds(target.timeoutMs));
    // The slack lets the worker's own, more exact reason arrive first: a 5000 ms job is given up
    // after 7000 ms.
    job.watchdog->setInterval(target.timeoutMs + watchdogSlackMs);
    connect(job.watchdog, &QTimer::timeout, this, [this, id, late] {
        // The thread hangs on this job (a device that blocks): the jobs behind it cannot start.
        finish(id, late);
        // A copy of the keys, because finish() removes entries and a callback may add some. A job
        // sent from the callback just run is in this list too.
        const QList<quint64> waiting = m_jobs.keys();
        for (quint64 other : waiting) {
            // A watchdog that is not running marks a job the thread has not reported as started.
            if (!m_jobs.value(other).watchdog->isActive())
                finish(other, QStringLiteral("the printer is still busy with an earlier receipt"));
        }
    });
    m_jobs.insert(id, job);
    Q_EMIT startJob(id, target, bytes);
}

void PrinterLink::finish(quint64 id, const QString &failure)
{
    const auto it = m_jobs.find(id);
    if (it == m_jobs.end())
        return; // answered already (the watchdog was first)
    // Copied and removed before the callback runs, so the callback may call send(), and pending()
    // no longer counts this job.
    Job job = *it;
    m_jobs.erase(it);
    // Not a plain delete: this may be running inside that timer's own timeout signal.
    job.watchdog->deleteLater();
    // A null receiver, whether destroyed since or never given, means no callback at all.
    if (job.receiver && job.done)
        job.done(failure);
}

} // namespace ledgora

#include "PrinterLink.moc"
