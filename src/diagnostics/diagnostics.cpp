#include "diagnostics/diagnostics.hpp"

#include "common/http_client.hpp"
#include "common/http_status.hpp"

namespace kr {

std::string net_probe(const std::string& url, HttpClient::Limits limits) {
  // A client of its own for this one call, bounded so that a silent server cannot hold the
  // probe for long; the body is never read.
  HttpClient client(limits);
  auto transfer = client.stream({.url = url}, {[](const HttpHead&) { return false; }, nullptr});
  if (transfer.head) return "ok: " + http_status_text(transfer.head->status);
  return "err: " + transfer.failure.value_or("no answer") + " (" + url + ")";
}

CommandTable diagnostics_commands() {
  return {
      {"build_info", Runs::EventLoop,
       [](const Args&, App& app) -> CommandResult { return CommandValue(app.build()); }},
      {"host_platform", Runs::EventLoop,
       [](const Args&, App&) -> CommandResult { return CommandValue("linux"); }},
      // A web request may take its whole 30 s: never on the window's thread.
      {"net_probe", Runs::Task,
       [](const Args& args, App&) -> CommandResult {
         return CommandValue(net_probe(args.text("url")));
       }},
  };
}

}  // namespace kr
