#include "HttpGateConnection.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>

// Reading requests: the head under its limits, the body by Content-Length or chunk by chunk, and
// the refusals.
namespace ledgora {

using Clock = GateClock;

namespace gate {

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string &s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

void sendBestEffort(int fd, const std::string &data)
{
    size_t off = 0;
    while (off < data.size()) {
        const ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            return;
        off += size_t(n);
    }
}

} // namespace gate

namespace {

using gate::lower;
using gate::sendBestEffort;
using gate::trimmed;

constexpr size_t kMaxChunkSizeLine = 1024;
constexpr auto kDrainTime = std::chrono::seconds(2);

const char *reason(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

bool isTokenChar(unsigned char c)
{
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

} // namespace

void GatedServer::advance(Connection &c)
{
    using State = Connection::State;
    if (c.state == State::Idle) {
        // Empty lines before a request line are ignored, as HTTP/1.1 asks.
        size_t skip = 0;
        while (skip + 1 < c.in.size() && c.in[skip] == '\r' && c.in[skip + 1] == '\n')
            skip += 2;
        c.in.erase(0, skip);
        if (c.in.empty() || c.in == "\r")
            return;
        c.state = State::Head;
        c.deadline = Clock::now() + m_limits.headTimeout;
    }
    if (c.state == State::Head) {
        const auto end = c.in.find("\r\n\r\n", c.scanFrom);
        if (end == std::string::npos) {
            c.scanFrom = c.in.size() > 3 ? c.in.size() - 3 : 0;
            if (c.in.find("\r\n") == std::string::npos && c.in.size() > m_limits.maxRequestLine)
                refuse(c, 414, "request_uri_too_long", "The request line is longer than 8 KiB");
            else if (c.in.size() > m_limits.maxHeadBytes)
                refuse(c, 431, "request_header_fields_too_large", "The request head is larger than 32 KiB");
            return;
        }
        if (end + 4 > m_limits.maxHeadBytes) {
            refuse(c, 431, "request_header_fields_too_large", "The request head is larger than 32 KiB");
            return;
        }
        if (!parseHead(c, end))
            return;
        c.in.erase(0, end + 4);
        c.state = State::Body;
        c.deadline = Clock::now() + m_limits.bodyTimeout;
        if (c.expectContinue && c.in.empty() && (c.chunked || c.contentLength > 0))
            sendBestEffort(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
    }
    if (c.state == State::Body) {
        if (c.chunked) {
            const int r = advanceChunked(c);
            if (r > 0)
                complete(c, std::move(c.chunkBody));
            else if (r == 0 && c.in.size() > m_limits.maxBodyBytes + m_limits.maxHeadBytes)
                refuse(c, 413, "request_too_large", "The request body is larger than 1 MiB");
            return;
        }
        if (c.in.size() >= c.contentLength) {
            std::string body = c.in.substr(0, c.contentLength);
            c.in.erase(0, c.contentLength);
            complete(c, std::move(body));
        }
    }
}

bool GatedServer::parseHead(Connection &c, size_t headEnd)
{
    const std::string head = c.in.substr(0, headEnd);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= head.size()) {
        const auto eol = head.find("\r\n", start);
        lines.push_back(head.substr(start, eol == std::string::npos ? std::string::npos : eol - start));
        if (eol == std::string::npos)
            break;
        start = eol + 2;
    }
    const std::string &requestLine = lines.front();
    if (requestLine.size() > m_limits.maxRequestLine) {
        refuse(c, 414, "request_uri_too_long", "The request line is longer than 8 KiB");
        return false;
    }
    const auto sp1 = requestLine.find(' ');
    const auto sp2 = sp1 == std::string::npos ? sp1 : requestLine.find(' ', sp1 + 1);
    if (sp1 != std::string::npos && sp2 != std::string::npos) {
        c.method = requestLine.substr(0, sp1);
        c.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    }
    const std::string version = sp2 == std::string::npos ? "" : requestLine.substr(sp2 + 1);
    bool lineOk = !c.method.empty() && !c.target.empty()
                  && std::all_of(c.method.begin(), c.method.end(), [](char ch) { return isTokenChar(ch); })
                  && std::none_of(c.target.begin(), c.target.end(),
                                  [](char ch) { return static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7f; });
    if (!lineOk) {
        refuse(c, 400, "bad_request", "The request line could not be read");
        return false;
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        refuse(c, version.rfind("HTTP/", 0) == 0 ? 505 : 400, "bad_request", "Only HTTP/1.1 and HTTP/1.0 are spoken here");
        return false;
    }
    if (lines.size() - 1 > m_limits.maxHeaderLines) {
        refuse(c, 431, "request_header_fields_too_large", "The request has more than 100 header lines");
        return false;
    }

    static const std::vector<std::string> dropped = {"transfer-encoding", "content-length", "expect", "range",
                                                     lower(kRowRangeHeader), "remote_addr", "remote_port",
                                                     "local_addr", "local_port"};
    std::string transferEncoding, contentLength, connection, forwardedFor, range;
    bool hasLength = false, hasEncoding = false, hasRange = false;
    c.normalizedHead = requestLine + "\r\n";
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (line.size() > m_limits.maxHeaderLine) {
            refuse(c, 431, "request_header_fields_too_large", "A request header line is longer than 8 KiB");
            return false;
        }
        const auto colon = line.find(':');
        const bool bad = line.empty() || line[0] == ' ' || line[0] == '\t' || colon == std::string::npos || colon == 0
                         || line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos
                         || !std::all_of(line.begin(), line.begin() + long(colon), [](char ch) { return isTokenChar(ch); });
        if (bad) {
            refuse(c, 400, "bad_request", "A request header line could not be read");
            return false;
        }
        const std::string name = line.substr(0, colon);
        const std::string value = trimmed(line.substr(colon + 1));
        const std::string key = lower(name);
        c.headers.emplace(name, value);
        if (key == "transfer-encoding") {
            hasEncoding = true;
            transferEncoding += (transferEncoding.empty() ? "" : ",") + value;
        } else if (key == "content-length") {
            if (hasLength && value != contentLength) {
                refuse(c, 400, "bad_request", "Conflicting Content-Length headers");
                return false;
            }
            hasLength = true;
            contentLength = value;
        } else if (key == "connection") {
            connection += "," + lower(value);
        } else if (key == "x-forwarded-for") {
            forwardedFor += (forwardedFor.empty() ? "" : ",") + value;
        } else if (key == "expect") {
            c.expectContinue = lower(value) == "100-continue";
        } else if (key == "range") {
            hasRange = true;
            range = value;
        }
        if (std::find(dropped.begin(), dropped.end(), key) == dropped.end())
            c.normalizedHead += name + ": " + value + "\r\n";
    }
    if (hasRange)
        c.normalizedHead += std::string(kRowRangeHeader) + ": " + range + "\r\n";

    if (hasEncoding) {
        if (hasLength) {
            refuse(c, 400, "bad_request", "A request cannot have both Content-Length and Transfer-Encoding");
            return false;
        }
        if (lower(trimmed(transferEncoding)) != "chunked") {
            refuse(c, 501, "not_implemented", "Only the chunked transfer encoding is supported");
            return false;
        }
        c.chunked = true;
    } else if (hasLength) {
        if (contentLength.empty() || contentLength.size() > 18
            || contentLength.find_first_not_of("0123456789") != std::string::npos) {
            refuse(c, 400, "bad_request", "The Content-Length header is not a number");
            return false;
        }
        const unsigned long long length = std::stoull(contentLength);
        if (length > m_limits.maxBodyBytes) {
            refuse(c, 413, "request_too_large", "The request body is larger than 1 MiB");
            return false;
        }
        c.contentLength = size_t(length);
    }
    if (m_bufferedBodies + c.contentLength > m_limits.bufferedBodyBudget) {
        refuse(c, 503, "server_busy", "The server is busy; try again shortly");
        return false;
    }
    c.reserved = c.contentLength;
    m_bufferedBodies += c.reserved;

    const bool keepAliveAsked = connection.find("keep-alive") != std::string::npos;
    c.closeAfter = connection.find("close") != std::string::npos || (version == "HTTP/1.0" && !keepAliveAsked)
                   || c.served + 1 >= m_limits.keepAliveMaxRequests;
    c.clientKey = clientAddressOf(c.peer, forwardedFor, m_limits.trustedProxies);
    return true;
}

// Decodes the chunks that have arrived. 1: the body is complete; 0: more is needed; -1: refused.
int GatedServer::advanceChunked(Connection &c)
{
    size_t pos = 0;
    int result = 0;
    for (;;) {
        const auto eol = c.in.find("\r\n", pos);
        if (!c.inTrailers) {
            if (eol == std::string::npos) {
                if (c.in.size() - pos > kMaxChunkSizeLine) {
                    refuse(c, 400, "bad_request", "A chunk size line could not be read");
                    return -1;
                }
                break;
            }
            std::string sizeText = trimmed(c.in.substr(pos, std::min(eol - pos, kMaxChunkSizeLine + 1)));
            sizeText = trimmed(sizeText.substr(0, sizeText.find(';')));
            if (eol - pos > kMaxChunkSizeLine || sizeText.empty()
                || sizeText.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                refuse(c, 400, "bad_request", "A chunk size line could not be read");
                return -1;
            }
            const size_t digits = sizeText.find_first_not_of('0');
            if (digits != std::string::npos && sizeText.size() - digits > 8) {
                refuse(c, 413, "request_too_large", "The request body is larger than 1 MiB");
                return -1;
            }
            const size_t size = std::stoul(sizeText, nullptr, 16);
            if (size == 0) {
                c.inTrailers = true;
                pos = eol + 2;
                continue;
            }
            if (c.chunkBody.size() + size > m_limits.maxBodyBytes) {
                refuse(c, 413, "request_too_large", "The request body is larger than 1 MiB");
                return -1;
            }
            if (c.in.size() < eol + 2 + size + 2)
                break;
            if (c.in.compare(eol + 2 + size, 2, "\r\n") != 0) {
                refuse(c, 400, "bad_request", "A chunk does not end where its size says");
                return -1;
            }
            if (m_bufferedBodies + size > m_limits.bufferedBodyBudget) {
                refuse(c, 503, "server_busy", "The server is busy; try again shortly");
                return -1;
            }
            m_bufferedBodies += size;
            c.reserved += size;
            c.chunkBody.append(c.in, eol + 2, size);
            pos = eol + 2 + size + 2;
        } else {
            if (eol == std::string::npos) {
                if (c.in.size() - pos > m_limits.maxHeaderLine) {
                    refuse(c, 431, "request_header_fields_too_large", "A trailer line is longer than 8 KiB");
                    return -1;
                }
                break;
            }
            if (eol == pos) {
                pos += 2;
                result = 1;
                break;
            }
            if (++c.trailerLines > m_limits.maxHeaderLines) {
                refuse(c, 431, "request_header_fields_too_large", "The request has more than 100 trailer lines");
                return -1;
            }
            pos = eol + 2; // trailers are read and dropped
        }
    }
    c.in.erase(0, pos);
    return result;
}

void GatedServer::complete(Connection &c, std::string body)
{
    c.request.reserve(c.normalizedHead.size() + body.size() + 32);
    c.request = c.normalizedHead;
    c.request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    c.request += body;
    body.clear();
    c.chunkBody.clear();
    c.state = Connection::State::Queued;
    if (c.inEpoll) {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.fd, nullptr);
        c.inEpoll = false;
    }
    {
        std::lock_guard lock(m_readyMutex);
        ClientQueue &q = m_clients[c.clientKey];
        if (std::find(m_rotation.begin(), m_rotation.end(), c.clientKey) == m_rotation.end())
            m_rotation.push_back(c.clientKey);
        q.ready.push_back(&c);
    }
    m_readyCv.notify_one();
}

void GatedServer::refuse(Connection &c, int status, const std::string &code, const std::string &message)
{
    httplib::Request req;
    req.method = c.method;
    req.path = c.target.substr(0, c.target.find('?'));
    req.headers = c.headers;
    httplib::Response res;
    m_errorWriter(req, res, status, code, message);
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    for (const auto &[name, value] : res.headers)
        if (lower(name) != "content-length" && lower(name) != "connection")
            out += name + ": " + value + "\r\n";
    out += "Content-Length: " + std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n" + res.body;
    sendBestEffort(c.fd, out);
    std::cerr << (c.method.empty() ? "-" : c.method) << " " << (req.path.empty() ? "-" : req.path) << " " << status
              << " (" << code << ")\n";
    // Read and drop what the client still sends for a moment, so that it sees the answer
    // instead of a reset connection.
    ::shutdown(c.fd, SHUT_WR);
    m_bufferedBodies -= c.reserved;
    c.reserved = 0;
    c.in.clear();
    c.in.shrink_to_fit();
    c.chunkBody.clear();
    c.chunkBody.shrink_to_fit();
    c.state = Connection::State::Draining;
    c.deadline = Clock::now() + kDrainTime;
    arm(c);
}

} // namespace ledgora
