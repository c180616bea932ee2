// Unpacking engine archives from any bytes: it never crashes, and whether it succeeds or
// fails, everything it wrote is a plain folder or file inside the unpacking folder, with no
// permission bits beyond rwx. Entry names alone go through the name rule too: a name lands at
// a relative path without "." or ".." parts, or is refused. Each input unpacks into a scratch
// folder of this process's own that is emptied afterwards and removed at exit.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engines/engine_archive.hpp"

namespace fs = std::filesystem;

namespace {

fs::path scratch;

void remove_scratch() {
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
}

void check_name(std::string_view name) {
  auto target = kr::entry_target(name);
  if (!target) return;
  if (target->is_absolute() || target->has_root_name()) std::abort();
  for (const auto& part : *target) {
    if (part == "." || part == ".." || part.empty()) std::abort();
  }
}

void check_written(const fs::path& root, const fs::path& archive, const fs::path& out) {
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.path() != archive && entry.path() != out) std::abort();
  }
  if (!fs::exists(out)) return;
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    auto status = entry.symlink_status();
    if (status.type() != fs::file_type::regular && status.type() != fs::file_type::directory) {
      std::abort();
    }
    if ((status.permissions() & ~fs::perms::all) != fs::perms::none) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/kr-archive-fuzz-XXXXXX";
  if (!::mkdtemp(pattern)) std::abort();
  scratch = pattern;
  std::atexit(remove_scratch);
  // An input that inflates to gigabytes would only fill the disk: files stop at 64 MiB, where
  // the write fails as on a full disk (the fuzzer's own files are far smaller).
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit size{64u << 20, 64u << 20};
  ::setrlimit(RLIMIT_FSIZE, &size);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_name(std::string_view(reinterpret_cast<const char*>(data), size));

  fs::path archive = scratch / "engine.zip";
  fs::path out = scratch / "unpacked";
  {
    std::ofstream file(archive, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::uint64_t last = 0;
  (void)kr::unpack_archive(archive, out, [&last](std::uint64_t done, std::uint64_t total) {
    if (done != last + 1 || done > total) std::abort();
    last = done;
  });
  check_written(scratch, archive, out);
  // Modes an entry set may forbid removal of what is inside; removal must always work.
  std::error_code error;
  if (fs::exists(out)) {
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
      if (entry.is_directory())
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
  fs::remove_all(out, error);
  if (error) std::abort();
  return 0;
}
