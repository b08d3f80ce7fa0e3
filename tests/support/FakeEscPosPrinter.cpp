#include "FakeEscPosPrinter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ledgora::testing {

QStringList EscPosPrintout::texts() const
{
    QStringList all;
    for (const Line &line : lines)
        all.append(line.text);
    return all;
}

QList<EscPosPrintout::Line> EscPosPrintout::linesWith(const QString &part) const
{
    QList<Line> found;
    for (const Line &line : lines) {
        if (line.text.contains(part))
            found.append(line);
    }
    return found;
}

EscPosPrintout decodeEscPos(const QByteArray &bytes, const std::function<QString(const QByteArray &, int)> &decodeText)
{
    EscPosPrintout out;
    bool bold = false;
    bool doubleHeight = false;
    int align = 0;
    int codePage = 0;
    QByteArray line;
    const auto text = [&](const QByteArray &raw) {
        return decodeText ? decodeText(raw, codePage) : QString::fromLatin1(raw);
    };
    const auto at = [&bytes](qsizetype i) { return i < bytes.size() ? uchar(bytes.at(i)) : 0x100; };
    qsizetype i = 0;
    while (i < bytes.size()) {
        const uchar c = uchar(bytes.at(i));
        if (c == 0x0A) {
            out.lines.append({line, text(line), bold, doubleHeight, align});
            out.steps.append(EscPosPrintout::Step::text);
            line.clear();
            ++i;
        } else if (c == 0x1B) {
            const int cmd = at(i + 1);
            switch (cmd) {
            case '@':
                bold = doubleHeight = false;
                align = 0;
                codePage = 0;
                out.steps.append(EscPosPrintout::Step::init);
                i += 2;
                break;
            case 't':
                codePage = at(i + 2);
                out.codePages.append(codePage);
                out.steps.append(EscPosPrintout::Step::codePage);
                i += 3;
                break;
            case 'a':
                align = at(i + 2) % 48;
                i += 3;
                break;
            case 'E':
                bold = (at(i + 2) & 1) != 0;
                i += 3;
                break;
            case 'd':
                out.steps.append(EscPosPrintout::Step::feed);
                i += 3;
                break;
            case 'p':
                out.pulses.append({at(i + 2) % 48 == 1 ? 5 : 2, at(i + 3) * 2, at(i + 4) * 2});
                out.steps.append(EscPosPrintout::Step::pulse);
                i += 5;
                break;
            default:
                out.unknown.append(QStringLiteral("ESC %1").arg(cmd));
                i += 2;
            }
        } else if (c == 0x1D) {
            const int cmd = at(i + 1);
            switch (cmd) {
            case '!':
                doubleHeight = (at(i + 2) & 0x0F) != 0;
                i += 3;
                break;
            case 'h':
            case 'w':
            case 'H':
                i += 3;
                break;
            case 'k': {
                const int m = at(i + 2);
                if (m >= 65) {
                    const int n = at(i + 3);
                    QByteArray data = bytes.mid(i + 4, n);
                    if (m == 73 && data.startsWith('{'))
                        data = data.mid(2);
                    else if (m != 73)
                        out.unknown.append(QStringLiteral("GS k %1").arg(m));
                    out.barcodes.append(data);
                    out.steps.append(EscPosPrintout::Step::barcode);
                    i += 4 + n;
                } else {
                    out.unknown.append(QStringLiteral("GS k %1").arg(m));
                    const qsizetype end = bytes.indexOf('\0', i + 3);
                    i = end < 0 ? bytes.size() : end + 1;
                }
                break;
            }
            case 'V': {
                const int m = at(i + 2);
                out.cuts += 1;
                out.steps.append(EscPosPrintout::Step::cut);
                i += (m == 65 || m == 66) ? 4 : 3;
                break;
            }
            default:
                out.unknown.append(QStringLiteral("GS %1").arg(cmd));
                i += 2;
            }
        } else if (c == 0x10 && at(i + 1) == 0x04) {
            out.statusQueries += 1;
            out.steps.append(EscPosPrintout::Step::statusQuery);
            i += 3;
        } else if (c < 0x20) {
            out.unknown.append(QStringLiteral("control %1").arg(c));
            ++i;
        } else {
            line.append(char(c));
            ++i;
        }
    }
    if (!line.isEmpty())
        out.unknown.append(QStringLiteral("text without a line end: ") + text(line));
    return out;
}

