#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

// Reading JSON documents into declared records, strictly: a key given twice, a required key
// that is missing, a value of the wrong kind or anything after the document fails the whole
// read with a description that ends in "at line L column C". Keys a record does not declare
// are skipped whatever they hold. A record may also be written as an array of its field values
// in declared order, with optional fields left off the end.
//
// A successful read answers the document normalised: every record as an object holding all of
// its declared fields in declared order (absent ones with their declared value), lists as
// arrays, and `any` values as they were given. Callers turn that into their own structs.
namespace kr::strict_json {

struct Field;

// What one value must be.
class Shape {
 public:
  static Shape text();
  static Shape boolean();
  // A whole number from 0 to `max`; `name` is how failures name the expectation.
  static Shape unsigned_integer(std::uint64_t max, std::string name);
  static Shape unsigned32();
  static Shape unsigned64();
  // Any JSON number, kept as the nearest 32-bit float; one beyond the float's range fails.
  static Shape float32();
  // Any JSON value at all, null included, kept as given.
  static Shape any();
  static Shape list_of(Shape element);
  // A record named `name` (failures say "struct {name}") with its fields in declared order.
  static Shape record(std::string name, std::vector<Field> fields);
  // The inner shape, or null.
  static Shape or_null(Shape inner);

  struct Node;
  const Node& node() const { return *node_; }

 private:
  explicit Shape(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

struct Field {
  std::string key;
  Shape shape;
  // The value taken when the field is absent; none means the field is required.
  std::optional<nlohmann::ordered_json> when_absent;
};

inline Field required(std::string key, Shape shape) {
  return Field{std::move(key), std::move(shape), std::nullopt};
}
inline Field optional(std::string key, Shape shape, nlohmann::ordered_json when_absent) {
  return Field{std::move(key), std::move(shape), std::move(when_absent)};
}

// The keys met so far in one object being read, to refuse one given twice. Objects are mostly
// small, so the first keys are compared one by one and a set is built only for a large one.
class KeysSeen {
 public:
  // False when the key was met before.
  bool add(const std::string& key);
  void clear();

 private:
  static constexpr std::size_t kFewKeys = 16;
  std::vector<std::string> few_;
  std::size_t used_ = 0;
  std::unordered_set<std::string> many_;
};

// One KeysSeen per object open around a reader, kept for the next object of the same depth so
// that reading many small objects allocates nothing for them.
class OpenObjects {
 public:
  void open();
  void close() { --depth_; }
  // False when the innermost open object already has the key.
  bool add_key(const std::string& key) { return stack_[depth_ - 1].add(key); }

 private:
  std::vector<KeysSeen> stack_;
  std::size_t depth_ = 0;
};

// The deepest nesting of arrays and objects that a document read here may have. Copying,
// printing and comparing JSON values recurse once per level, so a deeper value from outside
// could overflow the stack; it is refused before anything is built from it.
inline constexpr std::size_t kMaxDepth = 512;

// The text with every leading byte-order mark (U+FEFF) removed.
std::string_view without_byte_order_marks(std::string_view text);

// Reads one document of the given shape, skipping leading byte-order marks. The failure text
// is the reader's description alone; callers say which document it was.
Result<nlohmann::ordered_json> read(std::string_view text, const Shape& shape);

// Reads one JSON value of any kind, skipping leading byte-order marks, as the generic value
// (objects with sorted keys) that engine messages, command arguments and stored documents are
// held in. A key given twice in one object fails, as it does in a record ("duplicate field
// `{key}`"): which of the two was meant cannot be known. Failures name the problem and end in
// "at line L column C".
Result<nlohmann::json> read_value(std::string_view text);

// Reads the file as UTF-8 and then as a document of the given shape. Failures:
// "cannot read {path}: {system error}" and "{path} is invalid: {description}".
Result<nlohmann::ordered_json> read_file(const std::filesystem::path& file, const Shape& shape);

// The value pretty-printed with two spaces per level and no final line break, as the
// program's own JSON files are written. Fails only for text that is not UTF-8.
Result<std::string> pretty(const nlohmann::ordered_json& value);

// A JSON number that prints as the shortest text of the 32-bit float (1.15 as 1.15, not as
// the digits of its double widening).
nlohmann::ordered_json float32_value(float value);

}  // namespace kr::strict_json
