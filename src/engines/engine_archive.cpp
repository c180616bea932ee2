/*
 * Unpacks an engine's zip archive into a folder in three passes over the file. The first pass
 * counts the entries. The second reads the zip directory and refuses NUL names and totals over the
 * cap or over the free room. The third writes each entry. entry_target rewrites every entry name
 * into a relative path that cannot climb above the folder. Every write draws on one shared Budget,
 * so the bytes written never exceed what the directory declared.
 */
#include "engines/engine_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "common/files.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"
#include "engines/zip_directory.hpp"

namespace kr {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadBuffer = 8192;

using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;

struct OpenArchive {
  ArchiveReader reader{nullptr, &archive_read_free};
};

Result<OpenArchive> open_zip(const fs::path& file) {
  // Checked first so that a missing file reads as the system's error, not the zip reader's.
  UniqueFd probe(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  // The probe descriptor closes when it leaves scope; libarchive opens the file itself.
  if (!probe.valid())
    return fail("cannot open " + path_text(file) + ": " + system_error_text(errno));
  OpenArchive opened;
  opened.reader.reset(archive_read_new());
  // The seekable reader walks the central directory, as a zip is meant to be read.
  archive_read_support_format_zip_seekable(opened.reader.get());
  if (archive_read_open_filename(opened.reader.get(), file.c_str(), kReadBuffer) != ARCHIVE_OK) {
    return fail(path_text(file) +
                " is not a readable zip archive: " + archive_error_string(opened.reader.get()));
  }
  return opened;
}

std::string reader_error(archive* reader) {
  const char* text = archive_error_string(reader);
  // archive_error_string may give null when the reader has no error text.
  return text ? text : "unknown error";
}

Result<std::uint64_t> count_entries(const fs::path& file) {
  // Each pass opens the archive afresh and so reads it from the start.
  auto opened = open_zip(file);
  if (!opened) return std::move(opened).take_error();
  std::uint64_t count = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    int read = archive_read_next_header(opened->reader.get(), &entry);
    if (read == ARCHIVE_EOF) return count;
    // Warnings still count as entries; only results below ARCHIVE_WARN stop the count.
    if (read < ARCHIVE_WARN) {
      return fail(path_text(file) +
                  " is not a readable zip archive: " + reader_error(opened->reader.get()));
    }
    ++count;
  }
}

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// The permission bits the entry asks for, less the file-creation mask; none when the entry
// records none (the file keeps the mode it was created with).
std::optional<mode_t> entry_mode(archive_entry* entry) {
  // For example, 0777 with a mask of 022 gives 0755. A zip entry without Unix modes gives 0, so no
  // fchmod is done.
  mode_t bits = archive_entry_perm(entry) & 0777;
  if (bits == 0) return std::nullopt;
  return bits & ~file_creation_mask();
}

Status create_folders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  // A path that exists but is not a folder is reported as not a directory.
  if (!error && !fs::is_directory(folder, error)) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) return fail("cannot create " + path_text(folder) + ": " + error.message());
  return {};
}

// How many bytes the archive may still write: at first what all its entries declare
// together, checked against the cap and the free space before anything is written.
struct Budget {
  std::uint64_t left = 0;
};

Status write_entry(archive* reader, archive_entry* entry, const fs::path& target, Budget& budget,
                   const fs::path& file, const std::string& name) {
  if (auto made = create_folders(target.parent_path()); !made) return made;
  // O_NOFOLLOW refuses to open through a link already at the target, and O_TRUNC replaces an
  // existing file. 0666 is narrowed by the creation mask and later by fchmod.
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!out.valid())
    return fail("cannot create " + path_text(target) + ": " + system_error_text(errno));
  auto put = [&](const char* data, std::size_t size) -> Status {
    // The shared budget is checked before each write, so across all entries no more than the
    // declared total is ever written.
    if (size > budget.left) {
      return fail(path_text(file) +
                  " unpacks to more than its entries declare, so it was not installed");
    }
    budget.left -= size;
    if (!write_all(out.get(), std::string_view(data, size))) {
      return fail("cannot write " + path_text(target) + ": " + system_error_text(errno));
    }
    return {};
  };
  if (archive_entry_filetype(entry) == AE_IFLNK) {
    // A link is never made: its text becomes the file's contents.
    const char* link = archive_entry_symlink(entry);
    // A link entry without a target becomes an empty file.
    std::string text = link ? link : "";
    if (auto wrote = put(text.data(), text.size()); !wrote) return wrote;
  } else {
    // An entry that unpacks to more than it declares is stopped before the excess is written.
    std::uint64_t declared = archive_entry_size_is_set(entry)
                                 ? static_cast<std::uint64_t>(archive_entry_size(entry))
                                 : 0;
    std::uint64_t written = 0;
    std::vector<char> buffer(kReadBuffer);
    for (;;) {
      // Zero ends the entry's data; a negative value is a read failure.
      la_ssize_t got = archive_read_data(reader, buffer.data(), buffer.size());
      if (got == 0) break;
      if (got < 0) return fail("cannot write " + path_text(target) + ": " + reader_error(reader));
      written += static_cast<std::uint64_t>(got);
      // The check comes before the write. An entry that declares 100 bytes but yields 8192 is
      // refused with nothing of that chunk written. An entry with no recorded size declares 0, so
      // any data at all is refused.
      if (written > declared) {
        return fail("the archive entry " + quoted_text(name) + " unpacks to more than the " +
                    std::to_string(declared) + " bytes it declares, so it was not installed");
      }
      if (auto wrote = put(buffer.data(), static_cast<std::size_t>(got)); !wrote) {
        return wrote;
      }
    }
  }
  // The mode is set through the open descriptor, so it lands on the file just written.
  if (auto mode = entry_mode(entry); mode && ::fchmod(out.get(), *mode) != 0) {
    return fail("cannot set the mode of " + path_text(target) + ": " + system_error_text(errno));
  }
  // Closing explicitly turns a failed close into a write failure instead of losing it in the
  // destructor.
  if (!out.close()) {
    return fail("cannot write " + path_text(target) + ": " + system_error_text(errno));
  }
  return {};
}

