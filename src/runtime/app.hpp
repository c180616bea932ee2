#pragma once

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "common/build_info.hpp"
#include "runtime/task_pool.hpp"

namespace kr {

// The application handle that every command may receive: build information, the registered
// application state, event broadcasting to the page and the pool that runs long commands.
class App {
 public:
  using EventSink = std::function<void(const std::string& event, const std::string& payload)>;

  App(BuildInfo build, EventSink events);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  // Releases the registered state first (closing the store, ending engine processes), so
  // that work still running on the pool fails fast, then waits for that work.
  ~App();

  const BuildInfo& build() const { return build_; }

  // Broadcasts an event; the payload is written compactly with sorted keys.
  void emit(std::string_view event, const nlohmann::json& payload) const;
  // The same with the payload's keys in the order they were added.
  void emit(std::string_view event, const nlohmann::ordered_json& payload) const;

  // Registers one shared instance of a state type for the life of the program.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::unique_lock lock(state_mutex_);
    states_[std::type_index(typeid(T))] = std::move(state);
  }

  // The registered instance, or null when none was registered.
  template <class T>
  std::shared_ptr<T> state() const {
    std::shared_lock lock(state_mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  TaskPool& tasks() { return tasks_; }

 private:
  BuildInfo build_;
  EventSink events_;
  mutable std::shared_mutex state_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  // Last member, so destroyed first: the workers are joined while the handle still exists.
  TaskPool tasks_;
};

}  // namespace kr
