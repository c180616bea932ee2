/*
 * Sends the program's log to an in-memory spdlog sink for as long as one object lives, so a test
 * can read back the formatted lines. The constructor installs the sink, and the destructor leaves
 * no sink installed. Copying is deleted, since each copy's destructor would clear the sinks.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "common/log.hpp"

namespace kr::test {

// Collects every line logged while it lives, as "LEVEL [target] message".
class CapturedLog {
 public:
  CapturedLog() : sink_(std::make_shared<Sink>()) { log::set_sinks({sink_}); }
  ~CapturedLog() { log::set_sinks({}); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->lines_mutex);
    return sink_->lines;
  }
  void clear() {
    std::lock_guard lock(sink_->lines_mutex);
    sink_->lines.clear();
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    // Kept apart from the base sink's own mutex so that lines() and clear() need not go through
    // spdlog.
    mutable std::mutex lines_mutex;
    std::vector<std::string> lines;

    void sink_it_(const spdlog::details::log_msg& record) override {
      std::lock_guard lock(lines_mutex);
      lines.push_back(std::string(spdlog::level::to_string_view(record.level).data()) + " [" +
                      std::string(record.logger_name.data(), record.logger_name.size()) + "] " +
                      std::string(record.payload.data(), record.payload.size()));
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
};

}  // namespace kr::test
