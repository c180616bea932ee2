// The reader of a save's arguments over any text: it never crashes (however deep the nesting),
// every piece of rows it hands over is whole lines of exactly one field per column, so no
// value can spill into the next field or row whatever its characters, and the parts' rows do
// not interleave, however the text is cut into the parts it arrives in.
#include <cstdlib>
#include <string>

#include "store/match_parts.hpp"

namespace {

std::vector<kr::store::StagedPart> staged() {
  return {kr::store::StagedPart{"turns", {"game_id", "turn_no", "notation"}, "t"},
          kr::store::StagedPart{"turnMoves", {"from_point"}, "m"}};
}

class CheckedRows : public kr::store::StagedRows {
 public:
  void rows(const kr::store::StagedPart& part, std::string_view lines) override {
    if (open_ && open_ != &part) std::abort();
    open_ = &part;
    std::size_t tabs = 0;
    for (char c : lines) {
      if (c == '\t') ++tabs;
      if (c == '\r') std::abort();
      if (c != '\n') continue;
      if (tabs != part.columns.size() - 1) std::abort();
      tabs = 0;
    }
    if (lines.empty() || lines.back() != '\n') std::abort();
  }
  void end(const kr::store::StagedPart& part) override {
    if (open_ && open_ != &part) std::abort();
    open_ = nullptr;
  }
  void read(const std::string&, const std::string&) override {
    if (open_) std::abort();
  }

 private:
  const kr::store::StagedPart* open_ = nullptr;
};

// The input in uneven parts, as the page's arguments arrive: every cut between two parts, in
// a character or an escape included, is read as the whole text. The part sizes follow from
// the input's length alone.
kr::store::TextSource in_parts(std::string_view text) {
  return [text, at = std::size_t{0}, mix = static_cast<std::uint32_t>(text.size())]() mutable
         -> kr::Result<std::optional<std::string_view>> {
    if (at >= text.size()) return std::optional<std::string_view>();
    mix = mix * 1664525u + 1013904223u;
    std::string_view part = text.substr(at, 1 + (mix >> 8) % 64);
    at += part.size();
    return std::optional<std::string_view>(part);
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parts = staged();
  CheckedRows rows;
  (void)kr::store::read_match_parts(in_parts(text), parts, rows);
  return 0;
}
