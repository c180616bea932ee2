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

// The same as PostgreSQL's own to_json writes it: a timestamp in the XML Schema form
// ("2026-01-02T03:04:05+00:00"), every other value as column_value has it.
nlohmann::ordered_json json_value(TypeId type, std::string_view text);

// The JSON text of the same value (json_value(...).dump()), appended to `out`; texts and
// integers, most of a long document's fields, are written without making a value of them.
void append_json_text(std::string& out, TypeId type, std::string_view text);

// A timestamp's text in the session's ISO style ("2026-01-02 03:04:05+00") in the form
// to_json writes; "infinity" and "-infinity" stay as they are.
std::string xsd_timestamp(std::string_view iso);

}  // namespace kr::store
