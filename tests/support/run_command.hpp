#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "runtime/dispatcher.hpp"

namespace kr::test {

// Calls one event-loop command through the dispatcher, as the page would, and answers its
// result.
inline CommandResult run_command(Dispatcher& dispatcher, const std::string& name,
                                 nlohmann::json args = nlohmann::json::object()) {
  std::optional<CommandResult> result;
  bool known =
      dispatcher.dispatch(name, std::move(args), [&](CommandResult r) { result = std::move(r); });
  EXPECT_TRUE(known) << name;
  if (!result) return fail("no reply from " + name);
  return std::move(*result);
}

}  // namespace kr::test
