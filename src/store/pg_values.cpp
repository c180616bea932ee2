/*
 * Converts between JSON and the text form PostgreSQL uses for parameters and result columns. One
 * template, value_of, turns a column's text into JSON by its type id and serves both
 * nlohmann::json and ordered_json. json_value adds the timestamp rewrite that to_json applies.
 * append_json_text writes the same JSON text straight into a buffer, with shortcuts for booleans,
 * integers and plain text.
 */
#include "store/pg_values.hpp"

#include <charconv>
#include <cmath>

#include "common/reply_pieces.hpp"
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
constexpr TypeId kTimestampTz = 1184;
constexpr TypeId kNumeric = 1700;
constexpr TypeId kJsonb = 3802;

// True only when the whole text is a base-10 integer that fits a long long; trailing characters or
// an out-of-range value such as "99999999999999999999" make it false.
bool whole_integer(std::string_view text, long long& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

template <class Json>
Json integer_or_text(std::string_view text) {
  long long value = 0;
  if (whole_integer(text, value)) return value;
  return std::string(text);
}

// A number without a point or exponent stays an integer, as a JSON reader would have it;
// NaN and the infinities have no JSON number and stay the server's text.
template <class Json>
Json number_or_text(std::string_view text) {
  // The integer is tried first, so "42" from a numeric column becomes the integer 42. "4.5" or
  // "1e3" fall through to the double parse, and 1e3 yields 1000.0.
  long long whole = 0;
  if (whole_integer(text, whole)) return whole;
  double value = 0;
  // A numeric too long for a long long, such as "99999999999999999999", still parses here as a
  // double. from_chars also reads "NaN" and "Infinity", which isfinite then turns away.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc() && end == text.data() + text.size() && std::isfinite(value)) {
    return value;
  }
  return std::string(text);
}

template <class Json>
Json value_of(TypeId type, std::string_view text) {
  switch (type) {
    case kBool:
      // The server writes a boolean as "t" or "f"; any text other than "t" becomes false.
      return text == "t";
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
      return integer_or_text<Json>(text);
    case kFloat4:
    case kFloat8:
    case kNumeric:
      return number_or_text<Json>(text);
    case kJson:
    case kJsonb: {
      // A document nested beyond the bound stays text, so nothing recursive walks it.
      auto parsed = strict_json::read_value(text);
      return parsed ? Json(std::move(*parsed)) : Json(std::string(text));
    }
    default:
      return std::string(text);
  }
}

}  // namespace

std::optional<std::string> parameter_text(const nlohmann::json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) return value.get<std::string>();
  // Compact output (indent -1). Invalid UTF-8 inside the value is replaced rather than throwing,
  // so binding never fails on bad bytes.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json column_value(TypeId type, std::string_view text) {
  return value_of<nlohmann::json>(type, text);
}

std::string xsd_timestamp(std::string_view iso) {
  std::string out(iso);
  auto space = out.find(' ');
  if (space == std::string::npos) return out;
  out[space] = 'T';
  // The offset follows the seconds: hours alone ("+00") gain their minutes.
  auto sign = out.find_first_of("+-", space);
  if (sign == std::string::npos) return out;
  // The offset runs to the next space or to the end. For "2026-01-02 03:04:05+00" the sign is at
  // 19 and the end at 22, a width of 3, so ":00" is added. "+05:30" has a width of 6 and is left
  // as it is.
  auto end = out.find(' ', sign);
  if (end == std::string::npos) end = out.size();
  if (end - sign == 3) out.insert(end, ":00");
  return out;
}

nlohmann::ordered_json json_value(TypeId type, std::string_view text) {
  if (type == kTimestampTz) return xsd_timestamp(text);
  return value_of<nlohmann::ordered_json>(type, text);
}

void append_json_text(std::string& out, TypeId type, std::string_view text) {
  long long whole = 0;
  switch (type) {
    case kBool:
      out += text == "t" ? "true" : "false";
      return;
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
      // Integers are reformatted by to_string. Text that does not parse is written as a JSON
      // string rather than as an invalid bare number.
      if (whole_integer(text, whole)) {
        out += std::to_string(whole);
      } else {
        append_json_string(out, text);
      }
      return;
    case kFloat4:
    case kFloat8:
    case kNumeric:
    case kJson:
    case kJsonb:
      // Numbers and documents go through json_value, so their text matches what
      // json_value(...).dump() gives.
      out += json_value(type, text).dump();
      return;
    case kTimestampTz:
      append_json_string(out, xsd_timestamp(text));
      return;
    default:
      append_json_string(out, text);
  }
}

}  // namespace kr::store
