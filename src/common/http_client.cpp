/*
 * Runs HTTP and HTTPS requests through libcurl on the calling thread. HttpClient owns a share
 * handle that pools connections, name lookups and TLS sessions across threads, with one mutex per
 * kind of shared data. Each stream call builds an easy handle and a Transfer. libcurl's header,
 * body and progress callbacks record the final head, pass body pieces to the caller's handlers,
 * and abort when close was called, a handler fails or a redirect would leave secure addresses.
 * fetch and fetch_document build whole-body reads and error text on stream.
 */
#include "common/http_client.hpp"

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "common/http_status.hpp"
#include "common/text.hpp"
#include "common/web_address.hpp"

namespace kr {
namespace {

void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The colon must follow the name directly: "Location: /x" matches "location", "Locations: /x" does
// not; the name compares without regard to ASCII case.
bool is_header(std::string_view line, std::string_view name) {
  return line.size() > name.size() && line[name.size()] == ':' &&
         equals_ignoring_ascii_case(line.substr(0, name.size()), name);
}

// Trims spaces and tabs in front and, at the end, the line's CR LF too; a value of only blanks
// gives an empty string.
std::string header_value(std::string_view line) {
  auto value = line.substr(line.find(':') + 1);
  auto first = value.find_first_not_of(" \t");
  auto last = value.find_last_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(value.substr(first, last - first + 1));
}

// Plain decimal digits only; at most 19 digits keeps the value below 10^19, which fits in 64 bits
// without overflow, so a longer or signed value means no declared length.
std::optional<std::uint64_t> header_number(std::string_view line) {
  auto value = header_value(line);
  if (value.empty() || value.size() > 19) return std::nullopt;
  std::uint64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return number;
}

constexpr char kClosing[] = "the program is closing";
constexpr char kNotSecure[] =
    "only https: addresses are fetched (plain http: only from this computer's loopback address)";

// One transfer's state, seen by libcurl's callbacks.
struct Transfer {
  Transfer(const HttpHandlers& handlers, CURL* easy, bool secure_only,
           const std::atomic<bool>& closed)
      : handlers(handlers), easy(easy), secure_only(secure_only), closed(closed) {}

  // Borrowed from stream's caller and from the client; a Transfer lives only for one stream call.
  const HttpHandlers& handlers;
  CURL* easy;
  bool secure_only;
  const std::atomic<bool>& closed;
  HttpTransfer result;
  // The head under way: the redirect target it names, and its declared length.
  std::optional<std::string> location;
  std::optional<std::uint64_t> content_length;
  // Marks an abort caused by on_head answering false, so stream does not report it as a failure.
  bool declined = false;
  // Ended by our own side (a handler's failure, a refused redirect), with its text.
  bool stopped = false;

  // A redirect may not lead a secure-only request to a plain address.
  bool may_follow(const std::string& target) {
    if (!secure_only) return true;
    char* current = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current);
    // The target is resolved against the address being fetched, so a relative Location such as
    // /next is judged by where it actually leads.
    auto from = WebAddress::parse(current ? current : "");
    auto resolved = from ? from->resolve(target) : std::nullopt;
    auto to = resolved ? WebAddress::parse(*resolved) : std::nullopt;
    if (to && to->is_secure_or_loopback()) return true;
    result.failure = "a redirect to " + target + " was refused: " + kNotSecure;
    // Keeps stream from replacing this text with libcurl's own error for the aborted callback.
    stopped = true;
    return false;
  }

  // True when the transfer goes on.
  bool take_head(long status) {
    result.head = HttpHead{status, content_length};
    if (handlers.on_head && !handlers.on_head(*result.head)) {
      declined = true;
      return false;
    }
    return true;
  }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // Each status line starts a new head (after a redirect hop or a 1xx answer), so the previous
  // head's headers are dropped.
  if (line.rfind("HTTP/", 0) == 0) {
    transfer.location.reset();
    transfer.content_length.reset();
  } else if (is_header(line, "location")) {
    transfer.location = header_value(line);
  } else if (is_header(line, "content-length")) {
    transfer.content_length = header_number(line);
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    // Interim answers and redirects that libcurl follows are not the response.
    bool followed = status >= 300 && status <= 399 && transfer.location;
    // Answering fewer bytes than given makes libcurl abort the transfer.
    if (followed && !transfer.may_follow(*transfer.location)) return 0;
    if (status >= 200 && !followed && !transfer.take_head(status)) return 0;
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  if (transfer.handlers.on_chunk) {
    auto status = transfer.handlers.on_chunk(std::string_view(data, length));
    if (!status) {
      transfer.result.failure = status.error();
      transfer.stopped = true;
      return 0;
    }
  }
  transfer.result.received += length;
  return length;
}

// libcurl asks about once a second, also while nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero answer aborts with CURLE_ABORTED_BY_CALLBACK, which stream turns into the closing
  // text.
  return static_cast<Transfer*>(user)->closed ? 1 : 0;
}

}  // namespace

