/*
 * Lists a zip archive's entries from its own records without unpacking anything. `find_directory`
 * finds the end of central directory record near the file's tail, following the Zip64 locator to
 * the larger record when a fixed field is all ones. `read_zip_directory` then reads the whole
 * central directory in one piece and walks its entries, widening all-ones fields from each entry's
 * Zip64 extra field. It also reads each entry's local header to compare its size and name. Every
 * field goes through `Bytes`, so a short record gives a damaged-archive failure rather than a read
 * past the data.
 */
#include "engines/zip_directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "common/files.hpp"
#include "common/unique_fd.hpp"

namespace kr {
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint16_t kLengthAtEnd = 0x0008;

// Little-endian fields of a byte range, every read checked against its end.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}
  std::size_t size() const { return data_.size(); }
  // Assembles `width` bytes from `at` with the last byte highest, so bytes 01 02 give 0x0201.
  // Empty when the range runs past the end; the subtraction form keeps `at + width` from
  // overflowing.
  std::optional<std::uint64_t> number(std::size_t at, std::size_t width) const {
    if (at > data_.size() || width > data_.size() - at) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
      value = (value << 8) | static_cast<unsigned char>(data_[at + i]);
    }
    return value;
  }
  std::optional<std::string_view> slice(std::size_t at, std::size_t length) const {
    if (at > data_.size() || length > data_.size() - at) return std::nullopt;
    return data_.substr(at, length);
  }

 private:
  std::string_view data_;
};

