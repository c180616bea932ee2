#include "engines/engine_client.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <system_error>

#include "common/line_reader.hpp"
#include "common/log.hpp"
#include "common/strict_json.hpp"
#include "common/text.hpp"
#include "engine-protocol/framing.hpp"

namespace kr {
namespace {

using json = nlohmann::json;

// The reader's thread name; the system caps thread names at 15 bytes, so a longer one is cut
// at a character boundary.
std::string reader_thread_name(const std::string& engine) {
  std::string name = "bep-reader-" + engine;
  if (name.size() > 15) {
    std::size_t cut = 15;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name;
}

// Reads the engine's output until it ends, or until the client ends and signals `stop`. While
// a progress notice is held back, the wait for output is cut short when the notice is due.
// What the engine writes to its standard error meanwhile goes to `on_errors`.
ByteSource output_source(int output, int errors, int stop, ProgressGate& progress,
                         std::function<void()> on_errors) {
  auto read_output = fd_source(output);
  return [read_output, output, errors, stop, &progress, on_errors = std::move(on_errors)](
             char* into, std::size_t room) mutable -> Result<std::size_t> {
    // A negative descriptor is not watched: so the error pipe, once it has ended.
    pollfd watched[3] = {{output, POLLIN, 0}, {stop, POLLIN, 0}, {errors, POLLIN, 0}};
    for (;;) {
      auto due = progress.due_in();
      int ready = ::poll(watched, 3, due ? static_cast<int>(due->count()) : -1);
      if (ready < 0 && errno != EINTR) return fail(std::strerror(errno));
      if (ready == 0) progress.flush();
      if (ready <= 0) continue;
      if (watched[2].revents != 0) {
        on_errors();
        if ((watched[2].revents & (POLLHUP | POLLERR)) != 0 && (watched[2].revents & POLLIN) == 0) {
          errors = -1;
          watched[2].fd = -1;
        }
      }
      if (watched[0].revents != 0 || watched[1].revents != 0) break;
    }
    if (watched[1].revents != 0) return std::size_t{0};
    return read_output(into, room);
  };
}

// The processor time (user and system, its waited-for children's included) of every process
// in the group `group`, in clock ticks; none when the group has no process left.
std::optional<std::uint64_t> group_processor_time(pid_t group) {
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return std::nullopt;
  std::optional<std::uint64_t> total;
  char line[1024];
  while (dirent* entry = ::readdir(proc.get())) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::string path = std::string("/proc/") + entry->d_name + "/stat";
    UniqueFd stat(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!stat.valid()) continue;  // ended meanwhile
    ssize_t got = ::read(stat.get(), line, sizeof line - 1);
    if (got <= 0) continue;
    line[got] = '\0';
    // The name, in parentheses, may hold blanks: the fields are counted after its closing one.
    const char* close = std::strrchr(line, ')');
    if (!close) continue;
    std::istringstream fields(close + 1);
    std::string field;
    std::uint64_t used = 0;
    bool member = false;
    for (int at = 3; at <= 17 && fields >> field; ++at) {
      if (at == 5) member = std::strtoll(field.c_str(), nullptr, 10) == group;
      if (at == 5 && !member) break;
      if (at >= 14) used += std::strtoull(field.c_str(), nullptr, 10);
    }
    if (member) total = total.value_or(0) + used;
  }
  return total;
}

// The last line the engine wrote to its standard error that holds anything, as a short text
// to show: control characters become blanks and a long line is cut.
std::string last_line(std::string_view tail) {
  constexpr std::size_t kMostShown = 200;
  std::string text = trimmed(tail);
  if (auto newline = text.find_last_of('\n'); newline != std::string::npos) {
    text = trimmed(std::string_view(text).substr(newline + 1));
  }
  text = utf8_lossy(text);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  if (text.size() > kMostShown) {
    std::size_t cut = kMostShown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut) + "…";
  }
  return text;
}

}  // namespace

EngineClient::EngineClient(std::string id, pid_t pid, UniqueFd input, UniqueFd errors,
                           UniqueFd stop, const App& app)
    : EngineProcess(std::move(id)),
      app_(app),
      pid_(pid),
      child_(pid, "engine child"),
      stdin_(std::move(input)),
      errors_(std::move(errors)),
      stop_(std::move(stop)),
      progress_gate_([this](const json& payload) {
        try {
          app_.emit("bep:progress", payload);
        } catch (const std::exception& e) {
          log::warn(log::kCoreTarget,
                    "[" + engine_id() + "] cannot emit progress: " + std::string(e.what()));
        }
      }) {}

