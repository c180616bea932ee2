// Install throughput: one 200 MB release served over loopback HTTPS, installed by
// `install_engine` (download, SHA-256 as it arrives, write, unpack, placement) against the
// same archive fetched by `curl -o`, hashed by `sha256sum` and unpacked by `bsdtar -x`, one
// after the other in one run. Prints each side's median of five and the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engines/engine_install.hpp"
#include "runtime/app.hpp"
#include "support/loopback_http.hpp"
#include "support/temp_dir.hpp"
#include "support/test_authority.hpp"
#include "support/zip_builder.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// 200 MB: nine stored entries of noise and a deflate entry of text, as engine weights and
// their tables would be.
std::string release_archive() {
  // A fixed seed makes every run build the same bytes, so the size and SHA-256 put in the
  // catalogue stay the same from run to run.
  std::mt19937_64 noise(42);
  std::vector<kr::test::ZipEntry> entries;
  entries.push_back(kr::test::ZipEntry::file("bin/engine", "#!/bin/sh\n", 0755));
  for (int i = 0; i < 9; ++i) {
    // 20 << 20 is 20 MiB per part. Nine parts make 180 MiB, and the text entry adds at least 20
    // MiB more, for about 200 MiB in all.
    std::string data(20 << 20, '\0');
    // The noise is written eight bytes at a time. 20 MiB is a multiple of 8, so no zero tail is
    // left at the end.
    for (std::size_t at = 0; at + 8 <= data.size(); at += 8) {
      auto word = noise();
      std::memcpy(data.data() + at, &word, 8);
    }
    entries.push_back(kr::test::ZipEntry::file("weights/part" + std::to_string(i), std::move(data),
                                               0644, kr::test::ZipEntry::Method::Stored));
  }
  std::string text;
  while (text.size() < (20u << 20)) text += "position 4HPwATDgc/ABMA equity 0.123 cubeful 0.456\n";
  entries.push_back(kr::test::ZipEntry::file("tables.txt", std::move(text)));
  return kr::test::zip_archive(entries);
}

// Takes its values by copy, so sorting leaves the caller's vector alone. With five runs it returns
// index 2, the true middle. It needs at least one value.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  kr::test::TestAuthority authority;
  auto trust = authority.trusted();
  kr::test::TempDir root;
  std::string archive = release_archive();
  std::string catalogue;
  // The handler routes on the request line. Any line naming /catalogue.json gets the catalogue,
  // and every other path gets the archive. The catalogue is captured by reference, so the handler
  // serves whatever text it holds when a request arrives.
  kr::test::LoopbackHttp server(
      [&](const std::string& line) -> kr::test::LoopbackHttp::Reply {
        if (line.find("/catalogue.json") != std::string::npos) {
          return kr::test::LoopbackHttp::response(200, "OK", catalogue);
        }
        return kr::test::LoopbackHttp::response(200, "OK", archive, "application/zip");
      },
      &authority);
  // The catalogue can only be built once the server exists, because the release URL comes from
  // server.url. It must be filled in before install_engine makes its first request.
  catalogue = nlohmann::json{{"schemaVersion", 1},
                             {"engines",
                              {{{"id", "big"},
                                {"name", "Big"},
                                {"description", ""},
                                {"licence", ""},
                                {"sourceUrl", ""},
                                {"releases",
                                 {{{"version", "1.0.0"},
                                   {"platform", "linux-x86_64"},
                                   {"url", server.url("/big.zip")},
                                   {"sha256", kr::test::sha256_hex(archive)},
                                   {"sizeBytes", archive.size()},
                                   {"command", "bin/engine"}}}}}}}}
                  .dump();
  // The app dir, data home and catalogue URL all point into the temporary root before App is
  // built. Because they are scoped, they are put back when main returns.
  kr::test::ScopedEnv app_dir("KR_APP_DIR", (root / "app").string());
  kr::test::ScopedEnv data_home("XDG_DATA_HOME", (root / "data").string());
  kr::test::ScopedEnv catalogue_url("KR_ENGINE_CATALOGUE_URL", server.url("/catalogue.json"));
  kr::App app(kr::BuildInfo{"0.1.0", "bench"}, nullptr);

  std::vector<double> ours, baseline;
  // Each of the five runs times install_engine first and then the shell baseline. Any failure on
  // either side ends the program with status 1.
  for (int run = 0; run < 5; ++run) {
    auto start = Clock::now();
    auto installed = kr::install_engine(app, "big", "1.0.0");
    ours.push_back(seconds_since(start));
    if (!installed) {
      std::fprintf(stderr, "install failed: %s\n", installed.error().c_str());
      return 1;
    }
    fs::path out = root / ("baseline" + std::to_string(run));
    fs::create_directories(out);
    // The steps are joined with &&, so any failing step makes std::system return nonzero. The hash
    // is computed but its output is discarded, leaving only its cost.
    std::string command = "curl -s --cacert '" + authority.certificate().string() + "' -o '" +
                          (out / "big.zip").string() + "' '" + server.url("/big.zip") +
                          "' && sha256sum '" + (out / "big.zip").string() +
                          "' >/dev/null && bsdtar -xf '" + (out / "big.zip").string() + "' -C '" +
                          out.string() + "'";
    start = Clock::now();
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "baseline failed: %s\n", command.c_str());
      return 1;
    }
    baseline.push_back(seconds_since(start));
    // The baseline folder is removed so that the next run downloads and unpacks into an empty
    // place.
    fs::remove_all(out);
  }
  // Megabytes here are decimal. Throughput is size over the median, so 210 MB in 1.5 s prints 140
  // MB/s. A ratio above 1 means install_engine was slower than the baseline.
  double mb = static_cast<double>(archive.size()) / 1e6;
  std::printf("archive %.0f MB\ninstall_engine  median %.2f s (%.0f MB/s)\n", mb, median(ours),
              mb / median(ours));
  std::printf("curl+sha256sum+bsdtar median %.2f s (%.0f MB/s)\nratio %.2f\n", median(baseline),
              mb / median(baseline), median(ours) / median(baseline));
  return 0;
}
