/*
 * Tests the command dispatcher against a small sample table. Each test builds a Dispatcher over a
 * fresh App and a table, sends a command by name with JSON, raw text or streamed arguments, and
 * reads the answer through a reply callback. A table entry pairs a name with where it runs (event
 * loop or task) and a handler that reads typed arguments; a task entry also carries a text for its
 * failures. The tests cover argument errors, absent and null values, unknown names, state taken
 * from the App, tasks running side by side, deferred replies, streamed arguments and the build
 * info.
 */
#include "runtime/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

namespace kr {
namespace {

// Turns the asynchronous reply into a blocking wait: reply() hands out a callback that fulfils the
// promise, and get() blocks until it has. The callback captures this, so a Captured must outlive
// its dispatch. Because std::promise takes one value and one get_future, each Captured serves
// exactly one reply and one get().
struct Captured {
  std::promise<CommandResult> promise;
  Dispatcher::Reply reply() {
    return [this](CommandResult result) { promise.set_value(std::move(result)); };
  }
  CommandResult get() { return promise.get_future().get(); }
};

// State that list_positions fetches from the App by type; the value 3 is what the injection test
// expects back.
struct Store {
  int rows = 3;
};

// both_running is passed only to engine_request; when it is given, each task blocks at the latch
// until two tasks have arrived.
CommandTable sample_table(std::latch* both_running = nullptr) {
  return {
      {"echo_text", Runs::EventLoop,
       [](const Args& a, App&) -> CommandResult { return CommandValue(a.text("text")); }},
      {"set_use_dev_engine_file", Runs::EventLoop,
       [](const Args& a, App&) -> CommandResult { return CommandValue(a.boolean("useDevFile")); }},
      {"peer_host", Runs::EventLoop,
       [](const Args& a, App&) -> CommandResult {
         // An absent or null port gives a null value; the shape test shows that 70000, -1 and 80.5
         // are refused rather than clamped or rounded.
         auto port = a.port("port");
         return port ? CommandValue(*port) : CommandValue(nullptr);
       }},
      {"save_position", Runs::EventLoop,
       [](const Args& a, App&) -> CommandResult {
         // notes may be absent or null and then reads as "-", while now is required.
         auto notes = a.optional_text("notes");
         return CommandValue({{"now", a.text("now")}, {"notes", notes ? *notes : "-"}});
       }},
      {"set_muted_sounds", Runs::EventLoop,
       [](const Args& a, App&) -> CommandResult { return CommandValue(a.texts("muted")); }},
      {"set_ui_scale", Runs::EventLoop,
       [](const Args& a, App&) -> CommandResult { return CommandValue(a.decimal("scale")); }},
      {"list_positions", Runs::EventLoop,
       [](const Args& a, App& app) -> CommandResult {
         // When no Store is managed, require_state fails the command with an error naming "store".
         return CommandValue(require_state<Store>(app, a, "store")->rows);
       }},
      {"engine_request", Runs::Task,
       [both_running](const Args& a, App&) -> CommandResult {
         // The dispatcher fills the entry's "{}" with the exception's message, so "boom" yields
         // "engine task failed: worker gone".
         if (a.text("engineId") == "boom") throw std::runtime_error("worker gone");
         if (both_running) both_running->arrive_and_wait();
         return CommandValue(a.text("engineId"));
       },
       "engine task failed: {}"},
  };
}

class DispatcherTest : public ::testing::Test {
 protected:
  App app{BuildInfo{"0.1.0", "abcdef0"}, nullptr};
};

TEST_F(DispatcherTest, RejectsArgumentsOfTheWrongShape) {
  Dispatcher dispatcher(app, sample_table());
  struct Case {
    const char* command;
    nlohmann::json args;
    const char* key;
  };
  const Case cases[] = {
      {"echo_text", {{"text", 5}}, "text"},
      {"echo_text", nlohmann::json::object(), "text"},
      {"set_use_dev_engine_file", {{"use_dev_file", true}}, "useDevFile"},
      {"set_use_dev_engine_file", {{"useDevFile", "yes"}}, "useDevFile"},
      {"peer_host", {{"port", 70000}}, "port"},
      {"peer_host", {{"port", -1}}, "port"},
      {"peer_host", {{"port", 80.5}}, "port"},
      {"save_position", {{"notes", "x"}}, "now"},
      {"set_muted_sounds", {{"muted", {"a", 1}}}, "muted"},
      {"set_ui_scale", {{"scale", "1.2"}}, "scale"},
  };
  // dispatch returns true for any known name even when the arguments are wrong; the refusal
  // arrives as a failed result naming both the command and the key. Keys match exactly, so
  // "use_dev_file" does not stand in for "useDevFile".
  for (const auto& c : cases) {
    Captured reply;
    ASSERT_TRUE(dispatcher.dispatch(c.command, c.args, reply.reply()));
    auto result = reply.get();
    ASSERT_FALSE(result.ok()) << c.command << " " << c.args;
    EXPECT_NE(result.error().find(c.command), std::string::npos) << result.error();
    EXPECT_NE(result.error().find(c.key), std::string::npos) << result.error();
  }
}

TEST_F(DispatcherTest, ReadsOptionalAndNoneValues) {
  Dispatcher dispatcher(app, sample_table());
  struct Case {
    const char* command;
    nlohmann::json args;
    CommandValue expected;
  };
  // Keys not in the table's reads, such as "extra", are ignored; 1.25 comes back as the float
  // 1.25f.
  const Case cases[] = {
      {"peer_host", nlohmann::json::object(), nullptr},
      {"peer_host", {{"port", nullptr}}, nullptr},
      {"peer_host", {{"port", 47800}}, 47800},
      {"save_position", {{"now", "t"}}, {{"now", "t"}, {"notes", "-"}}},
      {"save_position", {{"now", "t"}, {"notes", nullptr}}, {{"now", "t"}, {"notes", "-"}}},
      {"set_ui_scale", {{"scale", 1.25}}, 1.25f},
      {"echo_text", {{"text", "hi"}, {"extra", 1}}, "hi"},
  };
  for (const auto& c : cases) {
    Captured reply;
    ASSERT_TRUE(dispatcher.dispatch(c.command, c.args, reply.reply()));
    auto result = reply.get();
    ASSERT_TRUE(result.ok()) << c.command << " " << c.args << ": " << result.error();
    EXPECT_EQ(*result, c.expected) << c.command;
  }
}

TEST_F(DispatcherTest, DeclinesUnknownAndMisspeltNames) {
  Dispatcher dispatcher(app, sample_table());
  bool replied = false;
  // An unknown name makes dispatch return false without ever calling the reply; names match
  // case-sensitively.
  EXPECT_FALSE(dispatcher.dispatch("echo_tex", {}, [&](CommandResult) { replied = true; }));
  EXPECT_FALSE(dispatcher.dispatch("ECHO_TEXT", {}, [&](CommandResult) { replied = true; }));
  EXPECT_FALSE(replied);
}

TEST_F(DispatcherTest, InjectsRegisteredStateAndRejectsWhenMissing) {
  Dispatcher dispatcher(app, sample_table());
  Captured missing;
  dispatcher.dispatch("list_positions", {}, missing.reply());
  auto first = missing.get();
  ASSERT_FALSE(first.ok());
  EXPECT_NE(first.error().find("store"), std::string::npos);

  // The same dispatcher finds the Store once it is managed, so state is looked up on each call
  // rather than when the dispatcher is built.
  app.manage(std::make_shared<Store>());
  Captured present;
  dispatcher.dispatch("list_positions", {}, present.reply());
  EXPECT_EQ(*present.get(), 3);
}

TEST_F(DispatcherTest, TaskCommandsRunSideBySide) {
  std::latch both_running(2);
  Dispatcher dispatcher(app, sample_table(&both_running));
  Captured first, second;
  // Each task waits for the other to start: with one-at-a-time running this would hang.
  dispatcher.dispatch("engine_request", {{"engineId", "a"}}, first.reply());
  dispatcher.dispatch("engine_request", {{"engineId", "b"}}, second.reply());
  EXPECT_EQ(*first.get(), "a");
  EXPECT_EQ(*second.get(), "b");
}

TEST_F(DispatcherTest, TaskThatCannotCompleteFailsWithItsFixedText) {
  Dispatcher dispatcher(app, sample_table());
  Captured reply;
  dispatcher.dispatch("engine_request", {{"engineId", "boom"}}, reply.reply());
  auto result = reply.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "engine task failed: worker gone");
}

// A deferred command returns from dispatch before its work has run; its answer comes from the
// thread that did the work. Its argument errors still fail the call.
TEST_F(DispatcherTest, DeferredCommandsReplyFromTheThreadThatDidTheWork) {
  // Holds the worker back until the test has checked that dispatch returned without a reply.
  std::promise<void> release;
  auto released = release.get_future().share();
  std::thread worker;
  CommandTable table;
  table.push_back(
      deferred_command("save_match", [&](std::shared_ptr<const Args> a, App&, Reply reply) {
        auto text = a->text("doc");
        // The reply is moved into the worker, so the answer is given on that thread, as the
        // comparison of thread ids below checks.
        worker = std::thread([released, reply = std::move(reply), text] {
          released.wait();
          reply(CommandValue(text));
        });
      }));
  Dispatcher dispatcher(app, std::move(table));
  Captured answered;
  std::atomic<bool> replied{false};
  std::thread::id replied_on;
  ASSERT_TRUE(dispatcher.dispatch("save_match", {{"doc", "d"}}, [&](CommandResult result) {
    replied = true;
    replied_on = std::this_thread::get_id();
    answered.promise.set_value(std::move(result));
  }));
  EXPECT_FALSE(replied.load());
  release.set_value();
  EXPECT_EQ(*answered.get(), "d");
  // The worker must be joined before the std::thread is destroyed; replied_on was written before
  // the promise was fulfilled, so reading it after get() is ordered.
  worker.join();
  EXPECT_NE(replied_on, std::this_thread::get_id());

  Captured refused;
  ASSERT_TRUE(dispatcher.dispatch("save_match", {{"doc", 5}}, refused.reply()));
  auto result = refused.get();
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("doc"), std::string::npos) << result.error();
}

