#include "store/match_parts.hpp"

#include <charconv>
#include <iterator>
#include <optional>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "common/strict_json.hpp"

namespace kr::store {
namespace {

using Sax = nlohmann::json_sax<nlohmann::json>;

// The arguments' text read across its parts: the reader sees one run of characters, and the
// end of a part only fetches the next one, waiting for it. A source that fails ends the text
// there, and says why.
class PartsCursor {
 public:
  explicit PartsCursor(const TextSource& source) : source_(source) {}

  bool at_end() const { return part_.empty(); }
  char current() const { return part_.front(); }
  void advance() {
    part_.remove_prefix(1);
    if (part_.empty()) fetch();
  }
  const std::optional<std::string>& lost() const { return lost_; }
  // Whether the text held a NUL byte: it ends there for the reader, which would take it for
  // the text's end and leave the rest unread.
  bool met_nul() const { return met_nul_; }

  // Byte order marks at the start of the text are not part of it, even when a part ends
  // inside one.
  void skip_byte_order_marks() {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    fetch();
    for (;;) {
      if (part_.size() < mark.size() && !ended_) {
        std::string gathered(part_);
        while (gathered.size() < mark.size() && !ended_) {
          part_ = {};
          fetch();
          gathered += part_;
        }
        head_ = std::move(gathered);
        part_ = head_;
      }
      if (part_.substr(0, mark.size()) != mark) return;
      part_.remove_prefix(mark.size());
      if (part_.empty()) fetch();
    }
  }

 private:
  // The next part that is not empty, unless the text has ended.
  void fetch() {
    while (part_.empty() && !ended_) {
      auto next = source_();
      if (!next) {
        lost_ = next.error();
        ended_ = true;
      } else if (!*next) {
        ended_ = true;
      } else {
        part_ = **next;
        if (auto nul = part_.find('\0'); nul != std::string_view::npos) {
          part_ = part_.substr(0, nul);
          met_nul_ = true;
          ended_ = true;
        }
      }
    }
  }

  const TextSource& source_;
  std::string_view part_;
  // The start of the text, when a byte order mark may lie across its first parts.
  std::string head_;
  bool ended_ = false;
  bool met_nul_ = false;
  std::optional<std::string> lost_;
};

// The cursor as the iterator the JSON reader takes: one that has no cursor is the end.
class PartsIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  PartsIterator() = default;
  explicit PartsIterator(PartsCursor& cursor) : cursor_(&cursor) {}

  char operator*() const { return cursor_->current(); }
  PartsIterator& operator++() {
    cursor_->advance();
    return *this;
  }
  bool operator==(const PartsIterator& other) const { return ended() == other.ended(); }
  bool operator!=(const PartsIterator& other) const { return !(*this == other); }

 private:
  bool ended() const { return !cursor_ || cursor_->at_end(); }

  PartsCursor* cursor_ = nullptr;
};

// Writes a value's JSON text back from the reader's events, container by container (never
// recursively: the reader's own stack is the only one). Without a target it only skips.
class TextWriter {
 public:
  void start(std::string* out) {
    out_ = out;
    open_.clear();
    after_key_ = false;
  }
  bool done() const { return open_.empty(); }

  void scalar(std::string_view text) {
    separate();
    if (out_) *out_ += text;
  }
  void string(const std::string& value) {
    separate();
    if (out_) *out_ += nlohmann::json(value).dump();
  }
  void open(char bracket) {
    separate();
    if (out_) *out_ += bracket;
    open_.push_back({bracket, true});
  }
  void close() {
    if (out_) *out_ += open_.back().bracket == '{' ? '}' : ']';
    open_.pop_back();
  }
  void key(const std::string& name) {
    if (out_) {
      if (!open_.back().first) *out_ += ',';
      *out_ += nlohmann::json(name).dump();
      *out_ += ':';
    }
    open_.back().first = false;
    after_key_ = true;
  }

 private:
  struct Open {
    char bracket;
    bool first;
  };
  void separate() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (open_.empty()) return;
    if (out_ && !open_.back().first) *out_ += ',';
    open_.back().first = false;
  }

  std::string* out_ = nullptr;
  std::vector<Open> open_;
  bool after_key_ = false;
};

// A text as one field of COPY's text format.
void append_copy_text(std::string& out, std::string_view text) {
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* escaped = nullptr;
    switch (text[i]) {
      case '\\':
        escaped = "\\\\";
        break;
      case '\t':
        escaped = "\\t";
        break;
      case '\n':
        escaped = "\\n";
        break;
      case '\r':
        escaped = "\\r";
        break;
      default:
        continue;
    }
    out.append(text.substr(plain, i - plain));
    out += escaped;
    plain = i + 1;
  }
  out.append(text.substr(plain));
}

