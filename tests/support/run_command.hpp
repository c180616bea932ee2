#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "runtime/dispatcher.hpp"

namespace kr::test {

// Calls one command through the dispatcher, as the page would, and answers its result; the
// reply of a task command is awaited for up to 60 s.
inline CommandResult run_command(Dispatcher& dispatcher, const std::string& name,
                                 nlohmann::json args = nlohmann::json::object()) {
  auto reply = std::make_shared<std::promise<CommandResult>>();
  auto future = reply->get_future();
  bool known = dispatcher.dispatch(name, std::move(args),
                                   [reply](CommandResult r) { reply->set_value(std::move(r)); });
  EXPECT_TRUE(known) << name;
  if (!known) return fail("no command " + name);
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    return fail("no reply from " + name + " within 60 s");
  }
  return future.get();
}

}  // namespace kr::test