// Only a deferred command that says so begins on arguments still arriving; reading a key of
// them waits for the whole text, on the command's own thread.
TEST_F(DispatcherTest, ArgumentsStillArrivingGoOnlyToACommandThatReadsThemAsTheyCome) {
  std::thread worker;
  CommandTable table = sample_table();
  table.push_back(reading_as_they_come(
      deferred_command("save_match", [&](std::shared_ptr<const Args> a, App&, Reply reply) {
        worker = std::thread([a, reply = std::move(reply)] {
          try {
            reply(CommandValue(a->text("doc")));
          } catch (const ArgumentError& e) {
            reply(fail(e.what()));
          }
        });
      })));
  table.push_back(deferred_command("load_match", [](std::shared_ptr<const Args>, App&, Reply) {}));
  Dispatcher dispatcher(app, std::move(table));
  // dispatch_stream returns false both for a command not marked reading_as_they_come, deferred or
  // not, and for an unknown name.
  for (const char* other : {"echo_text", "load_match", "no_such_command"}) {
    Captured unused;
    EXPECT_FALSE(dispatcher.dispatch_stream(other, std::make_shared<TextStream>(), unused.reply()))
        << other;
  }
  auto text = std::make_shared<TextStream>();
  // Only part of the JSON has arrived when dispatch starts; the two pieces join to {"doc":
  // "done"}, so the answer is "done".
  text->append(R"({"doc": "d)");
  Captured answered;
  ASSERT_TRUE(dispatcher.dispatch_stream("save_match", text, answered.reply()));
  text->append(R"(one"})");
  text->finish();
  EXPECT_EQ(*answered.get(), "done");
  // Joined before the next dispatch assigns worker again; move-assigning to a joinable std::thread
  // calls std::terminate.
  worker.join();

  auto given_up = std::make_shared<TextStream>();
  Captured refused;
  ASSERT_TRUE(dispatcher.dispatch_stream("save_match", given_up, refused.reply()));
  // The handler's catch of ArgumentError passes e.what() on unchanged, so the refusal is exactly
  // the text given to abandon.
  given_up->abandon("the page went away");
  EXPECT_EQ(refused.get().error(), "the page went away");
  worker.join();
}