// Refuses, before anything is written, an archive that names an entry with a NUL byte (the
// zip reader would cut the name short) or declares more than the cap or the free space of the
// folder's file system; answers what it declares.
Result<std::uint64_t> check_declared(const fs::path& file, const fs::path& folder) {
  auto directory = read_zip_directory(file);
  if (!directory) {
    return fail(path_text(file) + " is not a readable zip archive: " + directory.error());
  }
  std::uint64_t declared = 0;
  for (const auto& entry : *directory) {
    // Checked on the directory's own names because libarchive would cut them short at the NUL.
    if (entry.name.find('\0') != std::string::npos) {
      return fail("the archive entry " + quoted_text(entry.name) +
                  " would be written outside the install directory");
    }
    // Each size is clamped to one past the cap, so a single huge entry pushes the sum over the cap
    // at once and the sum stays small enough not to wrap.
    declared += std::min(entry.declared_size, kMaxUnpackedBytes + 1);
    if (declared > kMaxUnpackedBytes) {
      return fail(path_text(file) + " unpacks to more than 4 GiB, so it was not installed");
    }
  }
  struct statvfs room {};
  // When statvfs fails, the room check is skipped and only the cap applies.
  if (::statvfs(folder.c_str(), &room) == 0) {
    std::uint64_t free = static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize;
    if (declared > free) {
      return fail(path_text(file) + " unpacks to " + std::to_string(declared) +
                  " bytes, but only " + std::to_string(free) + " bytes are free in " +
                  path_text(folder) + ", so it was not installed");
    }
  }
  return declared;
}

}  // namespace

std::optional<fs::path> entry_target(std::string_view name) {
  // Splits on slash and backslash, drops empty and "." parts and a leading drive, and lets ".."
  // remove the part before it. "a/./b\c" gives a/b/c, "/bin/x" gives bin/x, "C:\x" gives x, "a/.."
  // gives an empty path, and "a/../../x" gives none.
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  bool first = true;
  // The loop runs once more with start equal to the size, so the last part after a separator is
  // still seen.
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    std::string part(name.substr(start, end - start));
    // A drive ("C:") only counts at the very front.
    bool drive = first && part.size() == 2 && part[1] == ':' &&
                 ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
    first = false;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != "." && !drive) {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  fs::path target;
  for (const auto& part : parts) target /= part;
  return target;
}

Status unpack_archive(const fs::path& file, const fs::path& folder,
                      const std::function<void(std::uint64_t, std::uint64_t)>& entry_done) {
  // The count comes first so that progress can be reported as done out of total.
  auto total = count_entries(file);
  if (!total) return std::move(total).take_error();
  auto declared = check_declared(file, folder);
  if (!declared) return std::move(declared).take_error();
  auto opened = open_zip(file);
  if (!opened) return std::move(opened).take_error();
  archive* reader = opened->reader.get();
  Budget budget{*declared};
  archive_entry* entry = nullptr;
  for (std::uint64_t index = 0; index < *total; ++index) {
    // The loop runs exactly as many times as the first pass counted, not until the end of the
    // archive.
    if (archive_read_next_header(reader, &entry) < ARCHIVE_WARN) {
      return fail("cannot read entry " + std::to_string(index) + " of " + path_text(file) + ": " +
                  reader_error(reader));
    }
    const char* raw = archive_entry_pathname(entry);
    std::string name = raw ? raw : "";
    // Encrypted entries are refused before anything is created for them.
    if (archive_entry_is_encrypted(entry)) {
      return fail("cannot read entry " + std::to_string(index) + " of " + path_text(file) +
                  ": the entry is encrypted");
    }
    auto relative = entry_target(name);
    if (!relative) {
      return fail("the archive entry " + quoted_text(name) +
                  " would be written outside the install directory");
    }
    fs::path target = folder / *relative;
    // A name ending in a separator counts as a folder whatever its type says.
    bool is_folder =
        (!name.empty() && is_separator(name.back())) || archive_entry_filetype(entry) == AE_IFDIR;
    if (is_folder) {
      if (auto made = create_folders(target); !made) return made;
    } else if (relative->empty()) {
      return fail("the archive entry " + quoted_text(name) +
                  " would be written outside the install directory");
    } else if (auto wrote = write_entry(reader, entry, target, budget, file, name); !wrote) {
      return wrote;
    }
    // Reported after every entry, folders included; for example, (1, 3) after the first of three.
    entry_done(index + 1, *total);
  }
  return {};
}

}  // namespace kr