// Reads exactly `length` bytes at `offset`, looping because pread may return fewer. An interrupted
// call is retried, and the end of the file before `length` bytes fails rather than giving a short
// string.
Result<std::string> read_at(int fd, std::uint64_t offset, std::uint64_t length) {
  std::string bytes(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    ssize_t got =
        ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(system_error_text(errno));
    if (got == 0) return fail("the archive ends early");
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

struct DirectorySpan {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

const Error kDamaged = fail("its central directory is damaged");

Result<DirectorySpan> find_directory(int fd, std::uint64_t file_size) {
  // The 22-byte end record may be followed by a comment of up to 0xFFFF bytes, so it must start
  // within the last 0xFFFF + 22 bytes; smaller files are read whole.
  std::uint64_t tail_size = std::min<std::uint64_t>(file_size, 0xFFFF + kEndSize);
  auto tail = read_at(fd, file_size - tail_size, tail_size);
  if (!tail) return std::move(tail).take_error();
  Bytes bytes(*tail);
  // Scans backward from the last offset where a whole 22-byte record fits, so the signature
  // nearest the end is taken. With fewer than 22 bytes no offset is tried and the missing-record
  // failure follows. A match that then fails a Zip64 check ends the search with the damaged
  // failure; no earlier match is tried.
  for (std::size_t at = tail->size() >= kEndSize ? tail->size() - kEndSize + 1 : 0; at-- > 0;) {
    if (bytes.number(at, 4) != kEndSignature) continue;
    DirectorySpan span{*bytes.number(at + 10, 2), *bytes.number(at + 12, 4),
                       *bytes.number(at + 16, 4)};
    // Any of entry count, directory size or directory offset set to all ones means the real value
    // is held in the Zip64 end record.
    if (span.entries != 0xFFFF && span.size != 0xFFFFFFFF && span.offset != 0xFFFFFFFF) {
      return span;
    }
    // Zip64: the locator stands just before the end record and points at the larger one.
    std::uint64_t end_at = file_size - tail_size + at;
    if (end_at < 20) return kDamaged;
    // The locator is 20 bytes; its 8-byte field at offset 8 is the Zip64 end record's absolute
    // offset, which must leave room in the file for the 56 bytes read.
    auto locator = read_at(fd, end_at - 20, 20);
    if (!locator) return std::move(locator).take_error();
    Bytes located(*locator);
    if (located.number(0, 4) != kZip64LocatorSignature) return kDamaged;
    std::uint64_t record_at = *located.number(8, 8);
    if (record_at > file_size || file_size - record_at < 56) return kDamaged;
    auto record = read_at(fd, record_at, 56);
    if (!record) return std::move(record).take_error();
    Bytes wide(*record);
    if (wide.number(0, 4) != kZip64EndSignature) return kDamaged;
    return DirectorySpan{*wide.number(32, 8), *wide.number(40, 8), *wide.number(48, 8)};
  }
  return fail("it has no end of central directory record");
}

// Replaces the fixed fields marked as too large (all bits set) by the Zip64 extra field's
// values, which come in this order: unpacked size, packed size, local header offset. False
// when the extra field lacks one of them.
bool widen(Bytes extra, std::uint64_t& unpacked, std::uint64_t& packed, std::uint64_t& local_at) {
  // Only fields marked all ones take 8 bytes each. With just `packed` marked, the first 8 bytes of
  // the Zip64 data go to `packed`; with all three marked they fill unpacked, packed and local_at
  // in turn.
  std::uint64_t* fields[] = {&unpacked, &packed, &local_at};
  // Walks blocks of a 2-byte id, a 2-byte length and that many bytes, stopping when fewer than 4
  // bytes remain. Without a Zip64 block the fields keep their all-ones values and the result is
  // still true.
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    auto id = *extra.number(at, 2);
    auto length = *extra.number(at + 2, 2);
    if (id == kZip64Extra) {
      std::size_t next = at + 4;
      for (auto* field : fields) {
        if (*field != 0xFFFFFFFF) continue;
        auto wide = extra.number(next, 8);
        // The 8 bytes must fit both in the extra data and within this block's own declared length.
        if (!wide || next + 8 > at + 4 + length) return false;
        *field = *wide;
        next += 8;
      }
      return true;
    }
    at += 4 + length;
  }
  return true;
}

}  // namespace

Result<std::vector<ZipDirectoryEntry>> read_zip_directory(const fs::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(system_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(system_error_text(errno));
  auto file_size = static_cast<std::uint64_t>(info.st_size);
  auto span = find_directory(fd.get(), file_size);
  if (!span) return std::move(span).take_error();
  // The directory must lie wholly inside the file before it is read as one piece.
  if (span->offset > file_size || span->size > file_size - span->offset) return kDamaged;
  auto directory = read_at(fd.get(), span->offset, span->size);
  if (!directory) return std::move(directory).take_error();
  Bytes bytes(*directory);
  std::vector<ZipDirectoryEntry> entries;
  std::size_t at = 0;
  // The count comes from the end record. The walk fails as damaged as soon as a header's signature
  // or its 46 fixed bytes are not there, so a count larger than the directory cannot read past it.
  for (std::uint64_t i = 0; i < span->entries; ++i) {
    // The 46-byte read only checks that the whole fixed header is present; its value is not used.
    if (bytes.number(at, 4) != kCentralSignature || !bytes.number(at, kCentralSize)) {
      return kDamaged;
    }
    // Central header fields: packed size at 20, unpacked size at 24, name, extra and comment
    // lengths at 28, 30 and 32, local header offset at 42.
    std::uint64_t uncompressed = *bytes.number(at + 24, 4);
    auto name_length = *bytes.number(at + 28, 2);
    auto extra_length = *bytes.number(at + 30, 2);
    auto comment_length = *bytes.number(at + 32, 2);
    std::uint64_t local_at = *bytes.number(at + 42, 4);
    auto name = bytes.slice(at + kCentralSize, name_length);
    auto extra = bytes.slice(at + kCentralSize + name_length, extra_length);
    if (!name || !extra) return kDamaged;
    std::uint64_t packed = *bytes.number(at + 20, 4);
    if (!widen(Bytes(*extra), uncompressed, packed, local_at)) return kDamaged;
    ZipDirectoryEntry entry{std::string(*name), uncompressed};
    // The local header's 30 fixed bytes must lie inside the file.
    if (local_at > file_size || file_size - local_at < kLocalSize) return kDamaged;
    auto local = read_at(fd.get(), local_at, kLocalSize);
    if (!local) return std::move(local).take_error();
    Bytes header(*local);
    if (header.number(0, 4) != kLocalSignature) return kDamaged;
    auto flags = *header.number(6, 2);
    auto local_size = *header.number(22, 4);
    // The local size counts only when the flag does not defer sizes to a record after the data and
    // the size is not the all-ones marker. The larger of the two is kept, so a smaller central
    // figure cannot hide a larger local one.
    if ((flags & kLengthAtEnd) == 0 && local_size != 0xFFFFFFFF) {
      entry.declared_size = std::max<std::uint64_t>(entry.declared_size, local_size);
    }
    // The local name's length is the field at offset 26; the name follows the 30 fixed bytes.
    auto local_name = read_at(fd.get(), local_at + kLocalSize, *header.number(26, 2));
    if (!local_name) return std::move(local_name).take_error();
    // The local name replaces the central one only when it holds a NUL and the central one does
    // not, so a NUL in either record shows in the result.
    if (entry.name.find('\0') == std::string::npos && local_name->find('\0') != std::string::npos) {
      entry.name = *local_name;
    }
    entries.push_back(std::move(entry));
    // Steps past the variable-length name, extra field and comment to the next central header.
    at += kCentralSize + name_length + extra_length + comment_length;
  }
  return entries;
}

}  // namespace kr
