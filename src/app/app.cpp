/*
 * Keeps the build info and an event sink; emit serialises a payload for it.
 */
#include "app/app.hpp"

namespace kr {

App::App(BuildInfo build, EventSink events)
    : build_(std::move(build)), events_(std::move(events)) {}

void App::emit(std::string_view event, const nlohmann::json& payload) const {
  if (events_) events_(std::string(event), payload.dump());
}

}  // namespace kr