struct HttpClient::Shared {
  CURLSH* share = nullptr;
  // Indexed by the lock_data value libcurl passes, so connection, lookup and session data lock
  // independently.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::atomic<bool> closed{false};

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[data].unlock();
  }
};

// The share callbacks receive shared_.get() as user data; keeping Shared behind a pointer fixes
// that address for the client's life.
HttpClient::HttpClient(Limits limits) : limits_(limits), shared_(std::make_unique<Shared>()) {
  initialise_curl_once();
  shared_->share = curl_share_init();
  curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
  curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
  curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_.get());
  // Cookies are not among the shared data.
  for (auto data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, data);
  }
}

HttpClient::~HttpClient() {
  curl_share_cleanup(shared_->share);
}

void HttpClient::close() {
  // Running transfers notice at their next progress callback, about once a second; new calls
  // notice at stream's first check.
  shared_->closed = true;
}

HttpTransfer HttpClient::stream(const HttpRequest& request, const HttpHandlers& handlers) {
  if (shared_->closed) {
    HttpTransfer refused;
    refused.failure = kClosing;
    return refused;
  }
  // libcurl would guess a scheme for a text without one; an address must say what it is.
  auto address = WebAddress::parse(request.url);
  // Parsing refuses relative or scheme-less text; secure_only then refuses anything neither https
  // nor loopback.
  if (!address || (request.secure_only && !address->is_secure_or_loopback())) {
    HttpTransfer refused;
    refused.failure = !address ? "not an absolute web address" : kNotSecure;
    return refused;
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  Transfer transfer(handlers, easy.get(), request.secure_only, shared_->closed);
  if (!easy) {
    transfer.result.failure = "the web client could not be created";
    return transfer.result;
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const auto& [name, value] : request.headers) {
    headers.reset(curl_slist_append(headers.release(), (name + ": " + value).c_str()));
  }
  char detail[CURL_ERROR_SIZE] = {0};
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_SHARE, shared_->share);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits_.connect.count()));
  // Less than one byte a second for `silence` seconds counts as stalled, which is how the silence
  // limit is applied; a total of zero is no limit in libcurl.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.silence.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(limits_.total.count()));
  if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle) {
    curl_easy_setopt(h, CURLOPT_CAINFO, bundle);
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (request.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  }
  // libcurl sends POST with a body and GET without one; any other method, such as DELETE, is named
  // explicitly.
  if (request.method != (request.body ? "POST" : "GET")) {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  // Progress callbacks are off by default, and the closing check depends on them.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

  CURLcode code = curl_easy_perform(h);
  // A close wins over any other cause; an abort from a declined head or a stopped transfer keeps
  // the text already recorded rather than libcurl's.
  if (code == CURLE_ABORTED_BY_CALLBACK && shared_->closed) {
    transfer.result.failure = kClosing;
  } else if (code != CURLE_OK && !transfer.declined && !transfer.stopped) {
    transfer.result.failure = detail[0] ? detail : curl_easy_strerror(code);
  } else if (code == CURLE_OK && !transfer.result.head) {
    // A response without a head of its own (HTTP/0.9 is refused, so this is rare).
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // A status of zero means nothing answered, so no head is made.
    if (status > 0) transfer.take_head(status);
  }
  return transfer.result;
}

HttpResponse HttpClient::fetch(const HttpRequest& request, std::uint64_t max_body) {
  HttpResponse response;
  HttpHandlers handlers{
      [](const HttpHead& head) { return head.success(); },
      [&](std::string_view chunk) -> Status {
        // With max_body 10, chunks of 6 and 4 pass; any further byte fails.
        if (response.body.size() + chunk.size() > max_body) {
          return fail("the answer is larger than " + std::to_string(max_body) + " bytes");
        }
        response.body.append(chunk);
        return {};
      }};
  // Assigns only the transfer part, leaving the body the chunk handler built.
  static_cast<HttpTransfer&>(response) = stream(request, handlers);
  return response;
}

Result<std::string> fetch_document(HttpClient& client, const std::string& url,
                                   std::string_view what, std::uint64_t max_size) {
  auto response = client.fetch({.url = url, .secure_only = true}, max_size);
  std::string at = std::string(what) + " at " + url;
  // A missing head means the request got no answer; a non-2xx status is reported before any body
  // failure, since such a body is never read.
  if (!response.head) return fail("cannot reach " + at + ": " + *response.failure);
  if (!response.head->success()) {
    return fail(at + " answered HTTP " + http_status_text(response.head->status));
  }
  if (response.failure) return fail("cannot read " + at + ": " + *response.failure);
  return std::move(response.body);
}

HttpClient& shared_http_client() {
  // A function-local static: built once on first use, even under concurrent calls, and destroyed
  // at exit.
  static HttpClient client(HttpClient::kSharedLimits);
  return client;
}

}  // namespace kr
