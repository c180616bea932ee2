#include "common/files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/text.hpp"
#include "common/unique_fd.hpp"

namespace kr {
namespace fs = std::filesystem;

namespace {

std::string system_error() {
  return std::strerror(errno);
}

// The file a write should replace: the path itself, or the regular file a symbolic link
// leads to. Anything else (a folder, a device, a pipe, a link to one of those or to nothing)
// is refused: renaming a new file over it would replace what it is.
Result<fs::path> write_target(const fs::path& file) {
  std::error_code ec;
  auto own = fs::symlink_status(file, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return fail(system_error_text(ec));
  if (!fs::exists(own)) return file;
  if (fs::is_regular_file(own)) return file;
  if (!fs::is_symlink(own)) return fail("it is not a regular file");
  fs::path target = fs::canonical(file, ec);
  if (ec) {
    return fail("it is a link that leads to no file (" + system_error_text(ec) + ")");
  }
  if (!fs::is_regular_file(fs::status(target, ec))) {
    return fail("it is a link to " + path_text(target) + ", which is not a regular file");
  }
  return target;
}

fs::path temporary_beside(const fs::path& file) {
  static std::atomic<unsigned> counter{0};
  std::string name = "." + file.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter++);
  return file.parent_path() / name;
}

}  // namespace

Result<std::string> read_utf8_file(const fs::path& file, std::size_t limit) {
  UniqueFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return fail(system_error());
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(system_error());
    }
    if (got == 0) break;
    if (text.size() + static_cast<std::size_t>(got) > limit) {
      return fail("larger than " + std::to_string(limit) + " bytes");
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (!is_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

Status replace_file(const fs::path& file, std::string_view contents) {
  auto resolved = write_target(file);
  if (!resolved) return std::move(resolved).take_error();
  const fs::path& target = *resolved;
  fs::path temporary = temporary_beside(target);
  UniqueFd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!out.valid()) return fail(system_error());

  auto give_up = [&]() -> Status {
    std::string error = system_error();
    ::unlink(temporary.c_str());
    return fail(error);
  };
  // A replaced file keeps the permission bits it had.
  struct stat old_file;
  if (::stat(target.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode) &&
      ::fchmod(out.get(), old_file.st_mode & 07777) != 0) {
    return give_up();
  }
  if (!write_all(out.get(), contents) || ::fsync(out.get()) != 0 || !out.close()) return give_up();
  if (::rename(temporary.c_str(), target.c_str()) != 0) return give_up();

  // Make the rename itself durable. The new contents are already in place, so a folder that
  // cannot be flushed does not turn the write into a failure.
  fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return {};
}

// How many unreadable files are kept beside one before the next is refused.
constexpr unsigned kMaxKeptFiles = 1000;

Result<fs::path> set_aside_unreadable(const fs::path& file) {
  fs::path kept = file;
  kept += ".invalid";
  for (unsigned n = 1;
       ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) != 0; ++n) {
    if (errno != EEXIST || n > kMaxKeptFiles) {
      return fail("cannot keep " + path_text(file) + " as " + path_text(kept) + ": " +
                  system_error());
    }
    kept = file;
    kept += ".invalid." + std::to_string(n);
  }
  return kept;
}

bool regular_file_exists(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

Status create_folder_tree(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (!error && !fs::is_directory(folder, error)) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) return fail("cannot create " + path_text(folder) + ": " + system_error_text(error));
  return {};
}

std::string path_text(const fs::path& path) {
  return utf8_lossy(path.string());
}

std::string system_error_text(const std::error_code& error) {
  return error.message() + " (" + std::to_string(error.value()) + ")";
}

std::string system_error_text(int errno_value) {
  return system_error_text(std::error_code(errno_value, std::generic_category()));
}

mode_t file_creation_mask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;  // the usual mask, on a system without /proc
}

}  // namespace kr
