/*
 * Turns a message from the page, a script array, into a call. The array is either [name,
 * argumentsText] or [name, callNumber, partCount] for arguments streamed ahead in parts. call_of
 * tries the text form first and otherwise hands the two counts to the argument streams, which
 * yield either a call already begun or the assembled argument text. whole_call_of accepts only the
 * text form.
 */
#include "shell/page_calls.hpp"

#include <cmath>

namespace kr::page_bridge {
namespace {

// The one error text for every malformed message.
constexpr char kCallShape[] = "a call is its name and its arguments as JSON text";

}  // namespace

std::optional<std::string> text_at(JSCValue* value, unsigned index) {
  // Each element fetched is a new reference, released before returning.
  JSCValue* item = jsc_value_object_get_property_at_index(value, index);
  std::optional<std::string> text;
  if (jsc_value_is_string(item)) {
    char* bytes = jsc_value_to_string(item);
    if (bytes) text = bytes;
    g_free(bytes);
  }
  g_object_unref(item);
  return text;
}

std::optional<std::uint64_t> count_at(JSCValue* value, unsigned index) {
  JSCValue* item = jsc_value_object_get_property_at_index(value, index);
  std::optional<std::uint64_t> count;
  if (jsc_value_is_number(item)) {
    double number = jsc_value_to_double(item);
    // 9007199254740991 is 2^53 − 1, the largest whole number every smaller one of which a double
    // holds exactly; -1, 2.5 and larger values give none.
    if (number >= 0 && number <= 9007199254740991.0 && std::floor(number) == number) {
      count = static_cast<std::uint64_t>(number);
    }
  }
  g_object_unref(item);
  return count;
}

Result<Call> whole_call_of(JSCValue* value) {
  if (!jsc_value_is_array(value)) return fail(kCallShape);
  auto name = text_at(value, 0);
  auto args = text_at(value, 1);
  if (!name || !args) return fail(kCallShape);
  return Call{std::move(*name), std::move(*args)};
}

Result<PageCall> call_of(JSCValue* value, call_parts::ArgumentStreams& streams) {
  if (!jsc_value_is_array(value)) return fail(kCallShape);
  auto name = text_at(value, 0);
  if (!name) return fail(kCallShape);
  // A text in the second place wins: the message is then never read as streamed.
  if (auto args = text_at(value, 1)) return PageCall(Call{std::move(*name), std::move(*args)});
  auto call = count_at(value, 1);
  auto count = count_at(value, 2);
  if (!call || !count) return fail(kCallShape);
  auto streamed = streams.finish(*call, *count, *name);
  // An error from the streams is passed on unchanged.
  if (!streamed) return std::move(streamed).take_error();
  if (streamed->begun) return PageCall(BegunCall{std::move(*name), *call});
  // Not begun: the streamed parts are joined into one argument text, which can itself fail.
  auto args = streamed->text->whole();
  if (!args) return std::move(args).take_error();
  return PageCall(Call{std::move(*name), std::move(*args)});
}

}  // namespace kr::page_bridge
