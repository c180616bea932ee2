#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/text_stream.hpp"

#include "runtime/app.hpp"

namespace kr {

// Raised while a command reads its arguments or state; the dispatcher turns it into the
// rejection of the call, and the command itself never runs.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The argument object of one command call, read by key with the types the interface sends.
// Keys the command does not ask for are ignored.
class Args {
 public:
  Args(std::string command, nlohmann::json object);
  // Arguments that arrived as JSON text: read on first use, by whichever thread uses them
  // first, so a large value costs the thread that does the work and not the one that
  // dispatched it. Text that is not a JSON object fails that first use.
  static Args of_text(std::string command, std::string text);
  // Arguments whose JSON text is still arriving: a command that reads them as they come takes
  // the stream; reading a key waits for the whole text.
  static Args of_stream(std::string command, std::shared_ptr<TextStream> text);

  std::string text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  float decimal(std::string_view key) const;
  // A whole number from 0 to 65535, or none when null or absent.
  std::optional<std::uint16_t> port(std::string_view key) const;
  std::vector<std::string> texts(std::string_view key) const;
  // Any JSON value, passed on untouched; the key must be present (null counts). It is the
  // arguments' own value, not a copy: a match document is tens of megabytes.
  const nlohmann::json& value(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  std::optional<nlohmann::json> optional_value(std::string_view key) const;

  const std::string& command() const { return command_; }

  // The arguments' JSON text as it arrived, while no key has been read from it: a command
  // whose argument is tens of megabytes reads it from the text itself, in one pass, without
  // building it as a value. None for arguments given as a value, or once a key was read.
  const std::string* unread_text() const { return text_ ? &*text_ : nullptr; }
  // The same for arguments still arriving: their stream, while no key has been read.
  TextStream* unread_stream() const { return stream_.get(); }

 private:
  const nlohmann::json* find(std::string_view key) const;
  void read_text() const;
  const nlohmann::json& require(std::string_view key) const;
  [[noreturn]] void wrong(std::string_view key, std::string_view expected) const;

  std::string command_;
  // Read from `text_` on first use; one thread at a time uses an `Args`.
  mutable nlohmann::json object_;
  mutable std::optional<std::string> text_;
  mutable std::shared_ptr<TextStream> stream_;
};

// Registered state that a command declares, under the argument name it is injected as.
template <class T>
std::shared_ptr<T> require_state(const App& app, const Args& args, std::string_view field) {
  auto state = app.state<T>();
  if (!state) {
    throw ArgumentError("state not managed for field `" + std::string(field) + "` on command `" +
                        args.command() + "`");
  }
  return state;
}

}  // namespace kr
