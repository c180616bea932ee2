// The strict JSON reader over any text: it never crashes (however deep the nesting), and what
// it accepts reads back to the same value from its own printed form. The first byte chooses
// how the rest is read; the deep form wraps the rest in as many levels as two further bytes
// say, up to far beyond the nesting limit, where a recursive reader or printer would run out
// of stack.
#include <cstdlib>
#include <string>

#include "common/strict_json.hpp"

namespace {

namespace sj = kr::strict_json;

const sj::Shape& record_shape() {
  static const sj::Shape shape = sj::Shape::record(
      "Sample",
      {sj::required("name", sj::Shape::text()), sj::optional("on", sj::Shape::boolean(), false),
       sj::optional("count", sj::Shape::unsigned32(), 0),
       sj::optional("big", sj::Shape::unsigned64(), 0),
       sj::optional("level", sj::Shape::unsigned_integer(10, "a level from 0 to 10"), 0),
       sj::optional("weight", sj::Shape::float32(), 0),
       sj::optional("tags", sj::Shape::list_of(sj::Shape::text()), nlohmann::ordered_json::array()),
       sj::optional("extra", sj::Shape::any(), nullptr),
       sj::optional("inner",
                    sj::Shape::or_null(sj::Shape::record(
                        "Inner", {sj::required("x", sj::Shape::float32()),
                                  sj::optional("rows",
                                               sj::Shape::list_of(
                                                   sj::Shape::list_of(sj::Shape::unsigned32())),
                                               nlohmann::ordered_json::array())})),
                    nullptr)});
  return shape;
}

void read_any(std::string_view text) {
  auto value = sj::read_value(text);
  if (!value) return;
  auto again = sj::read_value(value->dump());
  if (!again || *again != *value) std::abort();
}

void read_shaped(std::string_view text, const sj::Shape& shape) {
  auto value = sj::read(text, shape);
  if (!value) return;
  auto printed = sj::pretty(*value);
  if (!printed) return;  // text that is not UTF-8 is refused by the printer, by design
  auto again = sj::read(*printed, shape);
  if (!again || *again != *value) std::abort();
}

std::string nested(std::string_view inner, std::size_t depth, bool objects) {
  std::string open = objects ? "{\"k\":" : "[";
  std::string close = objects ? "}" : "]";
  std::string text;
  text.reserve(depth * (open.size() + close.size()) + inner.size() + 16);
  text += "{\"name\":\"n\",\"skipped\":";
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  text += "}";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      read_any(rest);
      break;
    case 1:
      read_shaped(rest, record_shape());
      read_shaped(rest, sj::Shape::any());
      break;
    default: {
      if (rest.size() < 2) return 0;
      // The depth spreads evenly over its orders of magnitude, up to 261,120 levels.
      std::size_t depth = static_cast<std::size_t>(static_cast<unsigned char>(rest[0]))
                          << (static_cast<unsigned char>(rest[1]) % 11);
      std::string text = nested(rest.substr(2), depth, data[0] & 0x80);
      read_any(text);
      read_shaped(text, record_shape());
      read_shaped(text, sj::Shape::any());
      break;
    }
  }
  return 0;
}