// The rows of one staged part as they are read: each row's fields by column, then the row as
// one line of COPY text, handed to the sink a piece at a time.
class RowWriter {
 public:
  RowWriter(const StagedPart& part, StagedRows& sink)
      : part_(part), sink_(sink), fields_(part.columns.size()) {
    for (std::size_t i = 0; i < part.columns.size(); ++i) index_.emplace(part.columns[i], i);
  }

  void begin_row() {
    for (auto& field : fields_) field.reset();
  }
  // The field the next value goes to, or none when the key is no column.
  std::string* field_for(const std::string& key) {
    auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    auto& field = fields_[found->second];
    field.emplace();
    return &*field;
  }
  void end_row() {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (i > 0) lines_ += '\t';
      if (fields_[i]) {
        append_copy_text(lines_, *fields_[i]);
      } else {
        lines_ += "\\N";
      }
    }
    lines_ += '\n';
    if (lines_.size() >= StagedRows::kRowsPiece) hand_over();
  }
  // A field whose value is JSON null is NULL, as a missing one is.
  void clear(const std::string& key) {
    auto found = index_.find(key);
    if (found != index_.end()) fields_[found->second].reset();
  }
  void end_list() {
    hand_over();
    sink_.end(part_);
  }

 private:
  void hand_over() {
    if (lines_.empty()) return;
    sink_.rows(part_, lines_);
    lines_.clear();
  }

  const StagedPart& part_;
  StagedRows& sink_;
  std::vector<std::optional<std::string>> fields_;
  std::unordered_map<std::string, std::size_t> index_;
  std::string lines_;
};

// The reader's events, by where they fall: the arguments (depth 1), the document (2), a part
// (3), a staged part's row (4). Anything deeper, or a value that is neither a staged part nor
// skipped, is written back as JSON text by `TextWriter`.
class PartsHandler : public Sax {
 public:
  PartsHandler(const std::vector<StagedPart>& staged, StagedRows& sink)
      : staged_(staged), sink_(sink) {
    rows_.reserve(staged.size());
    for (const auto& part : staged) rows_.emplace_back(part, sink);
  }

  MatchParts take() { return std::move(parts_); }
  bool saw_document() const { return saw_document_; }
  std::optional<PartsFailure> failure() const { return failure_; }

  bool null() override { return scalar(Scalar::Null, "null"); }
  bool boolean(bool value) override { return scalar(Scalar::Plain, value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override { return integer(value); }
  bool number_unsigned(number_unsigned_t value) override { return integer(value); }
  bool number_float(number_float_t, const string_t& text) override {
    return scalar(Scalar::Plain, text);
  }
  bool string(string_t& value) override {
    if (writing()) {
      writer_.string(value);
      return finish_written();
    }
    return scalar(Scalar::String, value);
  }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    objects_.open();
    return open('{');
  }
  bool start_array(std::size_t) override { return open('['); }
  bool end_object() override {
    objects_.close();
    return close();
  }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    // As every reader of the program's input: which of two values of one key was meant
    // cannot be known.
    if (!objects_.add_key(name)) return refuse(PartsFailure::NotJson);
    if (writing()) {
      writer_.key(name);
      return true;
    }
    key_ = name;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    failure_ = PartsFailure::NotJson;
    return false;
  }

 private:
  enum class Scalar { Null, Plain, String };

