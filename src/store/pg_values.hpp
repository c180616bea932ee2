#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kr::store {

// PostgreSQL type ids that the store reads as something other than text.
using TypeId = unsigned int;

// The text a JSON value binds as, for a parameter sent untyped so that PostgreSQL converts
// it to whatever type the statement needs: a string as itself, a number or boolean as its
// JSON text, an object or list as JSON text, null as SQL NULL.
std::optional<std::string> parameter_text(const nlohmann::json& value);

// A result column's text as JSON by its type: booleans, integers and finite numbers as
// numbers, json and jsonb as the value they hold, everything else as a string.
nlohmann::json column_value(TypeId type, std::string_view text);

}  // namespace kr::store
