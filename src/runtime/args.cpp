/*
 * Holds a command's arguments as a JSON object that is parsed lazily. of_text keeps the raw text
 * and of_stream keeps a stream; the first lookup reads and parses it once, and every later lookup
 * uses only the object. Each typed getter goes through require or find and throws ArgumentError
 * naming the key and the command when the key is absent or has the wrong type. The optional
 * getters treat an absent key and a null one alike.
 */
#include "runtime/args.hpp"

#include <cmath>

#include "common/strict_json.hpp"

namespace kr {

Args::Args(std::string command, nlohmann::json object)
    : command_(std::move(command)), object_(std::move(object)) {}

Args Args::of_text(std::string command, std::string text) {
  Args args(std::move(command), nlohmann::json());
  args.text_ = std::move(text);
  return args;
}

Args Args::of_stream(std::string command, std::shared_ptr<TextStream> text) {
  Args args(std::move(command), nlohmann::json());
  args.stream_ = std::move(text);
  return args;
}

// The stream and the text are reset before their results are checked, so a failed read or parse
// throws once. Later lookups then see the empty object_, find nothing and report a missing key.
void Args::read_text() const {
  if (stream_) {
    auto whole = stream_->whole();
    stream_.reset();
    if (!whole) throw ArgumentError(whole.error());
    text_ = std::move(*whole);
  }
  if (!text_) return;
  auto parsed = strict_json::read_value(*text_);
  text_.reset();
  if (!parsed) {
    throw ArgumentError("the message is not JSON: " + parsed.error());
  }
  if (!parsed->is_object()) {
    throw ArgumentError("the arguments of command `" + command_ + "` are not a JSON object");
  }
  object_ = std::move(*parsed);
}

const nlohmann::json* Args::find(std::string_view key) const {
  read_text();
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

const nlohmann::json& Args::require(std::string_view key) const {
  const auto* value = find(key);
  if (!value) {
    throw ArgumentError("invalid args `" + std::string(key) + "` for command `" + command_ +
                        "`: command " + command_ + " missing required key " + std::string(key));
  }
  return *value;
}

void Args::wrong(std::string_view key, std::string_view expected) const {
  throw ArgumentError("invalid args `" + std::string(key) + "` for command `" + command_ +
                      "`: expected " + std::string(expected));
}

std::string Args::text(std::string_view key) const {
  const auto& value = require(key);
  if (!value.is_string()) wrong(key, "a string");
  return value.get<std::string>();
}

bool Args::boolean(std::string_view key) const {
  const auto& value = require(key);
  if (!value.is_boolean()) wrong(key, "a boolean");
  return value.get<bool>();
}

float Args::decimal(std::string_view key) const {
  const auto& value = require(key);
  if (!value.is_number()) wrong(key, "a number");
  // The value is read as a double and narrowed, so an integer 3 gives 3.0f and very precise values
  // lose digits.
  return static_cast<float>(value.get<double>());
}

std::optional<std::uint16_t> Args::port(std::string_view key) const {
  const auto* value = find(key);
  if (!value || value->is_null()) return std::nullopt;
  // Only integer values pass: 8080 is accepted, while 80.0, -1 and 70000 all fall through to
  // wrong.
  if (value->is_number_integer()) {
    auto number = value->get<std::int64_t>();
    if (value->is_number_unsigned() ? value->get<std::uint64_t>() <= 65535
                                    : number >= 0 && number <= 65535) {
      return static_cast<std::uint16_t>(value->get<std::uint64_t>());
    }
  }
  // wrong throws, so this path ends without a return value.
  wrong(key, "a port number from 0 to 65535");
}

std::vector<std::string> Args::texts(std::string_view key) const {
  const auto& value = require(key);
  if (!value.is_array()) wrong(key, "a list of strings");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    // A single non-string item rejects the whole list.
    if (!item.is_string()) wrong(key, "a list of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

const nlohmann::json& Args::value(std::string_view key) const {
  return require(key);
}

std::optional<std::string> Args::optional_text(std::string_view key) const {
  const auto* value = find(key);
  // An explicit null is answered like an absent key; any other non-string value throws.
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) wrong(key, "a string");
  return value->get<std::string>();
}

std::optional<nlohmann::json> Args::optional_value(std::string_view key) const {
  const auto* value = find(key);
  if (!value || value->is_null()) return std::nullopt;
  return *value;
}

}  // namespace kr
