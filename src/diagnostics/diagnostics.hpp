#pragma once

#include <string>

#include "common/http_client.hpp"
#include "runtime/command.hpp"

namespace kr {

// GET the address and report the status of the response head with its standard reason
// phrase ("ok: 200 OK", whatever words the server sent), or "err: ..." when the address does
// not parse, the request fails or no head arrives within 30 s. Never fails itself.
std::string net_probe(const std::string& url,
                      HttpClient::Limits limits = HttpClient::kBlockingLimits);

// build_info, host_platform and net_probe.
CommandTable diagnostics_commands();

}  // namespace kr
