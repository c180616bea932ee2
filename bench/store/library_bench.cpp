// Times the library's store work through LocalStore against moving the same rows with
// libpq COPY on the same server, in one run:
//   - saving the long graded match (20 games of 60 turns, ten ranked plays and a cube
//     analysis per turn) as save_match does from the page's text (read in one pass into its
//     parts, written by match_write), against COPY FROM of its rows; goal under 150 ms;
//   - loading it as load_match does (the rows of its parts read and written as the reply's
//     JSON text), against COPY TO of its rows; goal under 75 ms; and, for comparison, the
//     whole document built by the server's match_load;
//   - match_list over 2,000 stored matches, against COPY TO of their match and game rows;
//     goal under 100 ms.
// Each goal also asks for at most 10 times its baseline.
// Usage: library_bench [<rounds>]
#include <cstdio>

#include <future>

#include "bench_support.hpp"
#include "common/reply_pieces.hpp"
#include "match_fixtures.hpp"
#include "store/match_document.hpp"

namespace {

using namespace kr::bench;
using nlohmann::json;

std::string match_uuid(int n) {
  char text[37];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

// The rows one stored match consists of, table by table.
struct MatchRows {
  std::string table;
  std::string query;
};

std::vector<MatchRows> rows_of_match(const std::string& id) {
  const std::string match = "'" + id + "'";
  const std::string reached = "(select position_before from turn where match_id = " + match + ")";
  std::vector<MatchRows> rows = {
      {"match", "select * from match where id = " + match},
      {"player",
       "select * from player where id in (select player_id from match_player where "
       "match_id = " +
           match + ")"},
      {"move_hint", "select * from move_hint where gnubg_position_id in " + reached},
      {"cube_decision", "select * from cube_decision where gnubg_position_id in " + reached}};
  for (const char* child :
       {"match_player", "game", "turn", "turn_move", "turn_eval", "game_eval", "match_eval"}) {
    rows.push_back({child, std::string("select * from ") + child + " where match_id = " + match});
  }
  return rows;
}

// Saves the arguments' text on the store's thread as save_match does with the page's text.
void save(kr::LocalStore& store, const std::string& arguments) {
  std::promise<void> done;
  auto saved = done.get_future();
  store.submit_work(
      [&done, &arguments](kr::store::PgDatabase& db) -> kr::LocalStore::Answer {
        auto written = kr::store::write_match_arguments(
            db, kr::store::whole_text(arguments),
            [](kr::store::PartsFailure) { return "not a match document"; });
        if (!written) die(written.error());
        done.set_value();
        return [] {};
      },
      [](const std::string& reason) { die(reason); });
  saved.get();
}

// The size of load_match's reply text, written on the store's thread as the command writes it.
std::size_t load_reply(kr::LocalStore& store, const std::string& id) {
  std::promise<std::size_t> done;
  auto size = done.get_future();
  store.submit_work(
      [&done, id](kr::store::PgDatabase& db) -> kr::LocalStore::Answer {
        auto pieces = kr::store::write_match_reply(db, id, kr::kReplyPieceBytes);
        if (!pieces || !*pieces) die(pieces ? "the long match was not found" : pieces.error());
        std::size_t bytes = 0;
        for (const auto& piece : **pieces) bytes += piece.size();
        done.set_value(bytes);
        return [] {};
      },
      [](const std::string& reason) { die(reason); });
  return size.get();
}

void report(const char* what, double ms, double baseline, double goal) {
  std::printf("%-34s median %7.1f ms  (COPY %6.1f ms, ratio %4.1f; goal < %.0f ms, ratio <= 10)\n",
              what, ms, baseline, ms / baseline, goal);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  auto work = temporary_folder();
  auto store = open_store(work);
  PGconn* direct = PQconnectdb(direct_conninfo(work).c_str());
  if (PQstatus(direct) != CONNECTION_OK) die(PQerrorMessage(direct));

  // Saving: every round a new match id, as a first save of the match would be.
  auto doc = kr::fixtures::long_graded_match(match_uuid(0));
  std::vector<double> save_ms;
  for (int round = 1; round <= rounds; ++round) {
    doc["match"]["id"] = match_uuid(round);
    // The page sends the document as text; writing it is not the store's work.
    auto arguments = json{{"doc", doc}}.dump();
    auto start = Clock::now();
    save(*store, arguments);
    save_ms.push_back(ms_since(start));
  }
  auto id = match_uuid(rounds);
  std::vector<double> load_ms, server_load_ms;
  size_t reply_size = 0;
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    reply_size = load_reply(*store, id);
    load_ms.push_back(ms_since(start));
    start = Clock::now();
    auto loaded = store->json("SELECT match_load($1)", {id});
    server_load_ms.push_back(ms_since(start));
    if (!loaded || !*loaded) die("the long match did not load");
  }

  // The baseline: the same rows out with COPY TO, and in again with COPY FROM into empty
  // copies of the tables.
  auto tables = rows_of_match(id);
  exec_or_die(direct, "create schema bench_raw");
  for (const auto& rows : tables) {
    exec_or_die(direct, "create table bench_raw." + rows.table + " (like public." + rows.table +
                            " including all)");
  }
  std::vector<double> copy_out_ms, copy_in_ms;
  std::vector<std::string> data(tables.size());
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    for (size_t i = 0; i < tables.size(); ++i) data[i] = copy_out(direct, tables[i].query);
    copy_out_ms.push_back(ms_since(start));
    for (const auto& rows : tables) exec_or_die(direct, "truncate bench_raw." + rows.table);
    start = Clock::now();
    for (size_t i = 0; i < tables.size(); ++i)
      copy_in(direct, "bench_raw." + tables[i].table, data[i]);
    copy_in_ms.push_back(ms_since(start));
  }

  // Listing: 2,000 stored matches in all.
  for (int n = rounds + 1; n <= 2000; ++n) {
    auto saved = store->query("SELECT match_save($1::jsonb)",
                              {kr::fixtures::small_match(match_uuid(n)).dump()});
    if (!saved) die(saved.error());
  }
  std::vector<double> list_ms, list_copy_ms;
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    auto listed = store->json("SELECT match_list($1)", {200});
    list_ms.push_back(ms_since(start));
    if (!listed || !*listed || (**listed).size() != 200) die("the list did not hold 200 matches");
    start = Clock::now();
    copy_out(direct, "select * from match");
    copy_out(direct, "select * from game");
    list_copy_ms.push_back(ms_since(start));
  }
  PQfinish(direct);
  store.reset();
  std::filesystem::remove_all(work);

  std::printf(
      "long graded match: %zu turns, %zu ranked plays, %zu cube analyses; %zu bytes in, %zu out\n",
      doc["turns"].size(), doc["moveHints"].size(), doc["cubeDecisions"].size(), doc.dump().size(),
      reply_size);
  report("save_match (staged + match_write)", median(save_ms), median(copy_in_ms), 150);
  report("load_match (parts + reply text)", median(load_ms), median(copy_out_ms), 75);
  report("match_load, built by the server", median(server_load_ms), median(copy_out_ms), 75);
  report("list_matches over 2,000 matches", median(list_ms), median(list_copy_ms), 100);
  return 0;
}
