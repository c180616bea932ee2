#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// A reply's JSON text as the pieces the bridge hands the page one message at a time: the first
// is the value with every long array (one written longer than a piece) left empty, each further
// one `[path, rows]`, the next rows of the array at that path of object keys, in order. A short
// reply is one text, the value's JSON text exactly as `dump()` writes it.
namespace kr {

// The size a long reply's pieces are cut to: a piece of a few hundred kilobytes costs the page
// a few milliseconds, so it draws between them.
constexpr std::size_t kReplyPieceBytes = 256 * 1024;

// Writes a reply's pieces as its text is made: from values (`value`), or from rows the caller
// writes itself (`begin_list`, `row`, `end_list`), so that a long list is never held as values.
// Objects are written as `dump()` writes them; the caller gives their keys in the order wanted.
class ReplyWriter {
 public:
  explicit ReplyWriter(std::size_t piece_bytes) : piece_bytes_(piece_bytes) {}

  void value(const nlohmann::ordered_json& value);

  void begin_object();
  void key(const std::string& key);
  void end_object();

  // An array whose elements are given as their JSON text, each written as `dump()` writes it.
  void begin_list();
  void row(std::string_view text);
  void end_list();

  // The pieces once the value is whole.
  std::vector<std::string> finish();

 private:
  void member_written();
  void cut_slice();

  std::size_t piece_bytes_;
  // The first piece, and the keys of the objects it is inside (the path of an array in it).
  std::string text_;
  nlohmann::json path_ = nlohmann::json::array();
  // Whether the object being written has had a member yet, innermost last.
  std::vector<bool> members_;
  // The array whose rows are being written: its head, its slice being filled, and whether
  // some of it already went into a piece of its own.
  std::string head_;
  std::string slice_;
  bool sliced_ = false;
  std::vector<std::string> slices_;
};

// The pieces of a value's text.
std::vector<std::string> reply_pieces(const nlohmann::ordered_json& value, std::size_t piece_bytes);

// A command's reply given as the pieces it wrote itself (a long document written straight from
// the rows it was read from) rather than as a value. It travels as a command's value and is
// told from any other: no reply read from JSON or made by a command holds a binary value.
nlohmann::ordered_json written_reply(std::vector<std::string> pieces);

// The pieces of a reply: those it was written in, or its value's text cut into pieces.
std::vector<std::string> reply_pieces(nlohmann::ordered_json&& reply, std::size_t piece_bytes);

// A reply read back from its pieces as the page reads them: the first piece's value with every
// further piece's rows added to the array at its path.
nlohmann::ordered_json read_reply_pieces(const std::vector<std::string>& pieces);

// A string's JSON text as `dump()` writes it (the text must be UTF-8).
void append_json_string(std::string& out, std::string_view text);

}  // namespace kr
