// What the engine client adds to a request's round trip, and how the pools carry load.
//
// RawPipeEcho is the baseline: the bytes of one request frame written to `cat` through a pipe
// and read back, the least any round trip through a child process can cost. ClientRoundTrip
// sends the same request through EngineClient to the test engine, which answers at once; the
// difference of the two medians is the client's overhead per request. PoolThroughput sends
// 10,000 requests from 8 threads through the supervisor to pools of 1, 2 and 4 processes.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "common/process.hpp"
#include "engine-protocol/framing.hpp"
#include "engines/engine_client.hpp"
#include "engines/supervisor.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

const json kParams = {
    {"positionId", "4HPwATDgc/ABMA"}, {"matchId", "cAkAAAAAAAAA"}, {"level", "2ply"}};

// The body that EngineClient writes for the first request of kParams.
std::string request_body() {
  return json{{"id", 1}, {"jsonrpc", "2.0"}, {"method", "evaluatePosition"}, {"params", kParams}}
      .dump();
}

// Round trips are timed one by one; the median goes into the report beside the mean.
class Samples {
 public:
  void add(Clock::duration took) { samples_.push_back(took); }
  void report(benchmark::State& state) {
    if (samples_.empty()) return;
    std::nth_element(samples_.begin(), samples_.begin() + samples_.size() / 2, samples_.end());
    auto median = samples_[samples_.size() / 2];
    state.counters["median_us"] = std::chrono::duration<double, std::micro>(median).count();
  }

 private:
  std::vector<Clock::duration> samples_;
};

void RawPipeEcho(benchmark::State& state) {
  auto started = kr::start_program({"cat", {}, std::nullopt});
  if (!started) {
    state.SkipWithError(started.error().c_str());
    return;
  }
  const std::string frame = kr::bep::frame_header(request_body().size()) + request_body();
  kr::BufferedReader reader(kr::fd_source(started->output.get()));
  std::string back(frame.size(), '\0');
  Samples samples;
  for (auto _ : state) {
    auto begin = Clock::now();
    if (!kr::bep::write_frame(started->input.get(), request_body()).ok() ||
        !reader.read_exact(back.data(), back.size()).ok()) {
      state.SkipWithError("the echo failed");
      break;
    }
    auto took = Clock::now() - begin;
    samples.add(took);
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  samples.report(state);
  started->input.reset();
  kr::ChildProcess(started->pid, "engine child").kill_and_reap();
}
BENCHMARK(RawPipeEcho)->UseManualTime()->Unit(benchmark::kMicrosecond);

void ClientRoundTrip(benchmark::State& state) {
  kr::App app(kr::BuildInfo{"0.1.0", "bench00"}, nullptr);
  auto client = kr::EngineClient::spawn({"bench", "Bench", KR_TEST_ENGINE}, app);
  if (!client) {
    state.SkipWithError(client.error().c_str());
    return;
  }
  Samples samples;
  for (auto _ : state) {
    auto begin = Clock::now();
    auto answer = (*client)->request("evaluatePosition", kParams);
    auto took = Clock::now() - begin;
    if (!answer) {
      state.SkipWithError(answer.error().c_str());
      break;
    }
    samples.add(took);
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  samples.report(state);
}
BENCHMARK(ClientRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A developer file with one engine of `instances` processes, in a folder of its own that is
// the current one while the benchmark runs.
class BenchWorld {
 public:
  explicit BenchWorld(int instances) {
    char pattern[] = "/tmp/kr-engine-bench-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    std::filesystem::create_directories(folder_ / "work");
    ::setenv("KR_APP_DIR", (folder_ / "app").c_str(), 1);
    json engine = {
        {"id", "bench"}, {"name", "Bench"}, {"command", KR_TEST_ENGINE}, {"instances", instances}};
    std::ofstream(folder_ / "work" / "engines.local.json") << json{{"engines", {engine}}}.dump();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_ / "work");
  }
  ~BenchWorld() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path previous_;
};

void PoolThroughput(benchmark::State& state) {
  constexpr int kRequests = 10000;
  constexpr int kThreads = 8;
  BenchWorld world(static_cast<int>(state.range(0)));
  kr::App app(kr::BuildInfo{"0.1.0", "bench00"}, nullptr);
  auto supervisor = kr::Supervisor::load();
  // The processes start before the clock runs.
  if (auto first = supervisor->client("bench", app); !first) {
    state.SkipWithError(first.error().c_str());
    return;
  }
  for (auto _ : state) {
    std::atomic<int> failures = 0;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
      senders.emplace_back([&] {
        for (int i = 0; i < kRequests / kThreads; ++i) {
          if (!supervisor->request("bench", app, "evaluatePosition", kParams)) ++failures;
        }
      });
    }
    for (auto& sender : senders) sender.join();
    if (failures > 0) state.SkipWithError("some requests failed");
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(PoolThroughput)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
