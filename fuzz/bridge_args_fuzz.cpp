// The bridge's call reader over any argument text the page may send: every way a command reads
// its arguments either answers a value or rejects the call with an ArgumentError, and nothing
// else escapes or crashes.
#include <cstdlib>
#include <string>

#include "runtime/args.hpp"

namespace {

template <class F>
void reading(F read) {
  try {
    read();
  } catch (const kr::ArgumentError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The key each reader asks for comes first, up to the first NUL; the arguments follow.
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto cut = input.find('\0');
  std::string key(cut == std::string_view::npos ? "value" : input.substr(0, cut));
  std::string text(cut == std::string_view::npos ? input : input.substr(cut + 1));

  // Each reader gets arguments of its own, so each one also meets the text unread.
  auto args = [&] { return kr::Args::of_text("fuzz_command", text); };
  reading([&] { args().text(key); });
  reading([&] { args().boolean(key); });
  reading([&] { args().decimal(key); });
  reading([&] { args().port(key); });
  reading([&] { args().texts(key); });
  reading([&] { args().value(key); });
  reading([&] { args().optional_text(key); });
  reading([&] { args().optional_value(key); });

  // One set of arguments read by several readers, as a command reads its keys in turn.
  auto shared = args();
  reading([&] { shared.optional_text(key); });
  reading([&] { shared.port("port"); });
  reading([&] { (void)shared.optional_value("path").value_or(nullptr).dump(); });
  return 0;
}
