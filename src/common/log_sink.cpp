/*
 * Provides the two log destinations installed at start-up: standard output and a size-capped file,
 * both writing the UTC-stamped line from format_log_line. The file sink tracks its byte count in
 * size_, starting from the file's size when opened, and restarts the file once the next line would
 * pass kLimit. install_logging builds the sink list and hands it to log::set_sinks. It returns the
 * error and installs nothing when any log file cannot be opened.
 */
#include "common/log_sink.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/directories.hpp"
#include "common/log.hpp"

namespace kr {
namespace fs = std::filesystem;

std::string format_log_line(const spdlog::details::log_msg& record) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(record.time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &utc);
  // Any level other than err and warn is shown as INFO.
  const char* level = record.level == spdlog::level::err    ? "ERROR"
                      : record.level == spdlog::level::warn ? "WARN"
                                                            : "INFO";
  std::string line = stamp;
  line += '[';
  line += level;
  line += "][";
  line.append(record.logger_name.data(), record.logger_name.size());
  line += "] ";
  line.append(record.payload.data(), record.payload.size());
  line += '\n';
  return line;
}

Result<std::shared_ptr<RestartingFileSink>> RestartingFileSink::open(const fs::path& file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return fail("cannot create " + file.parent_path().string() + ": " + ec.message());
  // Close-on-exec: no program we start may write to, or forge lines in, our log.
  std::FILE* stream = std::fopen(file.c_str(), "ae");
  if (!stream) return fail("cannot open " + file.string() + ": " + std::strerror(errno));
  // If the size cannot be read, counting starts at 0.
  auto size = fs::file_size(file, ec);
  return std::shared_ptr<RestartingFileSink>(new RestartingFileSink(file, stream, ec ? 0 : size));
}

RestartingFileSink::RestartingFileSink(fs::path file, std::FILE* stream, std::uintmax_t size)
    : file_(std::move(file)), stream_(stream), size_(size) {}

RestartingFileSink::~RestartingFileSink() {
  if (stream_) std::fclose(stream_);
}

Status RestartingFileSink::reopen_fresh() {
  if (stream_) std::fclose(stream_);
  std::error_code ec;
  // The file is deleted rather than truncated; a failed removal is ignored, and mode "a" creates
  // the file anew.
  fs::remove(file_, ec);
  stream_ = std::fopen(file_.c_str(), "ae");
  size_ = 0;
  if (!stream_) return fail("cannot reopen " + file_.string() + ": " + std::strerror(errno));
  return {};
}

void RestartingFileSink::sink_it_(const spdlog::details::log_msg& record) {
  std::string line = format_log_line(record);
  // The size_ > 0 test lets a first line into an empty file whatever its length: a 50,000-byte
  // line is written whole.
  if (size_ > 0 && size_ + line.size() > kLimit) {
    // A failed reopen leaves stream_ null and size_ 0, so this and every later line is dropped at
    // the next check.
    if (!reopen_fresh()) return;
  }
  if (!stream_) return;
  std::fwrite(line.data(), 1, line.size(), stream_);
  std::fflush(stream_);
  size_ += line.size();
}

void RestartingFileSink::flush_() {
  if (stream_) std::fflush(stream_);
}

void StdoutLineSink::sink_it_(const spdlog::details::log_msg& record) {
  std::string line = format_log_line(record);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void StdoutLineSink::flush_() {
  std::fflush(stdout);
}

Status install_logging(const std::vector<fs::path>& folders) {
  std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;
  sinks.push_back(std::make_shared<StdoutLineSink>());
  for (const auto& folder : folders) {
    auto file = RestartingFileSink::open(folder / (std::string(kProductName) + ".log"));
    if (!file) return std::move(file).take_error();
    sinks.push_back(*file);
  }
  // Lines below info, such as debug and trace, never reach any sink.
  for (auto& sink : sinks) sink->set_level(spdlog::level::info);
  log::set_sinks(std::move(sinks));
  return {};
}

}  // namespace kr
