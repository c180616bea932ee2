#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "common/result.hpp"

namespace kr {

// "[2026-12-15][03:18:50][INFO][korvane_desktop_lib] message", date and time in UTC.
std::string format_log_line(const spdlog::details::log_msg& record);

// One log file that keeps only the most recent lines: before a write that would take a
// non-empty file past the limit, the file is deleted and begun afresh.
class RestartingFileSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  static constexpr std::uintmax_t kLimit = 40'000;

  static Result<std::shared_ptr<RestartingFileSink>> open(const std::filesystem::path& file);
  ~RestartingFileSink() override;

 protected:
  void sink_it_(const spdlog::details::log_msg& record) override;
  void flush_() override;

 private:
  RestartingFileSink(std::filesystem::path file, std::FILE* stream, std::uintmax_t size);
  Status reopen_fresh();

  std::filesystem::path file_;
  std::FILE* stream_;
  std::uintmax_t size_;
};

// Standard output with the same line format.
class StdoutLineSink : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& record) override;
  void flush_() override;
};

// Installs standard output plus `Korvane Desktop.log` in each folder, at level info.
Status install_logging(const std::vector<std::filesystem::path>& folders);

}  // namespace kr
