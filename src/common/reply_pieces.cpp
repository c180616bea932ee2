#include "common/reply_pieces.hpp"

#include <cstdint>
#include <utility>

namespace kr {
namespace {

// The mark of a written reply's first element (see written_reply).
constexpr std::uint8_t kWrittenReply = 0x6b;

bool is_written_reply(const nlohmann::ordered_json& reply) {
  return reply.is_array() && !reply.empty() && reply.front().is_binary() &&
         reply.front().get_binary().has_subtype() &&
         reply.front().get_binary().subtype() == kWrittenReply;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, at - plain);
    plain = at + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xf];
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

void ReplyWriter::value(const nlohmann::ordered_json& value) {
  if (value.is_object()) {
    begin_object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      key(it.key());
      this->value(it.value());
    }
    end_object();
  } else if (value.is_array()) {
    begin_list();
    for (const auto& element : value) row(element.dump());
    end_list();
  } else {
    text_ += value.dump();
    member_written();
  }
}

void ReplyWriter::begin_object() {
  text_ += '{';
  members_.push_back(false);
}

void ReplyWriter::key(const std::string& key) {
  if (members_.back()) text_ += ',';
  members_.back() = true;
  append_json_string(text_, key);
  text_ += ':';
  path_.push_back(key);
}

void ReplyWriter::end_object() {
  text_ += '}';
  members_.pop_back();
  member_written();
}

void ReplyWriter::begin_list() {
  head_ = "[" + path_.dump() + ",[";
  slice_ = head_;
  sliced_ = false;
}

// The rows go straight into the slice being filled, so that a long array's text is held once,
// in its slices, and never also row by row.
void ReplyWriter::row(std::string_view text) {
  const std::size_t written = slice_.size() - head_.size();
  if (written > 0 && written + 1 + text.size() > piece_bytes_) {
    cut_slice();
    // The array is a long one: its next slices are filled in place, without growing.
    slice_.reserve(head_.size() + piece_bytes_ + 2);
    slice_ = head_;
    sliced_ = true;
  } else if (written > 0) {
    slice_ += ',';
  }
  slice_ += text;
}

// A short array stays in the text; a long one's rows go in slices under its path, and in the
// text it stays empty.
void ReplyWriter::end_list() {
  if (!sliced_ && slice_.size() - head_.size() + 3 <= piece_bytes_) {
    text_ += '[';
    text_.append(slice_, head_.size());
    text_ += ']';
  } else {
    cut_slice();
    text_ += "[]";
  }
  slice_.clear();
  member_written();
}

// A slice grown row by row can hold up to twice its text: it is kept at its size, since a long
// reply's slices are all held until the page has read them.
void ReplyWriter::cut_slice() {
  slice_ += "]]";
  slice_.shrink_to_fit();
  slices_.push_back(std::move(slice_));
  slice_.clear();
}

// A member's value is whole: its key leaves the path.
void ReplyWriter::member_written() {
  if (!members_.empty()) path_.erase(path_.size() - 1);
}

std::vector<std::string> ReplyWriter::finish() {
  std::vector<std::string> pieces;
  pieces.reserve(1 + slices_.size());
  pieces.push_back(std::move(text_));
  for (auto& slice : slices_) pieces.push_back(std::move(slice));
  slices_.clear();
  return pieces;
}

std::vector<std::string> reply_pieces(const nlohmann::ordered_json& value,
                                      std::size_t piece_bytes) {
  ReplyWriter writer(piece_bytes);
  writer.value(value);
  return writer.finish();
}

nlohmann::ordered_json written_reply(std::vector<std::string> pieces) {
  auto reply = nlohmann::ordered_json::array();
  reply.push_back(nlohmann::ordered_json::binary({}, kWrittenReply));
  for (auto& piece : pieces) reply.push_back(std::move(piece));
  return reply;
}

std::vector<std::string> reply_pieces(nlohmann::ordered_json&& reply, std::size_t piece_bytes) {
  if (!is_written_reply(reply))
    return reply_pieces(static_cast<const nlohmann::ordered_json&>(reply), piece_bytes);
  std::vector<std::string> pieces;
  pieces.reserve(reply.size() - 1);
  for (std::size_t at = 1; at < reply.size(); ++at) {
    pieces.push_back(std::move(reply[at].get_ref<std::string&>()));
  }
  return pieces;
}

nlohmann::ordered_json read_reply_pieces(const std::vector<std::string>& pieces) {
  auto value = nlohmann::ordered_json::parse(pieces.at(0));
  for (std::size_t at = 1; at < pieces.size(); ++at) {
    auto piece = nlohmann::ordered_json::parse(pieces[at]);
    nlohmann::ordered_json* target = &value;
    for (const auto& key : piece.at(0)) target = &target->at(key.get<std::string>());
    for (auto& row : piece.at(1)) target->push_back(std::move(row));
  }
  return value;
}

}  // namespace kr
