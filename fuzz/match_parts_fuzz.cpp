// The reader of a save's arguments over any text: it never crashes (however deep the nesting),
// and every row it hands to COPY is one line of exactly one field per column, so no value can
// spill into the next field or row whatever its characters.
#include <cstdlib>
#include <string>

#include "store/match_parts.hpp"

namespace {

std::vector<kr::store::StagedPart> staged() {
  return {kr::store::StagedPart{"turns", {"game_id", "turn_no", "notation"}, {}, 0},
          kr::store::StagedPart{"turnMoves", {"from_point"}, {}, 0}};
}

void check_rows(const kr::store::StagedPart& part) {
  std::size_t lines = 0;
  std::size_t tabs = 0;
  for (char c : part.rows) {
    if (c == '\t') ++tabs;
    if (c == '\r') std::abort();
    if (c != '\n') continue;
    if (tabs != part.columns.size() - 1) std::abort();
    tabs = 0;
    ++lines;
  }
  if (tabs != 0 || lines != part.row_count) std::abort();
  if (!part.rows.empty() && part.rows.back() != '\n') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto reading = kr::store::read_match_parts(text, staged());
  if (reading.parts) {
    for (const auto& part : reading.parts->staged) check_rows(part);
  }
  return 0;
}