FakeEscPosPrinter::FakeEscPosPrinter(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FakeEscPosPrinter::accept);
}

FakeEscPosPrinter::~FakeEscPosPrinter()
{
    closeFiller();
#ifdef Q_OS_UNIX
    if (m_fifo >= 0)
        ::close(m_fifo);
#endif
    if (!m_fifoPath.isEmpty())
        QFile::remove(m_fifoPath);
}

bool FakeEscPosPrinter::listen(quint16 port)
{
    if (!m_server->listen(QHostAddress::LocalHost, port))
        return false;
    m_port = m_server->serverPort();
    return true;
}

void FakeEscPosPrinter::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *job = new QByteArray;
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, job] {
            const QByteArray chunk = socket->readAll();
            job->append(chunk);
            // DLE EOT 4 asks for the paper sensors: 0x12 with paper, 0x72 at the roll's end.
            if (chunk.contains(QByteArray("\x10\x04\x04", 3)))
                socket->write(QByteArray(1, char(m_paperOut ? 0x72 : 0x12)));
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, job] {
            job->append(socket->readAll());
            m_jobs.append(*job);
            delete job;
            socket->deleteLater();
        });
    }
}

#ifdef Q_OS_UNIX
bool FakeEscPosPrinter::stopAnswering()
{
    m_server->close();
    m_blocked = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(m_blocked, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_blocked, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_blocked, 0) != 0)
        return false;
    // A queue of length 0 holds one connection; those beyond it are never answered.
    for (int k = 0; k < 3; ++k) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
        m_fillers.append(filler);
    }
    QThread::msleep(100);
    return true;
}

void FakeEscPosPrinter::closeFiller()
{
    for (int filler : std::as_const(m_fillers))
        ::close(filler);
    m_fillers.clear();
    if (m_blocked >= 0)
        ::close(m_blocked);
    m_blocked = -1;
}

bool FakeEscPosPrinter::answerAgain()
{
    closeFiller();
    return m_server->listen(QHostAddress::LocalHost, m_port);
}

bool FakeEscPosPrinter::openFifo(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkfifo(native.constData(), 0600) != 0)
        return false;
    m_fifoPath = path;
    // Opened for reading and writing, so that the pipe stays open between the writer's jobs.
    m_fifo = ::open(native.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fifo < 0)
        return false;
    m_fifoNotifier = new QSocketNotifier(m_fifo, QSocketNotifier::Read, this);
    connect(m_fifoNotifier, &QSocketNotifier::activated, this, &FakeEscPosPrinter::readFifo);
    return true;
}

void FakeEscPosPrinter::readFifo()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_fifo, buffer, sizeof buffer);
        if (n <= 0)
            break;
        m_fifoJob.append(buffer, n);
    }
    // A pipe has no end of job while this side keeps it open: every job here ends with a cut.
    const qsizetype lastCut = m_fifoJob.lastIndexOf(QByteArray("\x1dV", 2));
    if (lastCut >= 0 && m_fifoJob.size() >= lastCut + 4) {
        m_jobs.append(m_fifoJob);
        m_fifoJob.clear();
    }
}

#else
// A full listening queue and named pipes are what this fake needs of the system; elsewhere the
// tests that use them do not run.
bool FakeEscPosPrinter::stopAnswering() { return false; }
void FakeEscPosPrinter::closeFiller() {}
bool FakeEscPosPrinter::answerAgain() { return m_server->listen(QHostAddress::LocalHost, m_port); }
bool FakeEscPosPrinter::openFifo(const QString &) { return false; }
void FakeEscPosPrinter::readFifo() {}
#endif

bool FakeEscPosPrinter::waitForJobs(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_jobs.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return m_jobs.size() >= count;
}

} // namespace ledgora::testing
