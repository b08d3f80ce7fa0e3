#pragma once

#include "AppExport.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QThread;
class QTimer;

namespace ledgora {

// Where a print job goes.
struct PrinterTarget
{
    enum class Kind { network, device };
    Kind kind = Kind::network;
    QString host;
    quint16 port = 9100;
    QString devicePath;
    int timeoutMs = 5000; // the whole job: connecting, the paper check and the bytes

    QString address() const; // "192.168.1.50:9100" or "/dev/usb/lp0"
};

// Sends a job and waits for it, on the calling thread: empty when every byte went out, else the
// reason in words a cashier can act on ("the printer at 192.168.1.50:9100 refused the connection",
// "the printer is out of paper"). A network printer is first asked for its paper (DLE EOT 4); one
// that does not answer within a moment is printed to anyway, as many do not answer.
LEDGORA_APP_EXPORT QString sendPrintJob(const PrinterTarget &target, const QByteArray &bytes);

// Sends print jobs one after another on a thread of its own, so that a printer that is off, slow or
// out of paper never holds up the till. Each job answers once, on the thread that sent it: at the
// latest a moment after its time-out even when the device hangs (its answer then comes too late and
// is dropped).
class LEDGORA_APP_EXPORT PrinterLink : public QObject
{
    Q_OBJECT
public:
    // The one link of the program, made at first use and ended with the application object.
    static PrinterLink &shared();

    explicit PrinterLink(QObject *parent = nullptr);
    ~PrinterLink() override;

    using Done = std::function<void(const QString &failure)>;
    // `done` runs on this object's thread unless `receiver` is gone by then.
    void send(const PrinterTarget &target, const QByteArray &bytes, QObject *receiver, Done done);

    // Jobs sent and not answered yet.
    int pending() const { return int(m_jobs.size()); }

Q_SIGNALS:
    void startJob(quint64 id, const ledgora::PrinterTarget &target, const QByteArray &bytes);

private:
    struct Job
    {
        QPointer<QObject> receiver;
        Done done;
        QTimer *watchdog = nullptr;
    };
    void finish(quint64 id, const QString &failure);

    QThread *m_thread;
    QObject *m_worker;
    QHash<quint64, Job> m_jobs;
    quint64 m_next = 1;
};

} // namespace ledgora

Q_DECLARE_METATYPE(ledgora::PrinterTarget)
