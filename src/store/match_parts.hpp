#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

// The match document of a `save_match` call read straight from the call's JSON text into what
// the store takes, in one pass and without building the document as a value: a long session is
// about 95 MB of text, and building, dumping and freeing it as a value cost several times the
// reading alone. The largest parts become rows in COPY's text format; every other part its own
// JSON text, for `match_write` to read.
namespace kr::store {

// A part handed over in bulk: its key in the document, the columns of its staging table as the
// server names them, and the table itself, as the server names it.
struct StagedPart {
  std::string key;
  std::vector<std::string> columns;
  std::string table;
};

// Where the rows of the staged parts go as they are read: lines of COPY text, one part at a
// time (the parts do not interleave in the text), each piece whole lines of about
// `kRowsPiece` bytes, so that they can be on their way while the rest is read.
class StagedRows {
 public:
  static constexpr std::size_t kRowsPiece = 256 * 1024;

  virtual ~StagedRows() = default;
  virtual void rows(const StagedPart& part, std::string_view lines) = 0;
  // The part's list has ended: every row of it has been handed over.
  virtual void end(const StagedPart& part) = 0;
  // A part that is not staged has been read whole, as its JSON text.
  virtual void read(const std::string& key, const std::string& json) = 0;
};

// The arguments' text as it arrives, one part after the other: the next part, none once the
// text has ended, or why the rest will not come. Parts may be split anywhere, even inside a
// character; a text held whole is a source of one part (`whole_text`).
using TextSource = std::function<Result<std::optional<std::string_view>>()>;
TextSource whole_text(std::string_view text);

struct MatchParts {
  // False when the document is not an object: it holds no part at all.
  bool document_is_object = false;
  // Each part the document holds that is not staged, by key, as its JSON text.
  std::map<std::string, std::string, std::less<>> json;
};

// Why arguments could not be read as a match document to store.
enum class PartsFailure {
  NotJson,        // the text is not JSON (nested beyond the readers' bound, a key given twice)
  NotAnObject,    // the arguments are not a JSON object
  NoDocument,     // the arguments have no `doc`
  PartIsNotRows,  // a staged part is not a list of objects
  TextLost,       // the rest of the text did not come
};

struct PartsReading {
  std::optional<MatchParts> parts;
  PartsFailure failure = PartsFailure::NotJson;
  // Why the rest of the text did not come, for `TextLost`.
  std::string lost;
};

// Reads the arguments `{"doc": ...}`, handing the rows of the parts in `staged` to `sink` as
// they are read. A value is written as the server's JSON record functions read it into a
// column: a string as itself, a number as written, true and false as such, null as NULL and a
// list or object as its JSON text; a key a row lacks is NULL. A key given twice in one object,
// at any level, is refused (`NotJson`), as every reader of the program's input refuses it.
// Keys of a row that are not columns are skipped, like every key of the arguments but `doc`. The
// text is read as its parts come, waiting for each; byte order marks at its start are skipped. When
// the reading fails, the sink may have been given rows of a part that has not ended.
PartsReading read_match_parts(const TextSource& arguments, const std::vector<StagedPart>& staged,
                              StagedRows& sink);

}  // namespace kr::store
