#include "engines/engine_client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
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
ByteSource output_source(int output, int stop, ProgressGate& progress) {
  auto read_output = fd_source(output);
  return
      [read_output, output, stop, &progress](char* into, std::size_t room) -> Result<std::size_t> {
        pollfd watched[2] = {{output, POLLIN, 0}, {stop, POLLIN, 0}};
        for (;;) {
          auto due = progress.due_in();
          int ready = ::poll(watched, 2, due ? static_cast<int>(due->count()) : -1);
          if (ready < 0 && errno != EINTR) return fail(std::strerror(errno));
          if (ready > 0) break;
          if (ready == 0) progress.flush();
        }
        if (watched[1].revents != 0) return std::size_t{0};
        return read_output(into, room);
      };
}

}  // namespace

EngineClient::EngineClient(std::string id, pid_t pid, UniqueFd input, UniqueFd stop, const App& app)
    : EngineProcess(std::move(id)),
      app_(app),
      pid_(pid),
      child_(pid, "engine child"),
      stdin_(std::move(input)),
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
  auto started = start_program({command, config.args, config.working_dir});
  if (!started) {
    return fail("cannot spawn engine " + quoted_text(config.id) + " (" + config.command +
                "): " + started.error());
  }
  // Writes wait for room with a deadline (poll) instead of blocking in the pipe.
  if (int flags = ::fcntl(started->input.get(), F_GETFL);
      flags < 0 || ::fcntl(started->input.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
    return fail("engine stdin unavailable: " + std::string(std::strerror(errno)));
  }
  std::shared_ptr<EngineClient> client(
      new EngineClient(config.id, started->pid, std::move(started->input), std::move(stop), app));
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
  {
    std::lock_guard lock(child_mutex_);
    child_.kill_and_reap();
  }
  if (reader_.joinable()) {
    std::uint64_t one = 1;
    while (::write(stop_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    reader_.join();
  }
}

void EngineClient::read_answers(UniqueFd output) {
  BufferedReader reader(output_source(output.get(), stop_.get(), progress_gate_));
  // Whatever ends the reading, the engine can answer nothing more: every waiting request
  // ends at once and the supervisor replaces the process at the next request.
  auto end_with = [&](const std::string& why) {
    progress_gate_.flush();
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

void EngineClient::kill() {
  std::lock_guard lock(child_mutex_);
  child_.kill_and_reap();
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
  // utime and stime, the 14th and 15th fields of /proc/PID/stat; the name before them, in
  // parentheses, may hold blanks, so the fields are counted after its closing parenthesis.
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  std::uint64_t used = 0;
  for (int at = 3; at <= 15 && fields >> field; ++at) {
    if (at >= 14) used += std::strtoull(field.c_str(), nullptr, 10);
  }
  return used;
}

void EngineClient::progress(const json& payload) {
  progress_gate_.offer(payload);
}

void EngineClient::before_answer() {
  progress_gate_.flush();
}

}  // namespace kr
