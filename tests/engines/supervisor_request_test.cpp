// The life of one request, from the process chosen to the answer taken, over processes of the
// test's own that act as they are told at once or after a while, so that each rule of the
// supervisor shows in what the request gets and what the page is told.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <thread>

#include "engines/engine_fixture.hpp"
#include "engines/supervisor.hpp"

namespace kr {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

enum class Acts {
  Answers,       // at once
  Silent,        // never, and uses no processor time
  Works,         // after a while, using processor time all along
  QuietAnswers,  // after a while, using no processor time
  Dies,          // ends as the request comes
  WrongIds,      // at once, with an id no request has
};

// A process that answers `{"by": its spawn index}` as `acts` says.
class FakeProcess final : public EngineProcess {
 public:
  FakeProcess(int index, Acts acts, std::chrono::milliseconds after)
      : EngineProcess("e"), index(index), acts(acts), after_(after) {}
  ~FakeProcess() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& later : later_) later.join();
  }

  const int index;
  std::atomic<Acts> acts;
  std::atomic<int> writes{0};

  bool is_dead() override { return dead_ || ended(); }
  void kill() override {
    dead_ = true;
    end_requests("killed");
  }
  std::string last_words() override { return acts == Acts::Dies ? "out of luck" : ""; }

 private:
  Status write_request(const std::string& body, std::chrono::milliseconds) override {
    ++writes;
    const auto id = json::parse(body)["id"].get<std::uint64_t>();
    json answer = {{"id", id}, {"jsonrpc", "2.0"}, {"result", {{"by", index}}}};
    switch (acts.load()) {
      case Acts::Answers:
        deliver(answer, 40);
        break;
      case Acts::WrongIds:
        answer["id"] = id + 1000;
        deliver(answer, 40);
        break;
      case Acts::Dies:
        kill();
        break;
      case Acts::Works:
      case Acts::QuietAnswers:
        later_.emplace_back([this, answer] {
          std::unique_lock lock(mutex_);
          if (!wake_.wait_for(lock, after_, [this] { return stopping_; })) {
            lock.unlock();
            deliver(answer, 40);
          }
        });
        break;
      case Acts::Silent:
        break;
    }
    return {};
  }
  std::optional<std::uint64_t> processor_time() override {
    return acts == Acts::Works ? ++used_ : used_.load();
  }
  void progress(const json&) override {}

  const std::chrono::milliseconds after_;
  std::atomic<std::uint64_t> used_{0};
  std::atomic<bool> dead_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<std::thread> later_;
};

