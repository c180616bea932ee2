// Built with AddressSanitizer, together with the runtime's sources: a task that outlives the
// dispatcher must not touch what the dispatcher owned.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "runtime/dispatcher.hpp"

namespace kr {
namespace {

TEST(ProgramExit, TasksStillRunningOutliveTheDispatcher) {
  std::promise<void> dispatcher_gone;
  std::shared_future<void> gone = dispatcher_gone.get_future().share();
  std::mutex mutex;
  std::vector<std::string> replies;
  {
    // The order the program ends in: the dispatcher goes first, then the application handle
    // joins its pool.
    App app{BuildInfo{"0.1.0", "abcdef0"}, nullptr};
    {
      Dispatcher dispatcher(app, {{"late_task", Runs::Task,
                                   [gone](const Args&, App&) -> CommandResult {
                                     gone.wait();
                                     throw std::runtime_error("the program is ending");
                                   },
                                   "late task failed: {}"}});
      for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(
            dispatcher.dispatch("late_task", nlohmann::json::object(), [&](CommandResult result) {
              std::lock_guard lock(mutex);
              replies.push_back(result ? "ok" : result.error());
            }));
      }
    }
    dispatcher_gone.set_value();
  }
  EXPECT_EQ(replies, std::vector<std::string>(4, "late task failed: the program is ending"));
}

}  // namespace
}  // namespace kr
