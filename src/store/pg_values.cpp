#include "store/pg_values.hpp"

#include <charconv>
#include <cmath>

#include "common/strict_json.hpp"

namespace kr::store {
namespace {

// From the server's catalogue (pg_type.oid); fixed across PostgreSQL releases.
constexpr TypeId kBool = 16;
constexpr TypeId kInt8 = 20;
constexpr TypeId kInt2 = 21;
constexpr TypeId kInt4 = 23;
constexpr TypeId kOid = 26;
constexpr TypeId kJson = 114;
constexpr TypeId kFloat4 = 700;
constexpr TypeId kFloat8 = 701;
constexpr TypeId kNumeric = 1700;
constexpr TypeId kJsonb = 3802;

nlohmann::json integer_or_text(std::string_view text) {
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc() && end == text.data() + text.size()) return value;
  return std::string(text);
}

// NaN and the infinities have no JSON number; they stay the server's text.
nlohmann::json number_or_text(std::string_view text) {
  auto parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_number() && (!parsed.is_number_float() || std::isfinite(parsed.get<double>()))) {
    return parsed;
  }
  return std::string(text);
}

}  // namespace

std::optional<std::string> parameter_text(const nlohmann::json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json column_value(TypeId type, std::string_view text) {
  switch (type) {
    case kBool:
      return text == "t";
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
      return integer_or_text(text);
    case kFloat4:
    case kFloat8:
    case kNumeric:
      return number_or_text(text);
    case kJson:
    case kJsonb: {
      // A document nested beyond the bound stays text, so nothing recursive walks it.
      auto parsed = strict_json::read_value(text);
      return parsed ? std::move(*parsed) : nlohmann::json(std::string(text));
    }
    default:
      return std::string(text);
  }
}

}  // namespace kr::store
