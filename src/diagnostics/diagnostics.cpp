#include "diagnostics/diagnostics.hpp"

#include <curl/curl.h>

#include <memory>

namespace kr {
namespace {

// Reason phrases for status lines that carry none (HTTP/2 and later send only the code).
const char* canonical_reason(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

struct Head {
  std::string status_line;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* head = static_cast<Head*>(user);
  std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) head->status_line = line;  // the last one wins after 1xx
  return size * count;
}

// The body is not read: the first byte of it ends the transfer.
size_t on_body(char*, size_t, size_t, void*) {
  return 0;
}

std::string reason_of(const std::string& status_line, long status) {
  // "HTTP/1.1 404 Not Found\r\n" -> "Not Found"
  auto first = status_line.find(' ');
  auto second = first == std::string::npos ? std::string::npos : status_line.find(' ', first + 1);
  std::string reason;
  if (second != std::string::npos) {
    reason = status_line.substr(second + 1);
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.pop_back();
  }
  return reason.empty() ? canonical_reason(status) : reason;
}

}  // namespace

std::string net_probe(const std::string& url) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return "err: the web client could not be created";
  Head head;
  char detail[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &head);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  CURLcode code = curl_easy_perform(curl.get());
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if ((code == CURLE_OK || code == CURLE_WRITE_ERROR) && status > 0) {
    std::string reason = reason_of(head.status_line, status);
    return "ok: " + std::to_string(status) + (reason.empty() ? "" : " " + reason);
  }
  std::string text = detail[0] ? detail : curl_easy_strerror(code);
  return "err: " + text + " (" + url + ")";
}

CommandTable diagnostics_commands() {
  return {
      {"build_info", Runs::EventLoop,
       [](const Args&, App& app) -> CommandResult { return CommandValue(app.build()); }},
      {"host_platform", Runs::EventLoop,
       [](const Args&, App&) -> CommandResult { return CommandValue("linux"); }},
      {"net_probe", Runs::EventLoop,
       [](const Args& args, App&) -> CommandResult {
         return CommandValue(net_probe(args.text("url")));
       }},
  };
}

}  // namespace kr