// A silence floor of 3 s, looked at every 20 ms, the page told again every 300 ms; a process
// that died replaced after 50 ms, doubling up to 200 ms.
constexpr RequestTiming kTiming{3'000ms, 20ms, 300ms, 50ms, 200ms};

class SupervisorRequestTest : public test::EngineWorld {
 public:
  // A supervisor of the one engine "e" whose processes act, in the order they start, as the
  // plan says (with `after` for those that take a while); any further ones answer at once.
  void start(std::size_t instances, std::vector<std::pair<Acts, std::chrono::milliseconds>> plan) {
    auto engine = test::test_engine("e");
    engine.instances = instances;
    write_dev_file(dev_file_of({engine}));
    processes.clear();
    supervisor = Supervisor::load(
        kTiming, [this, plan](const EngineConfig&, App&) -> Result<std::shared_ptr<EngineProcess>> {
          const std::size_t index = processes.size();
          auto [acts, after] = index < plan.size() ? plan[index] : std::pair{Acts::Answers, 0ms};
          processes.push_back(std::make_shared<FakeProcess>(static_cast<int>(index), acts, after));
          return std::shared_ptr<EngineProcess>(processes.back());
        });
  }

  std::shared_ptr<EngineProcess> hold(const std::optional<std::string>& key = {}) {
    auto client = supervisor->client("e", app, key);
    EXPECT_TRUE(client.ok()) << client.error();
    return client.ok() ? *client : nullptr;
  }

  // Which process answered the request, or its failure.
  std::string answered(const std::optional<std::string>& key = {}) {
    auto asked = std::async(std::launch::async, [&] {
      return supervisor->request("e", app, "evaluateMoves", json::object(), key);
    });
    if (asked.wait_for(60s) != std::future_status::ready) {
      ADD_FAILURE() << "no answer within 60 s";
      supervisor->end_processes();
    }
    auto result = asked.get();
    return result ? "process " + std::to_string((*result)["by"].get<int>())
                  : "failure " + result.error();
  }

  std::shared_ptr<Supervisor> supervisor;
  std::vector<std::shared_ptr<FakeProcess>> processes;
  std::shared_ptr<EngineProcess> held;
};

struct RequestCase {
  const char* what;
  std::size_t instances;
  std::vector<std::pair<Acts, std::chrono::milliseconds>> plan;
  std::function<void(SupervisorRequestTest&)> before;
  std::optional<std::string> key;
  std::string answered;
  // Told to the page: the request went to another process; it waits on one that is silent;
  // what the engine does wrong, the last time it was told.
  int moved;
  bool told_waiting;
  std::string told_failing = {};
};

void PrintTo(const RequestCase& c, std::ostream* out) {
  *out << c.what;
}

const RequestCase kCases[] = {
    {"an idle process takes the request before a busy one",
     2,
     {},
     [](auto& t) { t.held = t.hold(); },
     {},
     "process 1",
     0,
     false},
    {"a keyed request goes where its key went, though another process is idle",
     2,
     {},
     [](auto& t) {
       auto busy = t.hold();
       t.hold("k");
     },
     "k",
     "process 1",
     0,
     false},
    {"a keyed request whose process is silent goes to one that answers",
     2,
     {},
     [](auto& t) {
       auto busy = t.hold();
       t.hold("k");
       t.processes[1]->acts = Acts::Silent;
       t.processes[1]->passed_over();
     },
     "k",
     "process 0",
     0,
     false},
    {"a process given work after a long idle time is not silent at once",
     2,
     {{Acts::QuietAnswers, 2000ms}, {Acts::QuietAnswers, 2000ms}},
     [](auto& t) {
       t.hold();
       std::this_thread::sleep_for(kTiming.silence_floor + 500ms);
     },
     {},
     "process 1",
     0,
     false},
    {"a silent process: the request goes to one that answers",
     2,
     {{Acts::Silent, 0ms}},
     {},
     {},
     "process 1",
     1,
     false},
    {"two silent processes in turn: the request moves as often as it must",
     3,
     {{Acts::Silent, 0ms}, {Acts::Silent, 0ms}},
     {},
     {},
     "process 2",
     2,
     false},
    {"a process that dies under the request: its replacement takes it",
     1,
     {{Acts::Dies, 0ms}},
     {},
     {},
     "process 1",
     0,
     false},
    {"a slow process at work is waited for",
     2,
     {{Acts::Works, kTiming.silence_floor + 1500ms}},
     {},
     {},
     "process 0",
     0,
     false},
    {"a late answer of the first process is taken before the second's",
     2,
     {{Acts::QuietAnswers, kTiming.silence_floor + 2500ms}, {Acts::Works, 60s}},
     {},
     {},
     "process 0",
     1,
     false},
    {"with no other process, the page is told and the request waits on",
     1,
     {{Acts::QuietAnswers, kTiming.silence_floor + 2500ms}},
     {},
     {},
     "process 0",
     0,
     true},
    {"a process that answers only with wrong ids is ended, replaced, and named",
     1,
     {{Acts::WrongIds, 0ms}},
     {},
     {},
     "process 1",
     0,
     false,
     "Test Engine answers requests it was not asked (id 1001): its turns cannot be graded."},
    {"its replacement answering with wrong ids too, the engine fails with that text",
     1,
     {{Acts::WrongIds, 0ms}, {Acts::WrongIds, 0ms}},
     {},
     {},
     "failure Test Engine answers requests it was not asked (id 1001): its turns cannot be "
     "graded.",
     0,
     false,
     "Test Engine answers requests it was not asked (id 1001): its turns cannot be graded."},
    {"an answer between two processes that answer with wrong ids: the count starts again",
     1,
     {{Acts::WrongIds, 0ms}},
     [](auto& t) {
       EXPECT_EQ(t.answered(), "process 1");
       t.processes[1]->acts = Acts::WrongIds;
     },
     {},
     "process 2",
     0,
     false,
     "Test Engine answers requests it was not asked (id 1002): its turns cannot be graded."},
};

class EachRuleOfARequestsLife : public SupervisorRequestTest,
                                public ::testing::WithParamInterface<RequestCase> {};

TEST_P(EachRuleOfARequestsLife, ShowsInTheAnswerAndWhatThePageIsTold) {
  const RequestCase& c = GetParam();
  SCOPED_TRACE(c.what);
  start(c.instances, c.plan);
  if (c.before) c.before(*this);
  const auto seen = events.wait_for(0).size();
  EXPECT_EQ(answered(c.key), c.answered);
  held.reset();
  auto told = events.wait_for(0);
  told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(seen));
  const auto moved = std::count(
      told.begin(), told.end(),
      std::pair<std::string, std::string>{"engine:silent", R"({"engineId":"e","moved":true})"});
  const bool waiting = std::any_of(told.begin(), told.end(), [](const auto& event) {
    return event.second.find(R"("moved":false)") != std::string::npos;
  });
  EXPECT_EQ(moved, c.moved);
  EXPECT_EQ(waiting, c.told_waiting);
  std::string failing;
  for (const auto& [name, payload] : told) {
    auto event = json::parse(payload);
    if (event.contains("failing")) failing = event["failing"];
  }
  EXPECT_EQ(failing, c.told_failing);
}