Result<std::shared_ptr<EngineClient>> EngineClient::spawn(const EngineConfig& config, App& app) {
  UniqueFd stop(::eventfd(0, EFD_CLOEXEC));
  if (stop.get() < 0)
    return fail(std::string("cannot start reader thread: ") + std::strerror(errno));

  // The process changes into its working folder before the program is looked up, so a
  // relative command with a slash is made absolute against our current folder first.
  std::string command = config.command;
  if (command.find('/') != std::string::npos && std::filesystem::path(command).is_relative()) {
    std::error_code ec;
    if (auto absolute = std::filesystem::absolute(command, ec); !ec) command = absolute.string();
  }
  auto started = start_program({command, config.args, config.working_dir, true});
  if (!started) {
    return fail("cannot spawn engine " + quoted_text(config.id) + " (" + config.command +
                "): " + started.error());
  }
  // Writes wait for room with a deadline (poll) instead of blocking in the pipe.
  if (int flags = ::fcntl(started->input.get(), F_GETFL);
      flags < 0 || ::fcntl(started->input.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
    return fail("engine stdin unavailable: " + std::string(std::strerror(errno)));
  }
  // Its standard error is read as it comes, never waited on.
  if (int flags = ::fcntl(started->error.get(), F_GETFL);
      flags < 0 || ::fcntl(started->error.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
    return fail("engine stderr unavailable: " + std::string(std::strerror(errno)));
  }
  std::shared_ptr<EngineClient> client(
      new EngineClient(config.id, started->pid, std::move(started->input),
                       std::move(started->error), std::move(stop), app));
  try {
    client->reader_ =
        std::thread(&EngineClient::read_answers, client.get(), std::move(started->output));
  } catch (const std::system_error& e) {
    // Without a reader the process is of no use: the client ends it on the way out.
    return fail(std::string("cannot start reader thread: ") + e.what());
  }
  ::pthread_setname_np(client->reader_.native_handle(), reader_thread_name(config.id).c_str());
  return client;
}

EngineClient::~EngineClient() {
  end_by(std::chrono::steady_clock::now() + kEndGrace);
  if (reader_.joinable()) {
    std::uint64_t one = 1;
    while (::write(stop_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    reader_.join();
  }
}

void EngineClient::read_answers(UniqueFd output) {
  BufferedReader reader(output_source(output.get(), errors_.get(), stop_.get(), progress_gate_,
                                      [this] { pass_on_errors(); }));
  // Whatever ends the reading, the engine can answer nothing more: every waiting request
  // ends at once and the supervisor replaces the process at the next request.
  auto end_with = [&](const std::string& why) {
    progress_gate_.flush();
    // What it wrote last as it ended is in the pipe already.
    pass_on_errors();
    end_requests(why);
    output.reset();
    reap_when_exited();
  };
  for (;;) {
    auto frame = bep::read_frame(reader);
    if (!frame) {
      log::error(log::kCoreTarget, "[" + engine_id() + "] read failed: " + frame.error());
      end_with("reading from the engine failed: " + frame.error());
      return;
    }
    if (!*frame) {
      log::warn(log::kCoreTarget, "[" + engine_id() + "] engine closed stdout");
      end_with("the engine stopped without answering");
      return;
    }
    auto message = strict_json::read_value(**frame);
    if (!message) {
      log::error(log::kCoreTarget, "[" + engine_id() + "] unparseable frame: " + message.error());
      end_with("unparseable frame: " + message.error());
      return;
    }
    deliver(*message, (*frame)->size());
  }
}

void EngineClient::reap_when_exited() {
  // An engine ends its output as it exits, so the first looks come soon; one that lives on
  // with its output closed is looked at less and less often, until the client ends it.
  int wait_ms = 10;
  for (;;) {
    {
      std::lock_guard lock(child_mutex_);
      auto exited = child_.has_exited();
      if (!exited || *exited) return;
    }
    pollfd stop = {stop_.get(), POLLIN, 0};
    int ready = ::poll(&stop, 1, wait_ms);
    if (ready > 0) return;
    wait_ms = std::min(wait_ms * 2, 1000);
  }
}

void EngineClient::pass_on_errors() {
  constexpr std::size_t kTailKept = 4096;
  char buffer[4096];
  // One reader at a time, so the tail keeps the order it was written in.
  std::lock_guard lock(words_mutex_);
  for (;;) {
    ssize_t got = ::read(errors_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    // Engines' diagnostics go where ours do.
    for (ssize_t written = 0; written < got;) {
      ssize_t once =
          ::write(STDERR_FILENO, buffer + written, static_cast<std::size_t>(got - written));
      if (once < 0 && errno == EINTR) continue;
      if (once <= 0) break;
      written += once;
    }
    error_tail_.append(buffer, static_cast<std::size_t>(got));
    if (error_tail_.size() > kTailKept) error_tail_.erase(0, error_tail_.size() - kTailKept);
  }
}

std::string EngineClient::last_words() {
  // What it wrote as it ended may not have been read yet.
  pass_on_errors();
  std::lock_guard lock(words_mutex_);
  return last_line(error_tail_);
}

void EngineClient::end_by(std::chrono::steady_clock::time_point deadline) {
  // Ended first, so that no request waits on a process that is going, nor is sent to it.
  end_requests("the engine was ended");
  std::lock_guard lock(child_mutex_);
  child_.end_group(deadline);
}

void EngineClient::kill() {
  end_by(std::chrono::steady_clock::now() + kEndGrace);
}

bool EngineClient::is_dead() {
  if (ended()) return true;
  std::lock_guard lock(child_mutex_);
  auto exited = child_.has_exited();
  return !exited || *exited;
}

Status EngineClient::write_request(const std::string& body, std::chrono::milliseconds wait) {
  Status written;
  {
    std::lock_guard lock(stdin_mutex_);
    written = bep::write_frame(stdin_.get(), body, std::min(wait, kInputStall));
  }
  // An engine that stopped reading holds a partial frame and every later request: it is
  // ended, so that the next request gets a fresh process.
  if (!written && bep::is_stalled_write(written.error())) kill();
  return written;
}

std::optional<std::uint64_t> EngineClient::processor_time() {
  // The work of an engine may be done by processes it started (a worker, the engine behind a
  // launcher), so the whole group counts. Reading it looks at every process of the system,
  // so a reading serves every request that asks within a moment.
  constexpr std::chrono::milliseconds kReadingServes{200};
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(processor_mutex_);
  if (!processor_read_ || now - processor_read_->second >= kReadingServes) {
    auto used = group_processor_time(pid_);
    if (!used) return std::nullopt;
    processor_read_.emplace(*used, now);
  }
  return processor_read_->first;
}

void EngineClient::progress(const json& payload) {
  progress_gate_.offer(payload);
}

void EngineClient::before_answer() {
  progress_gate_.flush();
}

}  // namespace kr
