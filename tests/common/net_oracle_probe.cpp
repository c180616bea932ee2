// Answers questions about versions and web addresses, one JSON line each, so that the oracle
// test can put the same questions to npm's semver and to Node's URL:
//   {"parse": "1.2.3"}            -> {"ok": true, "text": "1.2.3"} or {"ok": false, "error": ...}
//   {"compare": ["1.0.0", "2.0.0"]} -> {"precedence": -1, "order": -1}
//   {"resolve": [base, reference]}  -> {"url": the download address as the update check shows it}
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "common/semver.hpp"
#include "common/web_address.hpp"

namespace {

int sign(std::strong_ordering order) {
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

nlohmann::json answer(const nlohmann::json& question) {
  using kr::SemVer;
  if (question.contains("parse")) {
    auto version = SemVer::parse(question["parse"].get<std::string>());
    if (!version) return {{"ok", false}, {"error", version.error()}};
    return {{"ok", true}, {"text", version->text()}};
  }
  if (question.contains("compare")) {
    auto a = SemVer::parse(question["compare"][0].get<std::string>());
    auto b = SemVer::parse(question["compare"][1].get<std::string>());
    if (!a || !b) return {{"error", "not a version"}};
    return {{"precedence", sign(a->precedence(*b))}, {"order", sign(*a <=> *b)}};
  }
  auto base = kr::WebAddress::parse(question["resolve"][0].get<std::string>());
  auto reference = question["resolve"][1].get<std::string>();
  std::optional<std::string> resolved;
  if (base) resolved = base->resolve(reference);
  return {{"url", resolved.value_or(reference)}};
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::cout << answer(nlohmann::json::parse(line)).dump() << "\n";
  }
  return 0;
}
