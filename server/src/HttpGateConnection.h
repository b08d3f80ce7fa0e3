#pragma once

// The gate's view of one client connection, shared by the files of the HTTP front
// (HttpGate.cpp: connections, deadlines and workers; HttpGateRequest.cpp: reading requests).
#include "HttpGate.h"

#include <sys/socket.h>

#include <chrono>
#include <string>

namespace ledgora {

using GateClock = std::chrono::steady_clock;

struct GatedServer::Connection
{
    // Queued: a complete request waits for a worker or is being answered; the gate leaves it alone.
    enum class State { Idle, Head, Body, Queued, Draining };

    int fd = -1;
    std::string peer;
    int peerPort = 0;
    std::string local;
    int localPort = 0;
    State state = State::Idle;
    bool inEpoll = false;
    std::string in;      // received bytes not yet taken by a request
    size_t scanFrom = 0; // where the search for the end of the head goes on
    GateClock::time_point deadline;
    GateClock::time_point lastActive;
    int served = 0;
    size_t drained = 0;

    // The request being read.
    std::string method;
    std::string target;
    httplib::Headers headers;
    std::string normalizedHead; // request line and the headers passed on, each with CRLF
    bool chunked = false;
    bool inTrailers = false;
    size_t trailerLines = 0;
    size_t contentLength = 0;
    std::string chunkBody;
    bool expectContinue = false;
    bool closeAfter = false;
    size_t reserved = 0; // bytes counted against the budget of buffered bodies
    std::string clientKey;

    // The complete request, read by a worker.
    std::string request;

    void resetRequest()
    {
        method.clear();
        target.clear();
        headers.clear();
        normalizedHead.clear();
        chunked = false;
        inTrailers = false;
        trailerLines = 0;
        contentLength = 0;
        chunkBody.clear();
        expectContinue = false;
        closeAfter = false;
        request.clear();
        request.shrink_to_fit();
        scanFrom = 0;
    }
};

namespace gate {

std::string lower(std::string s);
std::string trimmed(const std::string &s);
// Sends what the socket takes now; an answer that does not fit is cut (the connection closes).
void sendBestEffort(int fd, const std::string &data);

} // namespace gate
} // namespace ledgora
