#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <variant>

// The body of a question to `business-ai-assistant`, checked before anything reaches the
// database. The hosted function (supabase/functions/business-ai-assistant) applies the same
// rules with the same texts, so both deployments refuse a bad request alike.
namespace ledgora::functions::assistant {

inline constexpr int kMaxQuestionCharacters = 2000;
inline constexpr int kMaxHistoryEntries = 8;
inline constexpr int kMaxHistoryCharacters = 4000;
inline constexpr int kMaxCurrencyCharacters = 16;
inline constexpr int kMaxOffsetMinutes = 840;
inline constexpr int kMaxTimeZoneCharacters = 64;

namespace text {
inline constexpr const char *kBodyNotObject = "The request body must be a JSON object.";
inline constexpr const char *kNoQuestion = "Type a question first.";
inline constexpr const char *kQuestionNotText = "question must be text.";
inline constexpr const char *kQuestionTooLong = "The question is too long: at most 2000 characters.";
inline constexpr const char *kHistoryList = "history must be a list of at most 8 earlier messages.";
inline constexpr const char *kHistoryEntry =
    "Each earlier message needs a role of \"user\" or \"assistant\" and a content of at most 4000 characters.";
inline constexpr const char *kOffset = "timezone_offset_minutes must be a whole number from -840 to 840.";
inline constexpr const char *kTimeZone = "time_zone must be a time zone name of at most 64 characters.";
inline constexpr const char *kBranch = "branch_id must be a branch id or empty.";
inline constexpr const char *kCurrency = "currency_code and currency_symbol must be texts of at most 16 characters.";
} // namespace text

struct Question
{
    std::string question;                           // trimmed, never empty
    nlohmann::json history = nlohmann::json::array(); // [{role, content}], at most 8
    int timezoneOffsetMinutes = 0;
    std::string timeZone;                           // IANA name ("Africa/Nairobi"), or "" for none
    std::string branchId;                           // lower-case UUID, or "" for none
    std::string currencyCode;
    std::string currencySymbol;
};

// The checked question, or the message that says what is wrong with the body.
std::variant<Question, std::string> readQuestion(const nlohmann::json &body);

// Characters as a reader counts them: Unicode code points of UTF-8 text.
size_t characterCount(const std::string &utf8);

} // namespace ledgora::functions::assistant
