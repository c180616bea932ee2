// Times the save of a long money session's document (2,400 games, 127,758 turns, 239,434
// moves; about 45 MB of arguments) as the page's `save_match` call runs it, from the arguments'
// text received by the core to the reply, and the core's side of opening it again
// (`load_match`: the stored rows read and the reply's value made), in one run:
//   - baselines: nlohmann's plain parse of the arguments' text (what any reading of them
//     costs), and COPY FROM of the stored match's own rows into bare copies of its tables (no
//     keys, no indexes): what any writing of those rows costs on this server;
//   - goal: the save under about 1.5 s on a quiet machine;
//   - the same arguments as the page streams them, in parts of 1 MiB handed over from another
//     thread at the page's pace (spread over about 2 s), timed from the last part to the reply
//     (goal: well under 1 s).
// The arguments are written by bench/store/largeDocument.mts, exactly as the page sends them
// (the match first, then its moves and turns, then every other member).
// Usage: large_save_bench <arguments file> [<rounds>]
#include <cstdio>
#include <future>
#include <sstream>
#include <thread>

#include "bench_support.hpp"
#include "common/reply_pieces.hpp"
#include "store/library_commands.hpp"

namespace {

using namespace kr::bench;

// The id the generator gives the session; every round saves it under an id of its own.
constexpr char kGeneratedId[] = "0b6f3c1e-2a4d-4e5f-8a9b-1c2d3e4f5a6b";

std::string round_id(int n) {
  char text[37];
  std::snprintf(text, sizeof text, "0b6f3c1e-2a4d-4e5f-8a9b-%012d", n);
  return text;
}

std::string with_id(std::string text, const std::string& id) {
  const std::string from = kGeneratedId;
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + id.size())) {
    text.replace(at, from.size(), id);
  }
  return text;
}

constexpr std::size_t kPartBytes = 1024 * 1024;
constexpr std::chrono::milliseconds kCrossing{2000};

// Hands the text over in parts at the page's pace; gives the time the last one was handed over.
Clock::time_point stream_text(const std::string& text, kr::TextStream& stream) {
  const std::size_t parts = (text.size() + kPartBytes - 1) / kPartBytes;
  const auto pause = kCrossing / static_cast<long>(parts);
  Clock::time_point last;
  for (std::size_t at = 0; at < text.size(); at += kPartBytes) {
    std::this_thread::sleep_for(pause);
    last = Clock::now();
    stream.append(text.substr(at, kPartBytes));
  }
  stream.finish();
  return last;
}

