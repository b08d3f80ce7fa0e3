#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

// JSON from outside is parsed only when it is nested no deeper than kMaxJsonDepth. The parser
// itself copes with any depth, but writing a value out again (dump) recurses once per level, so
// a body nested 100,000 deep would take the server down later, wherever it is written.
namespace ledgora {

inline constexpr int kMaxJsonDepth = 64;

// True when no array or object in `text` is nested deeper than `limit` (strings are skipped;
// the text need not be valid JSON).
bool jsonDepthWithin(std::string_view text, int limit = kMaxJsonDepth);

// nlohmann::json::parse without exceptions, refusing texts nested deeper than the limit: the
// result is discarded (is_discarded()) for both.
nlohmann::json parseBoundedJson(std::string_view text, int limit = kMaxJsonDepth);

} // namespace ledgora
