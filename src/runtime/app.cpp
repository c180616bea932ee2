/*
 * Builds and tears down the application handle and passes events to the sink as compact JSON text.
 */
#include "runtime/app.hpp"

namespace kr {

App::App(BuildInfo build, EventSink events)
    : build_(std::move(build)), events_(std::move(events)) {}

App::~App() {
  // The states are swapped out under the lock, and they are released when released goes out of
  // scope, with no lock held and before tasks_ is destroyed.
  std::unordered_map<std::type_index, std::shared_ptr<void>> released;
  {
    std::unique_lock lock(state_mutex_);
    released.swap(states_);
  }
}

void App::emit(std::string_view event, const nlohmann::json& payload) const {
  if (events_) events_(std::string(event), payload.dump());
}

void App::emit(std::string_view event, const nlohmann::ordered_json& payload) const {
  if (events_) events_(std::string(event), payload.dump());
}

}  // namespace kr
