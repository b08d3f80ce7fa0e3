#include "functions/LanguageModel.h"

#include "Config.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <regex>
#include <thread>

namespace ledgora::functions {

using nlohmann::json;

namespace {

constexpr size_t kMaxAnswerCharacters = 4000;

bool isLoopback(const std::string &host)
{
    return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

std::string trimmed(const std::string &s)
{
    const char *ws = " \t\n\r\f\v";
    const auto first = s.find_first_not_of(ws);
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

// At most `limit` code points, cut on a character boundary.
std::string cutCharacters(const std::string &utf8, size_t limit)
{
    size_t count = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && count++ == limit)
            return utf8.substr(0, i);
    }
    return utf8;
}

void logFailure(const std::string &reason)
{
    std::cerr << "business-ai-assistant: the language model failed (" << reason
              << "); answering from the records\n";
}

} // namespace

LanguageModel::LanguageModel(const LanguageModelSettings &settings)
    : m_model(settings.model)
    , m_key(settings.key)
    , m_timeoutSeconds(settings.timeoutSeconds)
{
    static const std::regex url(R"(^(https?)://(\[[0-9A-Fa-f:.]+\]|[^/:?#\s]+)(:([0-9]{1,5}))?(/[^?#\s]*)?$)");
    std::smatch m;
    if (!std::regex_match(settings.url, m, url))
        throw ConfigError("--assistant-model-url needs an http(s) address such as https://api.example.com/v1, got \""
                          + settings.url + "\"");
    const std::string scheme = m[1];
    const std::string host = m[2];
    if (scheme == "http" && !isLoopback(host))
        throw ConfigError("--assistant-model-url must use https unless the model runs on this machine");
    if (settings.model.empty())
        throw ConfigError("--assistant-model-url needs --assistant-model (or LEDGORA_ASSISTANT_MODEL)");
    m_origin = scheme + "://" + host + (m[4].matched ? ":" + m[4].str() : "");
    std::string path = m[5].matched ? m[5].str() : "";
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    const std::string suffix = "/chat/completions";
    if (path.size() < suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
        path += suffix;
    m_path = path;
}

std::optional<std::string> LanguageModel::complete(const json &messages) const
{
    httplib::Client client(m_origin);
    client.set_connection_timeout(m_timeoutSeconds);
    client.set_read_timeout(m_timeoutSeconds);
    client.set_write_timeout(m_timeoutSeconds);
    client.set_follow_location(false);
    if (m_origin.rfind("https://", 0) == 0) {
        client.enable_server_certificate_verification(true);
        if (std::filesystem::exists("/etc/ssl/certs/ca-certificates.crt"))
            client.set_ca_cert_path("/etc/ssl/certs/ca-certificates.crt");
    }
    httplib::Headers headers;
    if (!m_key.empty())
        headers.emplace("Authorization", "Bearer " + m_key);
    const std::string body = json{{"model", m_model}, {"messages", messages}}.dump();

    // The time-outs above apply to each read and write; a watchdog closes the connection when
    // the whole exchange takes longer than the limit, so a slow trickle cannot hold the answer.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool expired = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(m_timeoutSeconds), [&] { return finished; })) {
            expired = true;
            client.stop();
        }
    });
    auto result = client.Post(m_path.c_str(), headers, body, "application/json");
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_one();
    watchdog.join();

    if (expired || !result) {
        logFailure(expired ? "no answer within " + std::to_string(m_timeoutSeconds) + " s"
                           : httplib::to_string(result.error()));
        return std::nullopt;
    }
    if (result->status < 200 || result->status > 299) {
        logFailure("status " + std::to_string(result->status));
        return std::nullopt;
    }
    const json reply = json::parse(result->body, nullptr, false);
    const json *content = nullptr;
    if (reply.is_object() && reply.contains("choices") && reply["choices"].is_array() && !reply["choices"].empty()) {
        const json &first = reply["choices"][0];
        if (first.is_object() && first.contains("message") && first["message"].is_object()
            && first["message"].contains("content") && first["message"]["content"].is_string())
            content = &first["message"]["content"];
    }
    if (!content) {
        logFailure("an answer without choices[0].message.content");
        return std::nullopt;
    }
    const std::string text = trimmed(content->get<std::string>());
    if (text.empty()) {
        logFailure("an empty answer");
        return std::nullopt;
    }
    return cutCharacters(text, kMaxAnswerCharacters);
}

} // namespace ledgora::functions
