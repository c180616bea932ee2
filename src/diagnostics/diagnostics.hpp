#pragma once

#include <string>

#include "runtime/command.hpp"

namespace kr {

// GET the address and report the status of the response head: "ok: 200 OK", or "err: ..."
// when the address does not parse or the request fails. Never fails itself.
std::string net_probe(const std::string& url);

// build_info, host_platform and net_probe.
CommandTable diagnostics_commands();

}  // namespace kr
