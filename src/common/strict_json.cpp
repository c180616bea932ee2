/*
 * Reads JSON text against an expected shape by feeding the parser's SAX events into a stack of
 * frames, checking each value as it arrives instead of building a generic value first. read strips
 * leading byte-order marks and refuses NUL bytes. It then parses through a TrackedIterator that
 * records the furthest byte read, which is how every failure is given a line and column. A record
 * accepts an object by key or an array by field position; unknown keys are skipped and absent
 * fields take their defaults. The result is an object with the fields in declared order.
 * read_value gives untyped values the same depth bound and duplicate-key refusal through
 * ValueReader, which forwards to the library's DOM builder.
 */
#include "common/strict_json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <unordered_set>

#include "common/files.hpp"
#include "common/text.hpp"

namespace kr::strict_json {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

// One node of a shape tree; which members matter depends on kind.
struct Shape::Node {
  enum class Kind { Text, Boolean, Unsigned, Float32, Any, List, Record, Nullable };
  Kind kind;
  std::string name;          // Unsigned: the expectation; Record: the record's name
  std::uint64_t max = 0;     // Unsigned
  std::vector<Shape> inner;  // List, Nullable: one element
  // Record only: the declared order fixes both the array form's positions and the key order of the
  // output.
  std::vector<Field> fields;
};

namespace {
using Kind = Shape::Node::Kind;

// The shortest text that reads back as the same double; it is used only in failure messages.
std::string double_text(double value) {
  char digits[64];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

std::string expected_text(const Shape::Node& node) {
  switch (node.kind) {
    case Kind::Text:
      return "a string";
    case Kind::Boolean:
      return "a boolean";
    case Kind::Unsigned:
      return node.name;
    case Kind::Float32:
      return "a 32-bit float";
    case Kind::Any:
      return "any valid JSON value";
    case Kind::List:
      return "a sequence";
    case Kind::Record:
      return "struct " + node.name;
    case Kind::Nullable:
      // A nullable is described by what it wraps, so a null-or-string field's message says "a
      // string".
      return expected_text(node.inner.front().node());
  }
  return {};
}

// The number of leading fields an array form must hold: up to the last required one.
std::size_t required_prefix(const Shape::Node& record) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    if (!record.fields[i].when_absent) count = i + 1;
  }
  return count;
}

std::string position_text(std::string_view whole, std::size_t offset) {
  offset = std::min(offset, whole.size());
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (whole[i] == '\n') {
      ++line;
      column = 0;
    } else if ((static_cast<unsigned char>(whole[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

const std::string kTooDeep = "nested deeper than " + std::to_string(kMaxDepth) + " levels";

// The parser's own description without its identifier and position (ours is added).
std::string parse_error_text(const nlohmann::detail::exception& e) {
  // The library's message starts with its identifier and position, ending in ": ". Erasing through
  // the first ": " leaves the description, which is passed through utf8_lossy because it can quote
  // input bytes.
  std::string message = e.what();
  if (auto colon = message.find(": "); colon != std::string::npos) message.erase(0, colon + 2);
  return utf8_lossy(message);
}

// An input iterator over the text that remembers how far the parser has read, so that every
// event can be placed at a line and column.
class TrackedIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackedIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
  reference operator*() const { return *at_; }
  TrackedIterator& operator++() {
    ++at_;
    if (at_ > *furthest_) *furthest_ = at_;
    return *this;
  }
  TrackedIterator operator++(int) {
    TrackedIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackedIterator& other) const { return at_ == other.at_; }
  bool operator!=(const TrackedIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  const char** furthest_;
};

// Walks the parser's events against the expected shape, building the normalised value.
class RecordReader {
 public:
  RecordReader(std::string_view whole, std::size_t start, const Shape& root)
      : whole_(whole), start_(start), furthest_(whole.data() + start), root_(root) {}

  const char** furthest() { return &furthest_; }
  std::optional<ordered_json>& result() { return result_; }
  const std::string& failure() const { return failure_; }

  // Each scalar names itself only when it turns out to be wrong: describing every value up
  // front (quoting every string) would cost more than the parse itself.
  bool null() {
    return scalar(nullptr, [] { return std::string("null"); });
  }
  bool boolean(bool value) {
    return scalar(value,
                  [value] { return std::string("boolean `") + (value ? "true" : "false") + "`"; });
  }
  bool number_integer(std::int64_t value) {
    return scalar(value, [value] { return "integer `" + std::to_string(value) + "`"; });
  }
  bool number_unsigned(std::uint64_t value) {
    return scalar(value, [value] { return "integer `" + std::to_string(value) + "`"; });
  }
  bool number_float(double value, const std::string&) {
    return scalar(value, [value] { return "floating point `" + double_text(value) + "`"; });
  }
  bool string(std::string& value) {
    return scalar(value, [&value] { return "string " + quoted_text(value); });
  }
  bool binary(nlohmann::ordered_json::binary_t&) { return fail_here("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool key(std::string& key);
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // position counts from the body after the byte-order marks, hence start_ is added.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    failure_ = parse_error_text(e) + position_text(start_ + position);
    return false;
  }

 private:
  // Record is a record given as an object, and RecordArray one given as an array by position. List
  // is a typed sequence; AnyObject and AnyArray are untyped. Skip is an ignored value, such as an
  // unknown key's value, whose inner nesting is counted.
  enum class FrameKind { Record, RecordArray, List, AnyObject, AnyArray, Skip };
  struct Frame {
    FrameKind kind;
    const Shape::Node* shape = nullptr;
    // An empty slot means the field was not given, which close tells apart from a given null.
    std::vector<std::optional<ordered_json>> values;  // Record, RecordArray: by field
    std::optional<std::size_t> pending;               // Record: field awaiting its value
    std::size_t next = 0;                             // RecordArray: next field
    ordered_json built;                               // List, AnyObject, AnyArray
    std::string key;                                  // AnyObject: key awaiting its value
    std::size_t depth = 0;                            // Skip: nesting left to close
    std::unordered_set<std::string> keys;             // AnyObject: the keys met so far
  };
  // What the next value must be: a shape, any value, or nothing (skipped).
  struct Expect {
    enum { Shaped, Anything, Skipped } what;
    const Shape::Node* shape = nullptr;
  };

  std::string position_text(std::size_t offset) const {
    return strict_json::position_text(whole_, offset);
  }

  // Where the parser stands now. A number is only known to end when the character after it
  // has been read, so that one character is not counted.
  std::size_t here(bool after_number = false) const {
    auto offset = static_cast<std::size_t>(furthest_ - whole_.data());
    if (after_number && offset > 0 && offset <= whole_.size() &&
        std::string_view("0123456789+-.eE").find(whole_[offset - 1]) == std::string_view::npos) {
      --offset;
    }
    return offset;
  }

  bool fail_at(std::string message, std::size_t offset) {
    failure_ = std::move(message) + position_text(offset);
    return false;
  }
  bool fail_here(std::string message) { return fail_at(std::move(message), here()); }

  Expect expect() {
    if (stack_.empty()) return {Expect::Shaped, &root_.node()};
    Frame& top = stack_.back();
    switch (top.kind) {
      case FrameKind::Record:
        // No pending field means the key was unknown, so its value is skipped.
        if (!top.pending) return {Expect::Skipped};
        return {Expect::Shaped, &top.shape->fields[*top.pending].shape.node()};
      case FrameKind::RecordArray:
        if (top.next >= top.shape->fields.size()) return {Expect::Shaped, nullptr};
        return {Expect::Shaped, &top.shape->fields[top.next].shape.node()};
      case FrameKind::List:
        return {Expect::Shaped, &top.shape->inner.front().node()};
      case FrameKind::AnyObject:
      case FrameKind::AnyArray:
        return {Expect::Anything};
      case FrameKind::Skip:
        return {Expect::Skipped};
    }
    return {Expect::Skipped};
  }

  // The length given is fields plus one, since the failure comes at the first element past the
  // last field. A record of 2 fields given [1,2,3] reports "invalid length 3, expected struct X
  // with 2 elements".
  bool too_many_elements(std::size_t offset) {
    const Shape::Node& record = *stack_.back().shape;
    return fail_at("invalid length " + std::to_string(record.fields.size() + 1) +
                       ", expected struct " + record.name + " with " +
                       std::to_string(record.fields.size()) + " elements",
                   offset);
  }

  // Hands a finished value to whatever holds it.
  void deliver(ordered_json value) {
    if (stack_.empty()) {
      result_ = std::move(value);
      return;
    }
    Frame& top = stack_.back();
    switch (top.kind) {
      // Clearing pending makes the record wait for its next key; RecordArray instead moves to the
      // next field position.
      case FrameKind::Record:
        top.values[*top.pending] = std::move(value);
        top.pending.reset();
        break;
      case FrameKind::RecordArray:
        top.values[top.next++] = std::move(value);
        break;
      case FrameKind::List:
      case FrameKind::AnyArray:
        top.built.push_back(std::move(value));
        break;
      case FrameKind::AnyObject: {
        // ordered_json looks keys up one by one; a large generic object would take quadratic
        // time, so members are appended directly (`key` has refused a repeated one).
        auto& members = static_cast<ordered_json::object_t::Container&>(
            top.built.get_ref<ordered_json::object_t&>());
        members.emplace_back(std::move(top.key), std::move(value));
        break;
      }
      case FrameKind::Skip:
        break;
    }
  }

  template <class Value, class Describe>
  bool scalar(Value value, Describe describe) {
    // Only numbers need here() to step back over the character that ended them.
    bool is_number = std::is_arithmetic_v<Value> && !std::is_same_v<Value, bool>;
    Expect expected = expect();
    if (expected.what == Expect::Skipped) {
      if (!stack_.empty() && stack_.back().kind == FrameKind::Record) stack_.back().pending.reset();
      return true;
    }
    if (expected.what == Expect::Anything) {
      deliver(ordered_json(value));
      return true;
    }
    if (!expected.shape) return too_many_elements(here(is_number));
    const Shape::Node* shape = expected.shape;
    // null is taken as it is; any other value is checked against the wrapped shape, and the
    // messages then name that shape.
    if (shape->kind == Kind::Nullable) {
      if constexpr (std::is_same_v<Value, std::nullptr_t>) {
        deliver(nullptr);
        return true;
      }
      shape = &shape->inner.front().node();
    }
    auto mismatch = [&] {
      return fail_at("invalid type: " + describe() + ", expected " + expected_text(*shape),
                     here(is_number));
    };
    auto out_of_range = [&] {
      return fail_at("invalid value: " + describe() + ", expected " + expected_text(*shape),
                     here(is_number));
    };
    switch (shape->kind) {
      case Kind::Any:
        deliver(ordered_json(value));
        return true;
      case Kind::Text:
        if constexpr (std::is_same_v<Value, std::string>) {
          deliver(std::move(value));
          return true;
        }
        return mismatch();
      case Kind::Boolean:
        if constexpr (std::is_same_v<Value, bool>) {
          deliver(value);
          return true;
        }
        return mismatch();
      case Kind::Unsigned:
        if constexpr (std::is_same_v<Value, std::uint64_t>) {
          // The parser gives non-negative integers as number_unsigned and negative ones as
          // number_integer. So -1 against unsigned32 gives "invalid value: integer `-1`, expected
          // an unsigned 32-bit integer", and 4294967296 is refused as out of range too.
          if (value > shape->max) return out_of_range();
          deliver(value);
          return true;
        } else if constexpr (std::is_same_v<Value, std::int64_t>) {
          if (value < 0 || static_cast<std::uint64_t>(value) > shape->max) return out_of_range();
          deliver(static_cast<std::uint64_t>(value));
          return true;
        }
        return mismatch();
      case Kind::Float32:
        // Integers and floats alike are narrowed to float, and a result that is not finite is
        // refused as out of range.
        if constexpr (std::is_arithmetic_v<Value> && !std::is_same_v<Value, bool>) {
          auto narrowed = static_cast<float>(value);
          if (!std::isfinite(narrowed)) return out_of_range();
          deliver(float32_value(narrowed));
          return true;
        }
        return mismatch();
      default:
        return mismatch();
    }
  }

  bool open(bool object) {
    // The depth is counted before anything else, so skipped values and untyped values are bound by
    // kMaxDepth too.
    if (++depth_ > kMaxDepth) return fail_here(kTooDeep);
    std::string unexpected = object ? "map" : "sequence";
    Expect expected = expect();
    if (expected.what == Expect::Skipped) {
      if (!stack_.empty() && stack_.back().kind == FrameKind::Skip) {
        ++stack_.back().depth;
      } else {
        // A Skip frame starts at 1 for the container just opened; each open inside it adds one,
        // and each close takes one off.
        stack_.push_back(Frame{FrameKind::Skip, nullptr, {}, {}, 0, {}, {}, 1});
      }
      return true;
    }
    if (expected.what == Expect::Anything) {
      stack_.push_back(Frame{object ? FrameKind::AnyObject : FrameKind::AnyArray});
      stack_.back().built = object ? ordered_json::object() : ordered_json::array();
      return true;
    }
    if (!expected.shape) return too_many_elements(here());
    const Shape::Node* shape = expected.shape;
    // A container cannot be null, so a nullable shape simply unwraps here.
    if (shape->kind == Kind::Nullable) shape = &shape->inner.front().node();
    if (shape->kind == Kind::Any) {
      stack_.push_back(Frame{object ? FrameKind::AnyObject : FrameKind::AnyArray});
      stack_.back().built = object ? ordered_json::object() : ordered_json::array();
      return true;
    }
    if (shape->kind == Kind::Record) {
      stack_.push_back(Frame{object ? FrameKind::Record : FrameKind::RecordArray, shape});
      stack_.back().values.resize(shape->fields.size());
      return true;
    }
    // A record accepts either container, while a list accepts only an array. A map where a list is
    // expected fails with "invalid type: map, expected a sequence".
    if (shape->kind == Kind::List && !object) {
      stack_.push_back(Frame{FrameKind::List, shape});
      stack_.back().built = ordered_json::array();
      return true;
    }
    return fail_here("invalid type: " + unexpected + ", expected " + expected_text(*shape));
  }

  bool close() {
    // This undoes the increment made by open. The parser pairs every close with the last open, so
    // the top frame is the container being closed.
    --depth_;
    Frame& top = stack_.back();
    switch (top.kind) {
      case FrameKind::Skip:
        // Only the outermost close of the skipped value pops the frame.
        if (--top.depth > 0) return true;
        stack_.pop_back();
        if (!stack_.empty() && stack_.back().kind == FrameKind::Record)
          stack_.back().pending.reset();
        return true;
      case FrameKind::List:
      case FrameKind::AnyObject:
      case FrameKind::AnyArray: {
        ordered_json built = std::move(top.built);
        stack_.pop_back();
        deliver(std::move(built));
        return true;
      }
      case FrameKind::Record:
      case FrameKind::RecordArray:
        break;
    }
    const Shape::Node& record = *top.shape;
    // An array may stop after its last required field. With fields a (required) and b (defaulted),
    // [1] is accepted and b takes its default, while [] fails with "invalid length 0, expected
    // struct X with 1 elements".
    if (top.kind == FrameKind::RecordArray && top.next < required_prefix(record)) {
      return fail_here("invalid length " + std::to_string(top.next) + ", expected struct " +
                       record.name + " with " + std::to_string(required_prefix(record)) +
                       " elements");
    }
    // Output keys follow the declared order, whatever order the input used.
    ordered_json out = ordered_json::object();
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
      const Field& field = record.fields[i];
      if (top.values[i]) {
        out[field.key] = std::move(*top.values[i]);
      } else if (field.when_absent) {
        out[field.key] = *field.when_absent;
      } else {
        // Only the object form reaches this. An array that passed the prefix check left off
        // nothing but defaulted fields.
        return fail_here("missing field `" + field.key + "`");
      }
    }
    stack_.pop_back();
    deliver(std::move(out));
    return true;
  }

  std::string_view whole_;
  std::size_t start_;  // where the document starts, after its byte-order marks
  const char* furthest_;
  const Shape& root_;
  std::vector<Frame> stack_;
  std::size_t depth_ = 0;  // arrays and objects open around the parser
  std::optional<ordered_json> result_;
  std::string failure_;
};

// For an untyped object, a repeated key is refused and the key is held until its value arrives.
// For a record, an unknown key leaves pending empty so its value is skipped, and a key given twice
// is refused because its slot is already filled. Keys met inside a skipped value are ignored.
bool RecordReader::key(std::string& key) {
  Frame& top = stack_.back();
  if (top.kind == FrameKind::AnyObject) {
    if (!top.keys.insert(key).second) return fail_here("duplicate field `" + utf8_lossy(key) + "`");
    top.key = key;
  } else if (top.kind == FrameKind::Record) {
    const auto& fields = top.shape->fields;
    top.pending.reset();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != key) continue;
      if (top.values[i]) return fail_here("duplicate field `" + key + "`");
      top.pending = i;
      break;
    }
  }
  return true;
}

// Builds a generic value from the parser's events, refusing nesting beyond the bound.
class ValueReader {
 public:
  ValueReader(std::string_view whole, std::size_t start, nlohmann::json& out)
      : whole_(whole), start_(start), furthest_(whole.data() + start), dom_(out, false) {}

  const char** furthest() { return &furthest_; }
  const std::string& failure() const { return failure_; }

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(std::int64_t value) { return dom_.number_integer(value); }
  bool number_unsigned(std::uint64_t value) { return dom_.number_unsigned(value); }
  bool number_float(double value, const std::string& text) {
    return dom_.number_float(value, text);
  }
  bool string(std::string& value) { return dom_.string(value); }
  bool binary(nlohmann::json::binary_t& value) { return dom_.binary(value); }
  bool start_object(std::size_t size) {
    if (!deeper()) return false;
    // objects_ keeps one key set per open object, so the same key in sibling or nested objects is
    // not a duplicate.
    objects_.open();
    return dom_.start_object(size);
  }
  bool start_array(std::size_t size) { return deeper() && dom_.start_array(size); }
  bool key(std::string& key) {
    if (!objects_.add_key(key)) {
      failure_ = "duplicate field `" + utf8_lossy(key) + "`" +
                 position_text(whole_, static_cast<std::size_t>(furthest_ - whole_.data()));
      return false;
    }
    return dom_.key(key);
  }
  bool end_object() {
    --depth_;
    objects_.close();
    return dom_.end_object();
  }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    failure_ = parse_error_text(e) + position_text(whole_, start_ + position);
    return false;
  }

 private:
  bool deeper() {
    if (++depth_ <= kMaxDepth) return true;
    failure_ =
        kTooDeep + position_text(whole_, static_cast<std::size_t>(furthest_ - whole_.data()));
    return false;
  }

  std::string_view whole_;
  std::size_t start_;
  const char* furthest_;
  std::size_t depth_ = 0;
  OpenObjects objects_;
  nlohmann::detail::json_sax_dom_parser<nlohmann::json> dom_;
  std::string failure_;
};

// The parser takes a NUL byte for the end of the text, so that whatever followed one would go
// unread and unchecked; no JSON text holds one, so it is refused where it stands.
Status refuse_nul_bytes(std::string_view whole, std::size_t start) {
  auto at = whole.find('\0', start);
  if (at == std::string_view::npos) return {};
  // The offset is that of the NUL byte itself within the whole text, marks included.
  return fail("a NUL byte, which JSON text cannot hold," + position_text(whole, at));
}

}  // namespace

// Up to kFewKeys keys live in a small vector that is searched one by one. The first new key beyond
// that moves them all into the hash set, which then takes every later key. The function returns
// false for a repeat.
bool KeysSeen::add(const std::string& key) {
  if (!many_.empty()) return many_.insert(key).second;
  for (std::size_t i = 0; i < used_; ++i) {
    if (few_[i] == key) return false;
  }
  if (used_ < kFewKeys) {
    if (used_ < few_.size()) {
      few_[used_].assign(key);
    } else {
      few_.push_back(key);
    }
    ++used_;
    return true;
  }
  // Reached only when the vector is full and the key is not in it, so the key is new.
  many_.insert(few_.begin(), few_.begin() + static_cast<std::ptrdiff_t>(used_));
  many_.insert(key);
  return true;
}

void KeysSeen::clear() {
  // The strings in few_ stay allocated and are reused by assign after a clear; used_ being zero
  // hides them.
  used_ = 0;
  many_.clear();
}

void OpenObjects::open() {
  // A slot already allocated at this depth is reused and cleared rather than made anew.
  if (depth_ == stack_.size()) stack_.emplace_back();
  stack_[depth_++].clear();
}

Shape Shape::text() {
  // Each factory allocates one node and hands it to Shape as a shared pointer. The Node members
  // initialise in the order kind, name, max, inner, fields.
  return Shape(std::make_shared<Node>(Node{Kind::Text}));
}
Shape Shape::boolean() {
  return Shape(std::make_shared<Node>(Node{Kind::Boolean}));
}
Shape Shape::unsigned_integer(std::uint64_t max, std::string name) {
  return Shape(std::make_shared<Node>(Node{Kind::Unsigned, std::move(name), max}));
}
Shape Shape::unsigned32() {
  return unsigned_integer(UINT32_MAX, "an unsigned 32-bit integer");
}
Shape Shape::unsigned64() {
  return unsigned_integer(UINT64_MAX, "an unsigned 64-bit integer");
}
Shape Shape::float32() {
  return Shape(std::make_shared<Node>(Node{Kind::Float32}));
}
Shape Shape::any() {
  return Shape(std::make_shared<Node>(Node{Kind::Any}));
}
Shape Shape::list_of(Shape element) {
  return Shape(std::make_shared<Node>(Node{Kind::List, {}, 0, {std::move(element)}}));
}
Shape Shape::record(std::string name, std::vector<Field> fields) {
  return Shape(
      std::make_shared<Node>(Node{Kind::Record, std::move(name), 0, {}, std::move(fields)}));
}
Shape Shape::or_null(Shape inner) {
  return Shape(std::make_shared<Node>(Node{Kind::Nullable, {}, 0, {std::move(inner)}}));
}

std::string_view without_byte_order_marks(std::string_view text) {
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  while (text.substr(0, mark.size()) == mark) text.remove_prefix(mark.size());
  return text;
}

Result<ordered_json> read(std::string_view text, const Shape& shape) {
  std::string_view body = without_byte_order_marks(text);
  // start counts the stripped marks, so that positions are reported within the whole text while
  // the parser reads only the body.
  std::size_t start = text.size() - body.size();
  if (auto clean = refuse_nul_bytes(text, start); !clean) return std::move(clean).take_error();
  RecordReader reader(text, start, shape);
  TrackedIterator first(body.data(), reader.furthest());
  TrackedIterator last(body.data() + body.size(), reader.furthest());
  // sax_parse is strict by default, so text after the single top-level value fails. On success the
  // root value has been delivered, and result_ holds it.
  if (!ordered_json::sax_parse(first, last, &reader)) return fail(reader.failure());
  return std::move(*reader.result());
}

Result<nlohmann::json> read_value(std::string_view text) {
  std::string_view body = without_byte_order_marks(text);
  if (auto clean = refuse_nul_bytes(text, text.size() - body.size()); !clean) {
    return std::move(clean).take_error();
  }
  nlohmann::json value;
  ValueReader reader(text, text.size() - body.size(), value);
  TrackedIterator first(body.data(), reader.furthest());
  TrackedIterator last(body.data() + body.size(), reader.furthest());
  if (!nlohmann::json::sax_parse(first, last, &reader)) return fail(reader.failure());
  return value;
}

Result<ordered_json> read_file(const fs::path& file, const Shape& shape) {
  auto text = read_utf8_file(file);
  // Both failures name the file; a read failure and an invalid content are told apart by their
  // wording.
  if (!text) return fail("cannot read " + utf8_lossy(file.string()) + ": " + text.error());
  auto value = read(*text, shape);
  if (!value) return fail(utf8_lossy(file.string()) + " is invalid: " + value.error());
  return value;
}

Result<std::string> pretty(const ordered_json& value) {
  try {
    // The strict handler throws on invalid UTF-8 in a string rather than replacing it. The
    // library's bracketed identifier is erased from the message, leaving the description.
    return value.dump(2, ' ', false, ordered_json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    std::string message = e.what();
    if (auto bracket = message.find("] "); bracket != std::string::npos)
      message.erase(0, bracket + 2);
    return fail(utf8_lossy(message));
  }
}

ordered_json float32_value(float value) {
  char digits[64];
  // Prints the float in its shortest round-trip form and reads that text back as a double. The
  // stored value therefore dumps as the short decimal: 0.1f becomes 0.1 rather than
  // 0.10000000149011612.
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  *end = '\0';
  return std::strtod(digits, nullptr);
}

}  // namespace kr::strict_json