const kr::Command& command_named(const kr::CommandTable& table, const std::string& name) {
  for (const auto& command : table) {
    if (command.name == name) return command;
  }
  die("no command " + name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: large_save_bench <arguments file> [<rounds>]");
  std::ifstream in(argv[1]);
  std::stringstream read;
  read << in.rdbuf();
  const std::string arguments = read.str();
  if (arguments.empty()) die(std::string("cannot read ") + argv[1]);
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

  auto work = temporary_folder();
  std::vector<double> parse_ms, save_ms, load_ms, reply_ms, copy_ms, streamed_ms, last_part_ms;
  std::size_t reply_bytes = 0;
  {
    auto store = open_store(work);
    kr::App app(kr::BuildInfo{"0.1.0", "0000000"}, [](const std::string&, const std::string&) {});
    app.manage(store);
    const auto table = kr::library_commands();
    const auto& save = command_named(table, "save_match");
    const auto& load = command_named(table, "load_match");

    for (int round = 1; round <= rounds; ++round) {
      auto text = with_id(arguments, round_id(round));
      auto start = Clock::now();
      { auto parsed = nlohmann::json::parse(text); }
      parse_ms.push_back(ms_since(start));
      start = Clock::now();
      // As the dispatcher hands a page's call on: the arguments moved, not copied.
      std::promise<kr::CommandResult> answered;
      save.deferred(
          std::make_shared<const kr::Args>(kr::Args::of_text("save_match", std::move(text))), app,
          [&answered](kr::CommandResult result) { answered.set_value(std::move(result)); });
      auto saved = answered.get_future().get();
      save_ms.push_back(ms_since(start));
      if (!saved) die(saved.error());
      start = Clock::now();
      auto loaded = load.handler(kr::Args("load_match", {{"id", round_id(round)}}), app);
      load_ms.push_back(ms_since(start));
      if (!loaded) die(loaded.error());
      // The reply's pieces, which the command wrote as it read the rows.
      start = Clock::now();
      reply_bytes = 0;
      for (const auto& piece : kr::reply_pieces(std::move(*loaded), kr::kReplyPieceBytes)) {
        reply_bytes += piece.size();
      }
      reply_ms.push_back(ms_since(start));

      // The same as the page streams it, under an id of its own.
      auto stream = std::make_shared<kr::TextStream>();
      std::promise<kr::CommandResult> streamed_answer;
      start = Clock::now();
      save.deferred(std::make_shared<const kr::Args>(kr::Args::of_stream("save_match", stream)),
                    app, [&streamed_answer](kr::CommandResult result) {
                      streamed_answer.set_value(std::move(result));
                    });
      auto last_part = std::async(std::launch::async, stream_text,
                                  with_id(arguments, round_id(rounds + round)), std::ref(*stream));
      auto streamed_saved = streamed_answer.get_future().get();
      const auto replied = Clock::now();
      if (!streamed_saved) die(streamed_saved.error());
      streamed_ms.push_back(ms_since(start));
      last_part_ms.push_back(
          std::chrono::duration<double, std::milli>(replied - last_part.get()).count());
    }

    // The baseline of the writing: the stored rows of the match, out with COPY TO and in again
    // with COPY FROM into bare copies of their tables.
    PGconn* direct = PQconnectdb(direct_conninfo(work).c_str());
    if (PQstatus(direct) != CONNECTION_OK) die(PQerrorMessage(direct));
    const std::string id = "'" + round_id(rounds) + "'";
    exec_or_die(direct, "create schema bench_raw");
    std::vector<std::pair<std::string, std::string>> rows;
    for (const char* child : {"game", "turn", "turn_move"}) {
      exec_or_die(direct, std::string("create table bench_raw.") + child + " (like public." +
                              child + " including defaults)");
      rows.emplace_back(child, copy_out(direct, std::string("select * from ") + child +
                                                    " where match_id = " + id));
    }
    for (int round = 0; round < rounds; ++round) {
      for (const auto& [child, data] : rows) exec_or_die(direct, "truncate bench_raw." + child);
      auto start = Clock::now();
      for (const auto& [child, data] : rows) copy_in(direct, "bench_raw." + child, data);
      copy_ms.push_back(ms_since(start));
    }
    PQfinish(direct);
  }
  std::filesystem::remove_all(work);

  std::printf("%.1f MB of arguments; medians of %d rounds\n", arguments.size() / 1e6, rounds);
  std::printf("baseline: plain parse of the arguments     %8.1f ms\n", median(parse_ms));
  std::printf("baseline: COPY of its rows to bare tables  %8.1f ms\n", median(copy_ms));
  std::printf(
      "save_match, arguments to reply             %8.1f ms  (%.2f x the parse, %.2f x the COPY; "
      "goal about 1,500 ms)\n",
      median(save_ms), median(save_ms) / median(parse_ms), median(save_ms) / median(copy_ms));
  std::printf(
      "save_match streamed in %zu KiB parts over %lld ms: last part to reply %8.1f ms  (goal "
      "well under 1,000 ms; first part to reply %.1f ms)\n",
      kPartBytes / 1024, static_cast<long long>(kCrossing.count()), median(last_part_ms),
      median(streamed_ms));
  std::printf("load_match, the reply's value              %8.1f ms  (%.2f x the parse)\n",
              median(load_ms), median(load_ms) / median(parse_ms));
  std::printf("load_match, the reply's text                %8.1f ms  (%.1f MB)\n", median(reply_ms),
              reply_bytes / 1e6);
  return 0;
}
