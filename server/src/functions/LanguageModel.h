#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace ledgora {

struct LanguageModelSettings;

namespace functions {

// An OpenAI-compatible chat endpoint that rephrases the assistant's facts. Configured on the
// server only (never in the app); its key is sent to the endpoint and nowhere else, never
// logged. Any failure or a late answer gives nullopt, and the caller keeps its own answer.
class LanguageModel
{
public:
    // Throws ConfigError when the address is not an http(s) URL, or is plain http to a host
    // other than this machine (the key would cross the network in the clear).
    explicit LanguageModel(const LanguageModelSettings &settings);

    // Posts {model, messages} to <url>/chat/completions and returns the first choice's text,
    // trimmed and cut to 4000 characters; nullopt on any failure, which is logged without the
    // key or the conversation.
    std::optional<std::string> complete(const nlohmann::json &messages) const;

    const std::string &endpoint() const { return m_origin; }

private:
    std::string m_origin; // scheme://host:port
    std::string m_path;   // .../chat/completions
    std::string m_model;
    std::string m_key;
    int m_timeoutSeconds;
};

} // namespace functions
} // namespace ledgora
