// An engine program for the tests: it speaks the framed JSON-RPC protocol on its standard
// input and output and answers the four engine methods with fixed, well-formed answers. Its
// arguments make it misbehave in the ways a real engine can:
//
//   --delay-ms N          wait N milliseconds before each answer
//
// A request whose params hold `delayMs` (an integer) waits that many milliseconds more before
// its answer, so that one slow request can be told from quick ones on the same engine.
//   --busy                spend those waits computing, as an engine at work does, rather
//                         than asleep
//   --delay-once          wait the --delay-ms before its first answer other than to
//                         `describe` alone
//   --wait-in-child       spend those waits in a child process it starts (and does not
//                         execute anything in) and waits for, as an engine with a worker does
//   --answer-bytes N      pad each result (an object) with a text so that its frame weighs
//                         N bytes or a little more
//   --family NAME         describe itself as of this engine family (default "test"), so
//                         that its grades count as that family's and are stored
//   --progress N          send N progress notices before each answer
//   --before JSON         send this message before each answer (may be repeated)
//   --raw TEXT            write these bytes as they are before each answer (may be repeated)
//   --reply JSON          answer with this object instead, its `id` set unless it has one
//   --hold N              keep requests unanswered until N have come, then answer them
//                         last first
//   --barrier DIR:N       before answering (except `describe`), leave a file in DIR and wait
//                         (up to 10 s) until DIR holds N files, so that N requests must be
//                         in flight at once
//   --exit-on N           exit with status 3 when request N arrives, without answering
//   --exit-on-work        exit with status 3 when its first request other than `describe`
//                         arrives, saying so on standard error
//   --wrong-ids           answer every request but `describe` with an id 1000 above its own
//   --close-output-on N   close standard output when request N arrives and go on reading
//   --close-input-on N    close standard input when request N arrives, answer it, and wait
//                         to be killed
//   --stop-reading-after N  after answering N requests, read nothing more and wait to be
//                         killed
//   --only-answer METHOD  answer requests of that method alone; read the others and answer
//                         nothing, as an engine that hangs on its work does
//   --silent-one DIR      the first process of those given this DIR to start (it makes
//                         DIR) reads every request and answers none; the others answer
//
// Besides the four methods it answers `process` (its pid, arguments and working directory)
// and `echo` (the request exactly as it was received).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine-protocol/framing.hpp"

namespace {

using json = nlohmann::json;

struct Options {
  int delay_ms = 0;
  std::string family = "test";
  bool busy = false;
  bool wait_in_child = false;
  bool delay_once = false;
  bool exit_on_work = false;
  bool wrong_ids = false;
  std::size_t answer_bytes = 0;
  int progress = 0;
  std::vector<std::string> before;
  std::vector<std::string> raw;
  std::optional<json> reply;
  std::size_t hold = 0;
  std::optional<std::filesystem::path> barrier_dir;
  std::size_t barrier_count = 0;
  long exit_on = 0;
  long close_output_on = 0;
  long close_input_on = 0;
  long stop_reading_after = 0;
  std::optional<std::filesystem::path> silent_one;
  std::optional<std::string> only_answer;
  std::vector<std::string> argv;
};

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr, "test engine: %s\n", problem.c_str());
  std::exit(2);
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) options.argv.emplace_back(argv[i]);
  for (std::size_t i = 0; i < options.argv.size(); ++i) {
    const std::string& flag = options.argv[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= options.argv.size()) usage(flag + " needs a value");
      return options.argv[++i];
    };
    if (flag == "--delay-ms") {
      options.delay_ms = std::stoi(value());
    } else if (flag == "--family") {
      options.family = value();
    } else if (flag == "--busy") {
      options.busy = true;
    } else if (flag == "--delay-once") {
      options.delay_once = true;
    } else if (flag == "--wait-in-child") {
      options.wait_in_child = true;
    } else if (flag == "--exit-on-work") {
      options.exit_on_work = true;
    } else if (flag == "--wrong-ids") {
      options.wrong_ids = true;
    } else if (flag == "--answer-bytes") {
      options.answer_bytes = std::stoul(value());
    } else if (flag == "--progress") {
      options.progress = std::stoi(value());
    } else if (flag == "--before") {
      options.before.push_back(value());
    } else if (flag == "--raw") {
      options.raw.push_back(value());
    } else if (flag == "--reply") {
      options.reply = json::parse(value());
    } else if (flag == "--hold") {
      options.hold = std::stoul(value());
    } else if (flag == "--barrier") {
      const std::string& barrier = value();
      auto colon = barrier.rfind(':');
      if (colon == std::string::npos) usage("--barrier needs DIR:N");
      options.barrier_dir = barrier.substr(0, colon);
      options.barrier_count = std::stoul(barrier.substr(colon + 1));
    } else if (flag == "--exit-on") {
      options.exit_on = std::stol(value());
    } else if (flag == "--close-output-on") {
      options.close_output_on = std::stol(value());
    } else if (flag == "--close-input-on") {
      options.close_input_on = std::stol(value());
    } else if (flag == "--stop-reading-after") {
      options.stop_reading_after = std::stol(value());
    } else if (flag == "--only-answer") {
      options.only_answer = value();
    } else if (flag == "--silent-one") {
      options.silent_one = value();
    } else {
      usage("unknown argument " + flag);
    }
  }
  return options;
}