  template <class Integer>
  bool integer(Integer value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return scalar(Scalar::Plain, std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }

  bool writing() const { return writing_; }

  // A value written back as text is complete once its last container closes; a part of the
  // document is then read whole.
  bool finish_written() {
    if (!writer_.done()) return true;
    writing_ = false;
    if (written_part_) sink_.read(key_, *written_part_);
    written_part_ = nullptr;
    return true;
  }

  void write_value_to(std::string* out) {
    writing_ = true;
    writer_.start(out);
  }

  // Where a value that begins now goes; called for scalars and containers alike.
  // Depth 3 is reached only inside a staged part's list: every other part is written back.
  enum class Goes { Arguments, Document, Skip, Part, Row, Field, Fail };
  Goes place(char bracket) const {
    switch (depth_) {
      case 0:
        return bracket == '{' ? Goes::Arguments : Goes::Fail;
      case 1:
        return key_ == "doc" ? Goes::Document : Goes::Skip;
      case 2:
        return Goes::Part;
      case 3:
        return Goes::Row;
      default:
        return Goes::Field;
    }
  }

  RowWriter* staged_named(const std::string& key) {
    for (std::size_t i = 0; i < staged_.size(); ++i) {
      if (staged_[i].key == key) return &rows_[i];
    }
    return nullptr;
  }

  void begin_document(bool is_object) {
    saw_document_ = true;
    parts_.document_is_object = is_object;
  }

  bool refuse(PartsFailure failure) {
    failure_ = failure;
    return false;
  }

  bool scalar(Scalar kind, std::string_view text) {
    if (writing()) {
      writer_.scalar(text);
      return finish_written();
    }
    switch (place(0)) {
      case Goes::Fail:
      case Goes::Arguments:
        return refuse(PartsFailure::NotAnObject);
      case Goes::Skip:
        return true;
      case Goes::Document:
        begin_document(false);
        return true;
      case Goes::Part:
        return scalar_part(kind, text);
      case Goes::Row:
        return refuse(PartsFailure::PartIsNotRows);
      case Goes::Field:
        if (kind == Scalar::Null) {
          row_->clear(key_);
        } else if (auto* field = row_->field_for(key_)) {
          field->assign(text);
        }
        return true;
    }
    return true;
  }

  bool scalar_part(Scalar kind, std::string_view text) {
    if (!parts_.document_is_object) return true;
    if (staged_named(key_)) return refuse(PartsFailure::PartIsNotRows);
    std::string written =
        kind == Scalar::String ? nlohmann::json(std::string(text)).dump() : std::string(text);
    auto& part = parts_.json[key_];
    part = std::move(written);
    sink_.read(key_, part);
    return true;
  }

  bool open(char bracket) {
    if (++depth_ > strict_json::kMaxDepth) return refuse(PartsFailure::NotJson);
    if (writing()) {
      writer_.open(bracket);
      return true;
    }
    // `depth_` now counts the container being opened; where it goes is decided by the depth
    // it opens at.
    --depth_;
    auto goes = place(bracket);
    ++depth_;
    switch (goes) {
      case Goes::Fail:
        return refuse(PartsFailure::NotAnObject);
      case Goes::Arguments:
        return true;
      case Goes::Skip:
        write_value_to(nullptr);
        writer_.open(bracket);
        return true;
      case Goes::Document:
        begin_document(bracket == '{');
        if (bracket == '[') {
          write_value_to(nullptr);
          writer_.open(bracket);
        }
        return true;
      case Goes::Part:
        return open_part(bracket);
      case Goes::Row:
        if (bracket != '{') return refuse(PartsFailure::PartIsNotRows);
        row_->begin_row();
        return true;
      case Goes::Field: {
        std::string* field = row_->field_for(key_);
        write_value_to(field);
        writer_.open(bracket);
        return true;
      }
    }
    return true;
  }

  bool open_part(char bracket) {
    if (!parts_.document_is_object) {
      write_value_to(nullptr);
      writer_.open(bracket);
      return true;
    }
    if (RowWriter* rows = staged_named(key_)) {
      if (bracket != '[') return refuse(PartsFailure::PartIsNotRows);
      row_ = rows;
      return true;
    }
    auto& text = parts_.json[key_];
    write_value_to(&text);
    written_part_ = &text;
    writer_.open(bracket);
    return true;
  }

  bool close() {
    --depth_;
    if (writing()) {
      writer_.close();
      return finish_written();
    }
    if (depth_ == 3) row_->end_row();
    if (depth_ == 2) {
      row_->end_list();
      row_ = nullptr;
    }
    return true;
  }

  const std::vector<StagedPart>& staged_;
  StagedRows& sink_;
  MatchParts parts_;
  std::vector<RowWriter> rows_;
  RowWriter* row_ = nullptr;
  TextWriter writer_;
  strict_json::OpenObjects objects_;
  bool writing_ = false;
  // The document's part being written back, while it is.
  const std::string* written_part_ = nullptr;
  std::size_t depth_ = 0;
  std::string key_;
  bool saw_document_ = false;
  std::optional<PartsFailure> failure_;
};

}  // namespace

TextSource whole_text(std::string_view text) {
  return [text, given = false]() mutable -> Result<std::optional<std::string_view>> {
    if (given) return std::optional<std::string_view>();
    given = true;
    return std::optional<std::string_view>(text);
  };
}

PartsReading read_match_parts(const TextSource& arguments, const std::vector<StagedPart>& staged,
                              StagedRows& sink) {
  PartsCursor cursor(arguments);
  cursor.skip_byte_order_marks();
  PartsHandler handler(staged, sink);
  const bool read = nlohmann::json::sax_parse(PartsIterator(cursor), PartsIterator(), &handler);
  PartsReading reading;
  if (cursor.lost()) {
    reading.failure = PartsFailure::TextLost;
    reading.lost = *cursor.lost();
    return reading;
  }
  if (cursor.met_nul()) return reading;  // not JSON, whatever came before it
  if (!read) {
    reading.failure = handler.failure().value_or(PartsFailure::NotJson);
    return reading;
  }
  if (!handler.saw_document()) {
    reading.failure = PartsFailure::NoDocument;
    return reading;
  }
  reading.parts = handler.take();
  return reading;
}

}  // namespace kr::store
