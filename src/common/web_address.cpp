#include "common/web_address.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include "common/text.hpp"

namespace kr {
namespace {

std::shared_ptr<CURLU> owned(CURLU* handle) {
  return std::shared_ptr<CURLU>(handle, curl_url_cleanup);
}

// Any scheme parses, so that a check can name what it refuses.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME;

constexpr std::string_view kBlanksAndControls{
    "\x01\x02\x03\x04\x05\x06\x07\x08\t\n\x0b\x0c\r\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18"
    "\x19\x1a\x1b\x1c\x1d\x1e\x1f \0",
    33};

// Bytes that may not stand in an address as they are written as %XX with capital digits, as
// browsers write them (libcurl would keep some and write small digits for others): blanks,
// controls and anything beyond ASCII everywhere, and the marks that each part refuses.
std::string percent_encoded(std::string_view text, bool web) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  enum { Path, Query, Fragment } part = Path;
  std::string out;
  for (char c : text) {
    if (c == '?' && part == Path) part = Query;
    if (c == '#' && part != Fragment) {
      part = Fragment;
      out += c;
      continue;
    }
    auto byte = static_cast<unsigned char>(c);
    std::string_view marks = part == Path    ? "\"<>`{}"
                             : part == Query ? (web ? "\"<>'" : "\"<>")
                                             : "\"<>`";
    if (byte <= 0x20 || byte >= 0x7F || marks.find(c) != std::string_view::npos) {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<WebAddress> WebAddress::parse(std::string_view text) {
  auto handle = owned(curl_url());
  if (!handle) return std::nullopt;
  std::string copy(text);
  if (copy.find('\0') != std::string::npos ||
      curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), kParseFlags) != CURLUE_OK) {
    return std::nullopt;
  }
  WebAddress address(std::move(handle));
  address.lower_host();
  return address;
}

void WebAddress::lower_host() {
  std::string host = part(CURLUPART_HOST);
  bool changed = false;
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
      changed = true;
    }
  }
  if (changed) curl_url_set(handle_.get(), CURLUPART_HOST, host.c_str(), kParseFlags);
}

std::string WebAddress::part(int which) const {
  char* value = nullptr;
  if (curl_url_get(handle_.get(), static_cast<CURLUPart>(which), &value, CURLU_NO_DEFAULT_PORT) !=
      CURLUE_OK) {
    return {};
  }
  std::string out = value;
  curl_free(value);
  return out;
}

std::string WebAddress::text() const {
  return part(CURLUPART_URL);
}

std::string WebAddress::scheme() const {
  return part(CURLUPART_SCHEME);
}

bool WebAddress::is_loopback() const {
  std::string host = part(CURLUPART_HOST);
  if (host == "localhost" || host == "[::1]") return true;
  in_addr v4{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

bool WebAddress::is_secure_or_loopback() const {
  auto name = scheme();
  return name == "https" || (name == "http" && is_loopback());
}

std::optional<std::string> WebAddress::resolve(std::string_view reference) const {
  std::string base = text();
  std::string without_fragment = base.substr(0, base.find('#'));
  // libcurl takes these two for paths; they only select the document itself or a place in it.
  if (reference.empty()) return without_fragment;
  if (reference.front() == '#') return without_fragment + percent_encoded(reference, true);

  // Browsers drop blanks and controls around a reference, and tabs and line breaks in it.
  std::string copy;
  auto first = reference.find_first_not_of(kBlanksAndControls);
  auto last = reference.find_last_not_of(kBlanksAndControls);
  if (first != std::string_view::npos) {
    for (char c : reference.substr(first, last - first + 1)) {
      if (c != '\t' && c != '\n' && c != '\r') copy += c;
    }
  }
  if (copy.empty()) return without_fragment;

  std::string name = scheme();
  bool web = name == "http" || name == "https";
  if (web) {
    // As browsers read web addresses: a backslash before the query is a slash, and the
    // base's own scheme without "//" starts a relative reference.
    for (std::size_t i = 0; i < copy.size() && copy[i] != '?' && copy[i] != '#'; ++i) {
      if (copy[i] == '\\') copy[i] = '/';
    }
    std::string own = name + ":";
    if (equals_ignoring_ascii_case(std::string_view(copy).substr(0, own.size()), own) &&
        copy.compare(own.size(), 2, "//") != 0) {
      copy.erase(0, own.size());
    }
  }
  copy = percent_encoded(copy, web);
  auto handle = owned(curl_url_dup(handle_.get()));
  if (!handle ||
      curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), kParseFlags) != CURLUE_OK) {
    return std::nullopt;
  }
  WebAddress resolved(std::move(handle));
  resolved.lower_host();
  return resolved.text();
}

}  // namespace kr