const json kDescription = {
    {"engine", {{"family", "test"}, {"name", "Test Engine"}, {"version", "1.0.0"}}},
    {"conventions", {{"plyBase", 0}}},
    {"levels",
     {{{"id", "1ply"}, {"kind", "ply"}, {"plyDepth", 1}, {"displayName", "1-ply"}},
      {{"id", "2ply"}, {"kind", "ply"}, {"plyDepth", 2}}}}};

const json kPositionEvaluation = {
    {"Equity", 0.125},       {"CubefulEquity", 0.1}, {"WinProb", 0.55},        {"WinGammon", 0.15},
    {"WinBackgammon", 0.01}, {"LoseGammon", 0.12},   {"LoseBackgammon", 0.005}};

const json kMoveAnalysis = {{"Alternatives",
                             {{{"Rank", 1},
                               {"MoveNotation", "8/5 6/5"},
                               {"Equity", 0.2},
                               {"ErrorVsBest", 0.0},
                               {"WinProb", 0.56},
                               {"WinGammon", 0.16},
                               {"WinBackgammon", 0.01},
                               {"LoseGammon", 0.11},
                               {"LoseBackgammon", 0.004},
                               {"PlyDepth", 2}},
                              {{"Rank", 2},
                               {"MoveNotation", "13/10 13/11"},
                               {"Equity", 0.15},
                               {"ErrorVsBest", 0.05},
                               {"WinProb", 0.54},
                               {"WinGammon", 0.14},
                               {"WinBackgammon", 0.01},
                               {"LoseGammon", 0.12},
                               {"LoseBackgammon", 0.005},
                               {"PlyDepth", 2}}}}};

const json kCubeAnalysis = {
    {"NoDoubleEquity", 0.4},     {"TakeEquity", 0.5},     {"DropEquity", 1.0},
    {"DoubleTakeGain", 0.1},     {"DoubleDropGain", 0.6}, {"RecommendedAction", 1},
    {"TooGoodToDouble", false},  {"OurWinProb", 0.7},     {"OurGammonProb", 0.2},
    {"OurBackgammonProb", 0.01}, {"OppWinProb", 0.3},     {"OppGammonProb", 0.05},
    {"OppBackgammonProb", 0.002}};

json error_object(int code, const std::string& message) {
  return {{"code", code}, {"message", message}};
}

// The params problem of an evaluation request, or empty when its params are complete.
std::string missing_params(const json& params, bool with_dice) {
  if (!params.is_object()) return "params must be an object";
  for (const char* key : {"positionId", "matchId", "level"}) {
    if (!params.contains(key) || !params[key].is_string()) return std::string(key) + " missing";
  }
  if (with_dice) {
    for (const char* key : {"die1", "die2"}) {
      if (!params.contains(key) || !params[key].is_number_integer()) {
        return std::string(key) + " missing";
      }
    }
  }
  return {};
}

class Engine {
 public:
  explicit Engine(Options options) : options_(std::move(options)) {}

  int run() {
    kr::BufferedReader input(kr::fd_source(0));
    std::error_code made;
    const bool silent =
        options_.silent_one && std::filesystem::create_directory(*options_.silent_one, made);
    long count = 0;
    std::vector<std::pair<std::string, json>> held;
    for (;;) {
      if (options_.stop_reading_after > 0 && count == options_.stop_reading_after) {
        for (;;) ::pause();
      }
      auto frame = kr::bep::read_frame(input);
      if (!frame || !*frame) return frame ? 0 : 1;
      ++count;
      if (count == options_.exit_on) std::_Exit(3);
      if (count == options_.close_output_on) {
        ::close(1);
        output_open_ = false;
      }
      json request = json::parse(**frame, nullptr, false);
      if (options_.exit_on_work && request.is_object() &&
          request.value("method", "") != "describe") {
        std::fprintf(stderr, "test engine: told to give up on request %ld\n", count);
        std::_Exit(3);
      }
      if (silent) continue;
      if (options_.only_answer &&
          !(request.is_object() && request.value("method", "") == *options_.only_answer))
        continue;
      if (count == options_.close_input_on) {
        ::close(0);
        answer(**frame, request);
        for (;;) ::pause();
      }
      held.emplace_back(std::move(**frame), std::move(request));
      if (held.size() < options_.hold) continue;
      for (auto it = held.rbegin(); it != held.rend(); ++it) answer(it->first, it->second);
      held.clear();
    }
  }