// The page's calls arrive as JSON text, read when the command first reads an argument.
TEST_F(DispatcherTest, ArgumentsSentAsTextAreReadWhenUsed) {
  Dispatcher dispatcher(app, sample_table());
  struct Case {
    const char* text;
    const char* answer;   // or nullptr
    const char* refused;  // the start of the refusal
  };
  // Extra keys and arrays are accepted, a wrong type names the key and the command, and a
  // non-object is refused. For broken JSON only the start of the refusal is compared, because the
  // parser's own message follows it.
  const Case cases[] = {
      {R"({"text": "hi", "other": [1, 2]})", "hi", nullptr},
      {R"({"text": 5})", nullptr, "invalid args `text` for command `echo_text`"},
      {R"([1, 2])", nullptr, "the arguments of command `echo_text` are not a JSON object"},
      {R"({"text": "unclosed")", nullptr, "the message is not JSON: "},
  };
  for (const auto& c : cases) {
    Captured reply;
    ASSERT_TRUE(dispatcher.dispatch_text("echo_text", c.text, reply.reply()));
    auto result = reply.get();
    if (c.answer) {
      ASSERT_TRUE(result.ok()) << c.text << ": " << result.error();
      EXPECT_EQ(*result, c.answer);
    } else {
      ASSERT_FALSE(result.ok()) << c.text;
      EXPECT_EQ(result.error().rfind(c.refused, 0), 0u) << result.error();
    }
  }
  Captured missing;
  // An unknown name is declined with false, whatever the text holds.
  EXPECT_FALSE(dispatcher.dispatch_text("echo_tex", "{}", missing.reply()));
}

TEST(BuildInfo, KeepsSevenCharactersOfTheCommit) {
  // Only the first seven characters of the commit are kept; display() gives "version (commit)",
  // and the JSON form holds both fields.
  auto info = build_info_of("0.1.31", "abcdef0123456789abcdef0123456789abcdef01");
  EXPECT_EQ(info.commit, "abcdef0");
  EXPECT_EQ(info.display(), "0.1.31 (abcdef0)");
  EXPECT_EQ(CommandValue(info).dump(), R"({"version":"0.1.31","commit":"abcdef0"})");
}

}  // namespace
}  // namespace kr
