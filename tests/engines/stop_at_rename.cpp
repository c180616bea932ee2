// Loaded into a child process (LD_PRELOAD) by the tests that kill a move of the engines folder
// at a chosen point. KR_STOP_RENAME="before:N:PATH" or "after:N:PATH" stops the process just
// before or just after its Nth rename onto PATH (a PATH ending in "*" matches every path that
// starts with the rest); it then creates the file KR_STOP_FILE and waits to be killed.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct StopPoint {
  bool before = false;
  long count = 0;
  std::string path;
  bool prefix = false;
  long seen = 0;
};

StopPoint* stop_point() {
  static StopPoint* point = []() -> StopPoint* {
    const char* wanted = std::getenv("KR_STOP_RENAME");
    if (!wanted) return nullptr;
    std::string text = wanted;
    auto first = text.find(':');
    auto second = text.find(':', first + 1);
    auto* parsed = new StopPoint;
    parsed->before = text.substr(0, first) == "before";
    parsed->count = std::atol(text.substr(first + 1, second - first - 1).c_str());
    parsed->path = text.substr(second + 1);
    if (!parsed->path.empty() && parsed->path.back() == '*') {
      parsed->prefix = true;
      parsed->path.pop_back();
    }
    return parsed;
  }();
  return point;
}

bool matches(const StopPoint& point, const char* to) {
  return point.prefix ? std::strncmp(to, point.path.c_str(), point.path.size()) == 0
                      : point.path == to;
}

[[noreturn]] void stop() {
  if (const char* sign = std::getenv("KR_STOP_FILE")) {
    int fd = ::open(sign, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  for (;;) ::pause();
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  StopPoint* point = stop_point();
  bool hit = point && matches(*point, to) && ++point->seen == point->count;
  if (hit && point->before) stop();
  int result = real(from, to);
  if (hit) stop();
  return result;
}
