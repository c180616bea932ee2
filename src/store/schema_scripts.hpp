#pragma once

#include <string>

namespace kr::store {

// The two scripts that build a store: the schema script (tables, indexes, lookup rows and
// functions, every statement safe to apply again) and the carry-forward script (the generic
// functions a rebuild uses to bring rows across).
struct SchemaScripts {
  std::string schema;
  std::string carry_forward;
};

// The scripts compiled into the program.
const SchemaScripts& compiled_schema_scripts();

// SHA-256 of the schema script's bytes followed directly by the carry-forward script's, as
// 64 lowercase hexadecimal digits: any change to either, comments included, changes it.
std::string schema_fingerprint(const SchemaScripts& scripts);

}  // namespace kr::store