INSTANTIATE_TEST_SUITE_P(Cases, EachRuleOfARequestsLife, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// A request is sent again when its process dies, three times; the fifth death in a row fails
// the engine, named with its last words. The first replacement starts at once, each later one
// after a longer pause than the one before.
TEST_F(SupervisorRequestTest, AnEngineWhoseProcessesKeepDyingIsPausedAndThenFailing) {
  start(1, {});
  std::vector<EngineProcess::Clock::time_point> starts;
  supervisor = Supervisor::load(
      kTiming, [&](const EngineConfig&, App&) -> Result<std::shared_ptr<EngineProcess>> {
        starts.push_back(EngineProcess::Clock::now());
        const int index = static_cast<int>(processes.size());
        processes.push_back(std::make_shared<FakeProcess>(index, Acts::Dies, 0ms));
        return std::shared_ptr<EngineProcess>(processes.back());
      });
  EXPECT_EQ(answered(), R"(failure engine error: {"message":"e: killed"})");
  EXPECT_EQ(processes.size(), 4u);
  const std::string failing = "Test Engine stopped 5 times in a row: out of luck";
  EXPECT_EQ(answered(), "failure " + failing);
  EXPECT_EQ(processes.size(), 5u);
  EXPECT_EQ(answered(), "failure " + failing) << "a failing engine starts nothing more";
  EXPECT_EQ(processes.size(), 5u);
  ASSERT_EQ(starts.size(), 5u);
  for (std::size_t at = 2; at < starts.size(); ++at) {
    const auto pause =
        std::min(kTiming.restart_pause * (1 << (at - 2)), kTiming.restart_pause_most);
    EXPECT_GE(starts[at] - starts[at - 1], pause) << "start " << at;
  }
  auto told = events.wait_for(0);
  EXPECT_EQ(std::count(told.begin(), told.end(),
                       std::pair<std::string, std::string>{
                           "engine:silent", json{{"engineId", "e"}, {"failing", failing}}.dump()}),
            1);
}

// The longest request so far sets how long a process may do nothing: four times as long.
TEST_F(SupervisorRequestTest, TheSilenceLimitIsFourTimesTheLongestRequest) {
  constexpr auto kTakes = 1500ms;
  start(1, {{Acts::QuietAnswers, kTakes}});
  EXPECT_EQ(supervisor->silence_limit("e"), kTiming.silence_floor);
  const auto began = EngineProcess::Clock::now();
  EXPECT_EQ(answered(), "process 0");
  const auto took = EngineProcess::Clock::now() - began;
  const auto limit = supervisor->silence_limit("e");
  EXPECT_GE(limit, 4 * kTakes);
  EXPECT_LE(limit, 4 * took);
}

// A process passed over for being silent takes requests again once it answers, even an answer
// no request waits for any more: a pool never loses a process for one slow answer.
TEST_F(SupervisorRequestTest, APassedOverProcessThatAnswersTakesRequestsAgain) {
  start(2, {{Acts::QuietAnswers, kTiming.silence_floor + 2500ms}});
  EXPECT_EQ(answered(), "process 1");
  ASSERT_TRUE(processes[0]->silent(kTiming.silence_floor)) << "passed over";
  const auto until = EngineProcess::Clock::now() + 30s;
  while (processes[0]->silent(kTiming.silence_floor) && EngineProcess::Clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  processes[0]->acts = Acts::Answers;
  EXPECT_EQ(answered(), "process 0");
}

TEST_F(SupervisorRequestTest, AnAnswerAboveItsMethodsLimitIsRefused) {
  start(1, {});
  struct Sized final : EngineProcess {
    Sized() : EngineProcess("e") {}
    bool is_dead() override { return false; }
    void kill() override {}
    std::string last_words() override { return {}; }
    Status write_request(const std::string& body, std::chrono::milliseconds) override {
      deliver({{"id", json::parse(body)["id"]}, {"result", json::object()}}, bytes);
      return {};
    }
    std::optional<std::uint64_t> processor_time() override { return 0; }
    void progress(const json&) override {}
    std::size_t bytes = 0;
  };
  constexpr std::size_t kKiB = 1024;
  for (const auto& [method, limit] :
       {std::pair{"evaluateMoves", 2048 * kKiB}, std::pair{"evaluateCube", 64 * kKiB},
        std::pair{"evaluatePosition", 64 * kKiB}, std::pair{"describe", 256 * kKiB}}) {
    SCOPED_TRACE(method);
    auto sized = std::make_shared<Sized>();
    supervisor = Supervisor::load(
        kTiming, [&](const EngineConfig&, App&) -> Result<std::shared_ptr<EngineProcess>> {
          return std::shared_ptr<EngineProcess>(sized);
        });
    sized->bytes = limit;
    EXPECT_TRUE(supervisor->request("e", app, method, json::object()).ok());
    sized->bytes = limit + 1;
    EXPECT_EQ(supervisor->request("e", app, method, json::object()).error(),
              "the engine's answer to " + std::string(method) + " is too large (" +
                  std::to_string(limit + 1) + " bytes; at most " + std::to_string(limit) + ")");
  }
  EXPECT_LT(answer_limit("evaluateMoves"), 4u << 20);
}

}  // namespace
}  // namespace kr
