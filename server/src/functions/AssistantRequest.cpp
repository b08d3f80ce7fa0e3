#include "functions/AssistantRequest.h"

#include <cmath>
#include <regex>

namespace ledgora::functions::assistant {

using nlohmann::json;

namespace {

// ASCII white space only, as the hosted function trims: the same question must give the same
// answer in both deployments.
std::string trimmed(const std::string &s)
{
    const char *ws = " \t\n\r\f\v";
    const auto first = s.find_first_not_of(ws);
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

bool absent(const json &body, const char *key)
{
    return !body.contains(key) || body[key].is_null();
}

} // namespace

size_t characterCount(const std::string &utf8)
{
    size_t n = 0;
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80;
    return n;
}

std::variant<Question, std::string> readQuestion(const json &body)
{
    if (!body.is_object())
        return std::string(text::kBodyNotObject);
    Question q;

    if (absent(body, "question"))
        return std::string(text::kNoQuestion);
    if (!body["question"].is_string())
        return std::string(text::kQuestionNotText);
    q.question = trimmed(body["question"].get<std::string>());
    if (q.question.empty())
        return std::string(text::kNoQuestion);
    if (characterCount(q.question) > size_t(kMaxQuestionCharacters))
        return std::string(text::kQuestionTooLong);

    if (!absent(body, "history")) {
        const json &history = body["history"];
        if (!history.is_array() || history.size() > size_t(kMaxHistoryEntries))
            return std::string(text::kHistoryList);
        for (const auto &entry : history) {
            if (!entry.is_object() || !entry.contains("role") || !entry["role"].is_string()
                || !entry.contains("content") || !entry["content"].is_string())
                return std::string(text::kHistoryEntry);
            const std::string role = entry["role"];
            const std::string content = entry["content"];
            if ((role != "user" && role != "assistant") || characterCount(content) > size_t(kMaxHistoryCharacters))
                return std::string(text::kHistoryEntry);
            q.history.push_back({{"role", role}, {"content", content}});
        }
    }

    if (!absent(body, "timezone_offset_minutes")) {
        const json &offset = body["timezone_offset_minutes"];
        if (!offset.is_number())
            return std::string(text::kOffset);
        const double value = offset.get<double>();
        if (!std::isfinite(value) || value != std::floor(value) || std::fabs(value) > kMaxOffsetMinutes)
            return std::string(text::kOffset);
        q.timezoneOffsetMinutes = static_cast<int>(value);
    }

    // The zone's name is only bounded here: whether it names a zone is the database's to say, and
    // an unknown one falls back to the offset there.
    if (!absent(body, "time_zone")) {
        if (!body["time_zone"].is_string()
            || characterCount(body["time_zone"].get<std::string>()) > size_t(kMaxTimeZoneCharacters))
            return std::string(text::kTimeZone);
        q.timeZone = body["time_zone"].get<std::string>();
    }

    if (!absent(body, "branch_id")) {
        if (!body["branch_id"].is_string())
            return std::string(text::kBranch);
        std::string branch = body["branch_id"];
        static const std::regex uuid("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
        if (!branch.empty() && !std::regex_match(branch, uuid))
            return std::string(text::kBranch);
        for (char &c : branch)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        q.branchId = branch;
    }

    for (const auto &[key, target] : {std::pair{"currency_code", &q.currencyCode},
                                      std::pair{"currency_symbol", &q.currencySymbol}}) {
        if (absent(body, key))
            continue;
        if (!body[key].is_string() || characterCount(body[key].get<std::string>()) > size_t(kMaxCurrencyCharacters))
            return std::string(text::kCurrency);
        *target = body[key].get<std::string>();
    }
    return q;
}

} // namespace ledgora::functions::assistant
