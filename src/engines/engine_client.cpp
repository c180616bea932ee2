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
#include <system_error>
#include <unordered_map>
#include <vector>

#include "common/line_reader.hpp"
#include "common/log.hpp"
#include "common/strict_json.hpp"
#include "common/text.hpp"
#include "engine-protocol/framing.hpp"
#include "engines/progress_gate.hpp"
#include "engines/reply_channel.hpp"

namespace kr {

// Requests waiting for their answers, shared by the client and its reader thread.
struct EngineClient::Pending {
  std::mutex mutex;
  std::unordered_map<std::uint64_t, ReplyChannel::Sender> waiting;
  // Set once the reader has ended: why. No answer can come any more.
  std::optional<std::string> ended;
  // When the process last sent something, or was given work while it had none.
  std::chrono::steady_clock::time_point heard = std::chrono::steady_clock::now();
  // A request was given up on the process since it last sent something: it stays silent.
  bool given_up = false;
};

namespace {

using json = nlohmann::json;

void log_error(std::string_view engine, std::string_view line) {
  log::error(log::kCoreTarget, "[" + std::string(engine) + "] " + std::string(line));
}

void log_warn(std::string_view engine, std::string_view line) {
  log::warn(log::kCoreTarget, "[" + std::string(engine) + "] " + std::string(line));
}

// The error a request gets when the engine can no longer answer it.
json stopped_error(std::string_view engine, std::string_view why) {
  return {{"message", std::string(engine) + ": " + std::string(why)}};
}

// Answers every waiting request with an error, and marks the client as unable to answer.
void fail_pending(EngineClient::Pending& pending, const std::string& engine,
                  const std::string& why) {
  std::unordered_map<std::uint64_t, ReplyChannel::Sender> taken;
  {
    std::lock_guard lock(pending.mutex);
    taken.swap(pending.waiting);
    pending.ended = why;
  }
  for (auto& [id, sender] : taken) {
    json reply = {{"error", stopped_error(engine, why)}, {"id", id}, {"jsonrpc", "2.0"}};
    if (!sender.send(std::move(reply))) {
      log_warn(engine, "request " + std::to_string(id) + " had already stopped waiting");
    }
  }
}

// A request id as answers carry it: a JSON integer from 0 up that fits in 64 bits.
std::optional<std::uint64_t> answer_id(const json& message) {
  auto it = message.find("id");
  if (it == message.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  }
  return std::nullopt;
}

void handle_message(const json& message, EngineClient::Pending& pending, const std::string& engine,
                    ProgressGate& progress) {
  {
    std::lock_guard lock(pending.mutex);
    pending.heard = std::chrono::steady_clock::now();
    pending.given_up = false;
  }
  if (message.is_object()) {
    auto id = answer_id(message);
    if (id && (message.contains("result") || message.contains("error"))) {
      // The last progress before an answer reaches the page before the answer does.
      progress.flush();
      std::optional<ReplyChannel::Sender> sender;
      {
        std::lock_guard lock(pending.mutex);
        if (auto it = pending.waiting.find(*id); it != pending.waiting.end()) {
          sender.emplace(std::move(it->second));
          pending.waiting.erase(it);
        }
      }
      if (!sender) {
        log_error(engine, "response for unknown request " + std::to_string(*id));
      } else if (!sender->send(message)) {
        log_error(engine,
                  "response " + std::to_string(*id) + " arrived after its request timed out");
      }
      return;
    }
    if (auto method = message.find("method"); method != message.end() && *method == "progress") {
      auto params = message.find("params");
      progress.offer({{"engine", engine}, {"params", params == message.end() ? json() : *params}});
      return;
    }
  }
  log_warn(engine, "unhandled message: " + message.dump());
}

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

void read_answers(UniqueFd output, int stop, std::string engine,
                  std::shared_ptr<EngineClient::Pending> pending, const App& app) {
  ProgressGate progress([&](const json& payload) {
    try {
      app.emit("bep:progress", payload);
    } catch (const std::exception& e) {
      log_warn(engine, std::string("cannot emit progress: ") + e.what());
    }
  });
  BufferedReader reader(output_source(output.get(), stop, progress));
  // Whatever ends the reading, the engine can answer nothing more: every waiting request
  // fails at once and the supervisor replaces the process at the next request.
  auto end_with = [&](const std::string& why) {
    progress.flush();
    fail_pending(*pending, engine, why);
  };
  for (;;) {
    auto frame = bep::read_frame(reader);
    if (!frame) {
      log_error(engine, "read failed: " + frame.error());
      end_with("reading from the engine failed: " + frame.error());
      return;
    }
    if (!*frame) {
      log_warn(engine, "engine closed stdout");
      end_with("the engine stopped without answering");
      return;
    }
    auto message = strict_json::read_value(**frame);
    if (!message) {
      log_error(engine, "unparseable frame: " + message.error());
      end_with("unparseable frame: " + message.error());
      return;
    }
    handle_message(*message, *pending, engine, progress);
  }
}

}  // namespace

EngineClient::EngineClient(std::string id, pid_t pid, UniqueFd input, UniqueFd stop,
                           std::shared_ptr<Pending> pending)
    : id_(std::move(id)),
      pending_(std::move(pending)),
      child_(pid, "engine child"),
      stdin_(std::move(input)),
      stop_(std::move(stop)) {}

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
  auto pending = std::make_shared<Pending>();
  std::shared_ptr<EngineClient> client(new EngineClient(
      config.id, started->pid, std::move(started->input), std::move(stop), pending));
  try {
    client->reader_ = std::thread(read_answers, std::move(started->output), client->stop_.get(),
                                  config.id, pending, std::cref(app));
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

void EngineClient::kill() {
  std::lock_guard lock(child_mutex_);
  child_.kill_and_reap();
}

bool EngineClient::silent_for(std::chrono::milliseconds limit) {
  std::lock_guard lock(pending_->mutex);
  if (pending_->given_up) return true;
  return !pending_->waiting.empty() && std::chrono::steady_clock::now() - pending_->heard >= limit;
}

Result<json> EngineClient::request(std::string_view method, std::optional<json> params,
                                   std::chrono::milliseconds wait,
                                   const std::function<bool()>& move_on) {
  std::uint64_t id = next_id_.fetch_add(1);
  auto [sender, receiver] = ReplyChannel::open();
  {
    std::lock_guard lock(pending_->mutex);
    if (pending_->ended)
      return fail("engine error: " + stopped_error(id_, *pending_->ended).dump());
    if (pending_->waiting.empty()) pending_->heard = std::chrono::steady_clock::now();
    pending_->waiting.emplace(id, std::move(sender));
  }
  auto forget = [this, id] {
    std::lock_guard lock(pending_->mutex);
    pending_->waiting.erase(id);
  };

  json message = {{"id", id}, {"jsonrpc", "2.0"}, {"method", method}};
  if (params) message["params"] = std::move(*params);
  std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);

  Status written;
  {
    std::lock_guard lock(stdin_mutex_);
    written = bep::write_frame(stdin_.get(), body, std::min(wait, kInputStall));
  }
  if (!written) {
    forget();
    // An engine that stopped reading holds a partial frame and every later request: it is
    // ended, so that the next request gets a fresh process.
    if (bep::is_stalled_write(written.error())) kill();
    return fail("cannot write to engine: " + written.error());
  }

  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto reply = receiver.wait_for(move_on ? std::min(wait, kMoveOnCheck) : wait);
  while (!reply && move_on && ReplyChannel::timed_out(reply) &&
         std::chrono::steady_clock::now() < deadline) {
    if (move_on()) {
      std::lock_guard lock(pending_->mutex);
      pending_->waiting.erase(id);
      pending_->given_up = true;
      return fail(std::string(kGivenUp));
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    reply = receiver.wait_for(std::clamp(left, std::chrono::milliseconds(0), kMoveOnCheck));
  }
  if (!reply) {
    forget();
    return fail("engine request " + std::to_string(id) +
                " timed out or channel closed: " + reply.error());
  }
  if (auto error = reply->find("error"); error != reply->end()) {
    return fail("engine error: " + error->dump());
  }
  if (auto result = reply->find("result"); result != reply->end()) return std::move(*result);
  return fail("response carried neither result nor error");
}

bool EngineClient::is_dead() {
  {
    std::lock_guard lock(pending_->mutex);
    if (pending_->ended) return true;
  }
  std::lock_guard lock(child_mutex_);
  auto exited = child_.has_exited();
  return !exited || *exited;
}

}  // namespace kr
