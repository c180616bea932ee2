#include "store/match_parts.hpp"

#include <charconv>
#include <optional>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "common/strict_json.hpp"

namespace kr::store {
namespace {

using Sax = nlohmann::json_sax<nlohmann::json>;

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
  // The part's rows begin again: those read before are void.
  void restart() {
    lines_.clear();
    if (handed_) sink_.discard(part_);
    handed_ = false;
  }
  void end_list() {
    hand_over();
    sink_.end(part_);
  }

 private:
  void hand_over() {
    if (lines_.empty()) return;
    sink_.rows(part_, lines_);
    handed_ = true;
    lines_.clear();
  }

  const StagedPart& part_;
  StagedRows& sink_;
  std::vector<std::optional<std::string>> fields_;
  std::unordered_map<std::string, std::size_t> index_;
  std::string lines_;
  bool handed_ = false;
};

// The reader's events, by where they fall: the arguments (depth 1), the document (2), a part
// (3), a staged part's row (4). Anything deeper, or a value that is neither a staged part nor
// skipped, is written back as JSON text by `TextWriter`.
class PartsHandler : public Sax {
 public:
  PartsHandler(const std::vector<StagedPart>& staged, StagedRows& sink) : staged_(staged) {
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

  bool start_object(std::size_t) override { return open('{'); }
  bool start_array(std::size_t) override { return open('['); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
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

  // A value written back as text is complete once its last container closes.
  bool finish_written() {
    if (writer_.done()) writing_ = false;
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
    parts_.json.clear();
    for (auto& rows : rows_) rows.restart();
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
    parts_.json[key_] = std::move(written);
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
      rows->restart();
      row_ = rows;
      return true;
    }
    auto& text = parts_.json[key_];
    text.clear();
    write_value_to(&text);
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
  MatchParts parts_;
  std::vector<RowWriter> rows_;
  RowWriter* row_ = nullptr;
  TextWriter writer_;
  bool writing_ = false;
  std::size_t depth_ = 0;
  std::string key_;
  bool saw_document_ = false;
  std::optional<PartsFailure> failure_;
};

}  // namespace

PartsReading read_match_parts(std::string_view arguments, const std::vector<StagedPart>& staged,
                              StagedRows& sink) {
  std::string_view body = strict_json::without_byte_order_marks(arguments);
  PartsHandler handler(staged, sink);
  const bool read = nlohmann::json::sax_parse(body.begin(), body.end(), &handler);
  PartsReading reading;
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