 private:
  void send(const json& message) { write(message.dump()); }

  void write(const std::string& body) {
    if (output_open_) (void)kr::bep::write_frame(1, body);
  }

  void write_raw(const std::string& bytes) {
    if (output_open_) (void)::write(1, bytes.data(), bytes.size());
  }

  void wait_at_barrier() {
    namespace fs = std::filesystem;
    fs::create_directories(*options_.barrier_dir);
    std::FILE* mark = std::fopen(
        (*options_.barrier_dir / (std::to_string(::getpid()) + "-" + std::to_string(++marks_)))
            .c_str(),
        "w");
    if (mark) std::fclose(mark);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      auto entries = fs::directory_iterator(*options_.barrier_dir);
      if (static_cast<std::size_t>(std::distance(fs::begin(entries), fs::end(entries))) >=
          options_.barrier_count) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    barrier_missed_ = true;
  }

  json outcome(const std::string& body, const json& request) {
    const std::string method = request.value("method", "");
    const json params = request.value("params", json());
    if (barrier_missed_) return {{"error", error_object(1, "barrier not reached")}};
    if (method == "describe") {
      json description = kDescription;
      description["engine"]["family"] = options_.family;
      return {{"result", description}};
    }
    if (method == "evaluatePosition" || method == "evaluateCube" || method == "evaluateMoves") {
      auto problem = missing_params(params, method == "evaluateMoves");
      if (!problem.empty()) return {{"error", error_object(-32602, "Invalid params: " + problem)}};
      if (method == "evaluatePosition") return {{"result", kPositionEvaluation}};
      if (method == "evaluateMoves") return {{"result", kMoveAnalysis}};
      return {{"result", kCubeAnalysis}};
    }
    if (method == "process") {
      return {{"result",
               {{"pid", ::getpid()},
                {"args", options_.argv},
                {"cwd", std::filesystem::current_path().string()}}}};
    }
    if (method == "echo") return {{"result", {{"request", body}}}};
    return {{"error", error_object(-32601, "Method not found: " + method)}};
  }

  void answer(const std::string& body, const json& request) {
    if (!request.is_object()) {
      send({{"error", error_object(-32700, "Parse error")}, {"id", nullptr}, {"jsonrpc", "2.0"}});
      return;
    }
    for (const auto& message : options_.before) write(message);
    for (const auto& bytes : options_.raw) write_raw(bytes);
    for (int i = 1; i <= options_.progress; ++i) {
      send({{"jsonrpc", "2.0"},
            {"method", "progress"},
            {"params", {{"done", i}, {"total", options_.progress}}}});
    }
    // A program describes its engines when it starts; only the work it asks of them waits.
    const bool is_describe = request.value("method", "") == "describe";
    if (options_.barrier_dir && !is_describe) wait_at_barrier();
    if (options_.delay_ms > 0 && !(options_.delay_once && (delayed_ || is_describe))) {
      delayed_ = true;
      wait(options_.delay_ms);
    }
    if (auto params = request.find("params"); params != request.end() && params->is_object() &&
                                              params->contains("delayMs") &&
                                              (*params)["delayMs"].is_number_integer()) {
      wait((*params)["delayMs"].get<int>());
    }
    json message = options_.reply ? *options_.reply : outcome(body, request);
    if (options_.answer_bytes > 0 && message.contains("result") && message["result"].is_object()) {
      message["result"]["pad"] = std::string(options_.answer_bytes, 'x');
    }
    message["jsonrpc"] = "2.0";
    if (!message.contains("id")) message["id"] = request.value("id", json());
    if (options_.wrong_ids && request.value("method", "") != "describe" &&
        message["id"].is_number_unsigned()) {
      message["id"] = message["id"].get<std::uint64_t>() + 1000;
    }
    send(message);
  }

  void wait(int ms) {
    if (options_.wait_in_child) {
      pid_t worker = ::fork();
      if (worker == 0) {
        options_.wait_in_child = false;
        wait(ms);
        std::_Exit(0);
      }
      int status = 0;
      if (worker > 0) ::waitpid(worker, &status, 0);
      return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (!options_.busy) {
      std::this_thread::sleep_until(until);
      return;
    }
    volatile std::uint64_t work = 0;
    while (std::chrono::steady_clock::now() < until) {
      for (int i = 0; i < 100000; ++i) work = work + i;
    }
  }

  Options options_;
  bool output_open_ = true;
  bool barrier_missed_ = false;
  bool delayed_ = false;
  long marks_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  return Engine(parse_options(argc, argv)).run();
}
