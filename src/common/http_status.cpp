#include "common/http_status.hpp"

#include <libsoup/soup.h>

#include <string_view>

namespace kr {

std::string http_status_text(long status) {
  // libsoup answers this placeholder for every code it has no phrase for.
  constexpr std::string_view kNoPhrase = "Unknown Error";
  std::string_view phrase =
      status >= 100 && status <= 999 ? soup_status_get_phrase(static_cast<guint>(status)) : "";
  if (phrase.empty() || phrase == kNoPhrase) phrase = "<unknown status code>";
  return std::to_string(status) + " " + std::string(phrase);
}

}  // namespace kr
