#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

namespace ledgora::testing {

// What a receipt printer would do with a job's bytes, decoded: the text lines with their style,
// the cuts, the drawer kicks, the barcodes and the commands in order. A command the decoder does
// not know lands in `unknown`, so a test notices bytes a printer would misread.
struct EscPosPrintout
{
    struct Line
    {
        QByteArray bytes; // as sent, without the LF
        QString text;     // decoded with the job's code page
        bool bold = false;
        bool doubleHeight = false;
        int align = 0; // 0 left, 1 centre, 2 right
    };
    struct Pulse
    {
        int pin = 2; // ESC p 0 -> pin 2, ESC p 1 -> pin 5
        int onMs = 0;
        int offMs = 0;
    };
    enum class Step { init, codePage, text, feed, barcode, cut, pulse, statusQuery };

    QList<Line> lines;
    QList<Pulse> pulses;
    QList<QByteArray> barcodes; // CODE128 data without the code set prefix
    QList<int> codePages;       // n of each ESC t n
    int cuts = 0;
    int statusQueries = 0;
    QList<Step> steps;
    QStringList unknown;

    QStringList texts() const;
    // Lines whose text contains `part`.
    QList<Line> linesWith(const QString &part) const;
};

// Decodes ESC/POS bytes. `decodeText` turns a line's bytes into text for the code page in force
// (n of ESC t); Latin-1 when not given.
EscPosPrintout decodeEscPos(const QByteArray &bytes,
                            const std::function<QString(const QByteArray &, int codePage)> &decodeText = {});

// A receipt printer on loopback port 9100's stand-in: records the bytes of each connection (one
// job each) and answers the paper status query (DLE EOT 4). It can run out of paper, or stop
// answering altogether (connections are then never accepted, as with a printer that is off on
// the network). The same recorder also reads a named pipe standing for a device file.
class FakeEscPosPrinter : public QObject
{
    Q_OBJECT
public:
    explicit FakeEscPosPrinter(QObject *parent = nullptr);
    ~FakeEscPosPrinter() override;

    bool listen(quint16 port = 0);
    quint16 port() const { return m_port; }
    void setPaperOut(bool out) { m_paperOut = out; }
    // Stops accepting connections: new ones are never completed (the listening queue is full).
    bool stopAnswering();
    bool answerAgain();

    // A named pipe at `path` read as a device file; each opening and closing by the writer is a job.
    bool openFifo(const QString &path);

    QList<QByteArray> jobs() const { return m_jobs; }
    // Waits (running the event loop) until `count` jobs have ended.
    bool waitForJobs(int count, int timeoutMs = 5000);
    void clear() { m_jobs.clear(); }

private:
    void accept();
    void closeFiller();
    void readFifo();

    QTcpServer *m_server;
    quint16 m_port = 0;
    bool m_paperOut = false;
    QList<QByteArray> m_jobs;
    int m_blocked = -1;       // the listening socket that never accepts
    QList<int> m_fillers;     // the connections that fill its queue
    int m_fifo = -1;
    QString m_fifoPath;
    QByteArray m_fifoJob;
    QSocketNotifier *m_fifoNotifier = nullptr;
};

} // namespace ledgora::testing
