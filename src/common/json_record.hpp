#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/strict_json.hpp"
#include "common/text.hpp"

// A struct stored as a JSON record, its fields declared once: the strict reader's shape, the
// writer (keys in declared order) and the reader of the normalised document all come from the
// one list, so a new field is one line.
namespace kr::strict_json {

// How one C++ type is declared, written and read. A field takes its codec from its member's
// type unless it names one.
template <class T>
struct Codec;

// The shape of a value JSON holds as it is: a boolean, a text, a whole number within the
// type's range, or any value at all (kept as given).
template <class T>
Shape plain_shape() {
  if constexpr (std::is_same_v<T, bool>) return Shape::boolean();
  if constexpr (std::is_same_v<T, std::string>) return Shape::text();
  if constexpr (std::is_same_v<T, std::uint32_t>) return Shape::unsigned32();
  if constexpr (std::is_same_v<T, std::uint64_t>) return Shape::unsigned64();
  if constexpr (std::is_same_v<T, nlohmann::ordered_json>) return Shape::any();
}

template <class T>
requires std::is_same_v<T, bool> || std::is_same_v<T, std::string> ||
    std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t> ||
    std::is_same_v<T, nlohmann::ordered_json>
struct Codec<T> {
  static Shape shape() { return plain_shape<T>(); }
  static nlohmann::ordered_json write(const T& value) { return value; }
  static T read(const nlohmann::ordered_json& value) { return value.template get<T>(); }
};

// Kept as the nearest 32-bit float, and written as its shortest text.
template <>
struct Codec<float> {
  static Shape shape() { return Shape::float32(); }
  static nlohmann::ordered_json write(float value) { return float32_value(value); }
  static float read(const nlohmann::ordered_json& value) {
    return static_cast<float>(value.get<double>());
  }
};

// None is written as null.
template <class T>
struct Codec<std::optional<T>> {
  static Shape shape() { return Shape::or_null(Codec<T>::shape()); }
  static nlohmann::ordered_json write(const std::optional<T>& value) {
    return value ? Codec<T>::write(*value) : nlohmann::ordered_json(nullptr);
  }
  static std::optional<T> read(const nlohmann::ordered_json& value) {
    if (value.is_null()) return std::nullopt;
    return Codec<T>::read(value);
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static Shape shape() { return Shape::list_of(Codec<T>::shape()); }
  static nlohmann::ordered_json write(const std::vector<T>& values) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& value : values) out.push_back(Codec<T>::write(value));
    return out;
  }
  static std::vector<T> read(const nlohmann::ordered_json& value) {
    std::vector<T> out;
    for (const auto& element : value) out.push_back(Codec<T>::read(element));
    return out;
  }
};

// A text from the system (a path), written as UTF-8 with ill-formed bytes as U+FFFD.
struct ShownText {
  static Shape shape() { return Shape::text(); }
  static nlohmann::ordered_json write(const std::string& value) { return utf8_lossy(value); }
  static std::string read(const nlohmann::ordered_json& value) { return value.get<std::string>(); }
};

struct ShownOptionalText {
  static Shape shape() { return Shape::or_null(Shape::text()); }
  static nlohmann::ordered_json write(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(utf8_lossy(*value)) : nlohmann::ordered_json(nullptr);
  }
  static std::optional<std::string> read(const nlohmann::ordered_json& value) {
    return Codec<std::optional<std::string>>::read(value);
  }
};

// One declared field of the record type S.
template <class S>
struct RecordField {
  Field declared;
  std::function<nlohmann::ordered_json(const S&)> write;
  std::function<void(S&, const nlohmann::ordered_json&)> read;
};

// A field that must be present.
template <class C = void, class S, class T>
RecordField<S> required(std::string key, T S::*member) {
  using Use = std::conditional_t<std::is_void_v<C>, Codec<T>, C>;
  return {strict_json::required(std::move(key), Use::shape()),
          [member](const S& record) { return nlohmann::ordered_json(Use::write(record.*member)); },
          [member](S& record, const nlohmann::ordered_json& value) {
            record.*member = Use::read(value);
          }};
}

// A field that may be absent, taking then the value of a default-made S.
template <class C = void, class S, class T>
RecordField<S> optional(std::string key, T S::*member) {
  using Use = std::conditional_t<std::is_void_v<C>, Codec<T>, C>;
  auto field = required<C>(std::move(key), member);
  field.declared.when_absent = Use::write(S{}.*member);
  return field;
}

// The record type S, named `name` in the reader's failures.
template <class S>
class Record {
 public:
  using Type = S;

  Record(std::string name, std::vector<RecordField<S>> fields) : fields_(std::move(fields)) {
    std::vector<Field> declared;
    for (const auto& field : fields_) declared.push_back(field.declared);
    shape_.emplace(Shape::record(std::move(name), std::move(declared)));
  }

  const Shape& shape() const { return *shape_; }

  // An object holding every field in declared order.
  nlohmann::ordered_json write(const S& record) const {
    auto out = nlohmann::ordered_json::object();
    for (const auto& field : fields_) out[field.declared.key] = field.write(record);
    return out;
  }

  // The struct of a value the reader answered for this shape.
  S read(const nlohmann::ordered_json& normalised) const {
    S record{};
    for (const auto& field : fields_) field.read(record, normalised.at(field.declared.key));
    return record;
  }

 private:
  std::vector<RecordField<S>> fields_;
  std::optional<Shape> shape_;
};

// A list of records: `RecordOf` is the function that answers their declared record.
template <auto RecordOf>
struct ListOfRecords {
  using Element = typename std::remove_cvref_t<decltype(RecordOf())>::Type;
  static Shape shape() { return Shape::list_of(RecordOf().shape()); }
  static nlohmann::ordered_json write(const std::vector<Element>& records) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& record : records) out.push_back(RecordOf().write(record));
    return out;
  }
  static std::vector<Element> read(const nlohmann::ordered_json& value) {
    std::vector<Element> out;
    for (const auto& element : value) out.push_back(RecordOf().read(element));
    return out;
  }
};

}  // namespace kr::strict_json
