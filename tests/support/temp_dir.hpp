#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace kr::test {

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

void write_file(const std::filesystem::path& file, const std::string& contents);
std::string read_file(const std::filesystem::path& file);

// Waits until something exists at the path, at most `limit`: the mark another process leaves
// when it has reached a step. False when it never appeared. The limit is for a process that has
// stopped, long enough for one that is only slow on a machine running other work.
bool wait_for_path(const std::filesystem::path& path,
                   std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace kr::test
