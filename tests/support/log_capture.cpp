/*
 * Installs a 1000-line ring-buffer sink as the only log sink while alive, and removes all sinks on
 * destruction; lines() returns what the buffer still holds, oldest first.
 */
#include "support/log_capture.hpp"

#include <spdlog/pattern_formatter.h>

#include "common/log.hpp"

namespace kr::test {

LogCapture::LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000)) {
  sink_->set_formatter(std::make_unique<spdlog::pattern_formatter>(
      "%^%L%$ %n: %v", spdlog::pattern_time_type::local, ""));
  log::set_sinks({sink_});
}

LogCapture::~LogCapture() {
  log::set_sinks({});
}

std::vector<std::string> LogCapture::lines() const {
  return sink_->last_formatted();
}

}  // namespace kr::test
