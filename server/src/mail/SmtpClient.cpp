#include "mail/SmtpClient.h"

#include "Crypto.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>

namespace ledgora::smtp {

namespace {

class Connection
{
public:
    Connection(const std::string &host, int port)
        : m_host(host)
    {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
            throw std::runtime_error("cannot resolve mail server " + host);
        for (addrinfo *a = found; a; a = a->ai_next) {
            m_fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
            if (m_fd < 0)
                continue;
            timeval timeout{20, 0};
            setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
            if (::connect(m_fd, a->ai_addr, a->ai_addrlen) == 0) {
                m_loopback = isLoopback(a);
                break;
            }
            ::close(m_fd);
            m_fd = -1;
        }
        freeaddrinfo(found);
        if (m_fd < 0)
            throw std::runtime_error("cannot connect to mail server " + host);
    }

    ~Connection()
    {
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
        if (m_ctx)
            SSL_CTX_free(m_ctx);
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool loopback() const { return m_loopback; }
    bool encrypted() const { return m_ssl != nullptr; }

    void startTls()
    {
        m_ctx = SSL_CTX_new(TLS_client_method());
        if (!m_ctx)
            throw std::runtime_error("TLS setup failed");
        SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_default_verify_paths(m_ctx);
        m_ssl = SSL_new(m_ctx);
        SSL_set_fd(m_ssl, m_fd);
        SSL_set_tlsext_host_name(m_ssl, m_host.c_str());
        SSL_set1_host(m_ssl, m_host.c_str());
        if (SSL_connect(m_ssl) != 1) {
            char buf[256];
            ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
            throw std::runtime_error(std::string("TLS handshake with mail server failed: ") + buf);
        }
    }

    void write(const std::string &data)
    {
        size_t done = 0;
        while (done < data.size()) {
            const int n = m_ssl ? SSL_write(m_ssl, data.data() + done, int(data.size() - done))
                                : int(::send(m_fd, data.data() + done, data.size() - done, 0));
            if (n <= 0)
                throw std::runtime_error("mail server connection lost while writing");
            done += size_t(n);
        }
    }

    // One reply (possibly multi-line); returns its code and text.
    std::pair<int, std::string> reply()
    {
        std::string text;
        for (;;) {
            std::string line = readLine();
            text += line + "\n";
            if (line.size() < 4 || line[3] != '-')
                return {std::atoi(line.substr(0, 3).c_str()), text};
        }
    }

private:
    static bool isLoopback(const addrinfo *a)
    {
        if (a->ai_family == AF_INET)
            return (ntohl(reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr.s_addr) >> 24) == 127;
        if (a->ai_family == AF_INET6) {
            const auto &addr = reinterpret_cast<sockaddr_in6 *>(a->ai_addr)->sin6_addr;
            return IN6_IS_ADDR_LOOPBACK(&addr);
        }
        return false;
    }

    std::string readLine()
    {
        for (;;) {
            const auto nl = m_buffer.find("\r\n");
            if (nl != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 2);
                return line;
            }
            char chunk[1024];
            const int n = m_ssl ? SSL_read(m_ssl, chunk, sizeof chunk)
                                : int(::recv(m_fd, chunk, sizeof chunk, 0));
            if (n <= 0)
                throw std::runtime_error("mail server closed the connection");
            m_buffer.append(chunk, size_t(n));
            if (m_buffer.size() > 65536)
                throw std::runtime_error("mail server reply too long");
        }
    }

    std::string m_host;
    int m_fd = -1;
    bool m_loopback = false;
    SSL_CTX *m_ctx = nullptr;
    SSL *m_ssl = nullptr;
    std::string m_buffer;
};

void expect(Connection &c, const std::string &command, int wanted, int alsoOk = 0)
{
    if (!command.empty())
        c.write(command + "\r\n");
    auto [code, text] = c.reply();
    if (code != wanted && code != alsoOk) {
        // The AUTH line carries the password: never repeat it in an error.
        const std::string shown = command.rfind("AUTH", 0) == 0 ? "AUTH" : command;
        throw std::runtime_error("mail server refused " + (shown.empty() ? "greeting" : shown)
                                 + ": " + text);
    }
}

std::string rfc2822Date()
{
    char buf[64];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buf;
}

// Lines starting with a dot are doubled; bare newlines become CRLF.
std::string dotStuffed(const std::string &body)
{
    std::string out;
    bool lineStart = true;
    for (size_t i = 0; i < body.size(); ++i) {
        const char ch = body[i];
        if (ch == '\r')
            continue;
        if (lineStart && ch == '.')
            out += '.';
        if (ch == '\n') {
            out += "\r\n";
            lineStart = true;
            continue;
        }
        out += ch;
        lineStart = false;
    }
    return out;
}

bool headerSafe(const std::string &s)
{
    return s.find('\r') == std::string::npos && s.find('\n') == std::string::npos;
}

} // namespace

void send(const SmtpSettings &settings, const MailMessage &message)
{
    if (!headerSafe(message.to) || !headerSafe(message.subject) || !headerSafe(settings.from))
        throw std::runtime_error("refusing a header with a line break");
    Connection c(settings.host, settings.port);
    if (settings.tls == "tls")
        c.startTls();
    expect(c, "", 220);
    expect(c, "EHLO ledgora-backend", 250);
    if (settings.tls == "starttls") {
        expect(c, "STARTTLS", 220);
        c.startTls();
        expect(c, "EHLO ledgora-backend", 250);
    }
    if (!settings.user.empty()) {
        if (!c.encrypted() && !c.loopback())
            throw std::runtime_error("refusing to send the mail password without TLS");
        const std::string token = std::string("\0", 1) + settings.user + std::string("\0", 1)
                                  + settings.password;
        // AUTH PLAIN wants standard base64; convert from the URL-safe alphabet and pad.
        std::string b64 = crypto::base64UrlEncode(token);
        for (char &ch : b64)
            ch = ch == '-' ? '+' : ch == '_' ? '/' : ch;
        while (b64.size() % 4)
            b64 += '=';
        expect(c, "AUTH PLAIN " + b64, 235);
    }
    expect(c, "MAIL FROM:<" + settings.from + ">", 250);
    expect(c, "RCPT TO:<" + message.to + ">", 250, 251);
    expect(c, "DATA", 354);
    std::string data = "From: Ledgora Business <" + settings.from + ">\r\n"
                       "To: <" + message.to + ">\r\n"
                       "Subject: " + message.subject + "\r\n"
                       "Date: " + rfc2822Date() + "\r\n"
                       "Message-ID: <" + crypto::uuidV4() + "@ledgora-backend>\r\n"
                       "MIME-Version: 1.0\r\n"
                       "Content-Type: text/plain; charset=utf-8\r\n"
                       "Content-Transfer-Encoding: 8bit\r\n\r\n"
                       + dotStuffed(message.body) + "\r\n.\r\n";
    c.write(data);
    expect(c, "", 250);
    c.write("QUIT\r\n");
}

} // namespace ledgora::smtp
