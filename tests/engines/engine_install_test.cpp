/*
 * Exercises engine installation, removal and engines-folder relocation end to end, through the
 * same commands a client would call. The InstallTest fixture runs a loopback HTTPS server that
 * answers from a path-to-reply map, points the catalogue URL variable at it, and builds a
 * dispatcher holding both the install commands and the engine commands. Tests publish zip archives
 * and a catalogue, call commands, and then check the files on disk, the installed index, the
 * progress events and the exact error text. Two tests start this same test binary as a child
 * process. They coordinate with it through environment variables and, for one of them, a result
 * file. The replies map is shared with the server thread, so every access to it holds mutex_.
 */
#include "engines/engine_install.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "common/files.hpp"
#include "engines/engine_archive.hpp"
#include "engines/engine_commands.hpp"
#include "engines/engine_fixture.hpp"
#include "engines/engine_folders.hpp"
#include "engines/install_commands.hpp"
#include "engines/installed_index.hpp"
#include "engines/supervisor.hpp"
#include "runtime/dispatcher.hpp"
#include "support/loopback_http.hpp"
#include "support/run_command.hpp"
#include "support/test_authority.hpp"
#include "support/test_child.hpp"
#include "support/zip_builder.hpp"

namespace kr {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::LoopbackHttp;
using test::ZipEntry;

// Reads the prebuilt test engine program. Serving it as bin/engine makes an installed engine that
// can actually start and answer describe requests.
std::string test_engine_bytes() {
  return test::read_file(test::kTestEngine);
}

// The test engine packed as a release: the program, a data file in Zstandard and a stored
// read-me, without folder entries.
std::string engine_zip() {
  // Holds exactly three file entries, which is where the first test's "extract" events counting 1,
  // 2 and 3 of 3 come from. The entries also use two different compression methods.
  return test::zip_archive(
      {ZipEntry::file("bin/engine", test_engine_bytes(), 0755),
       ZipEntry::file("share/weights.txt", std::string(5000, 'w'), 0644, ZipEntry::Method::Zstd),
       ZipEntry::file("README", "read me", 0644, ZipEntry::Method::Stored)});
}

// Keeps the setuid, setgid and sticky bits (07777) as well as the permissions, so a test can check
// that they were stripped. It returns 0 when stat fails, so a missing file never matches any
// non-zero expected mode.
mode_t mode_of(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A loopback HTTPS server for the catalogue and its archives, an engine world around it and
// a dispatcher with the install and engine commands.
class InstallTest : public test::EngineWorld {
 protected:
  // Members are built in declaration order, not in the order this list gives. So mutex_ and
  // replies_ exist before the server can call serve, authority_ is already trusted when the server
  // gets it, and catalogue_env_ can use server_.url.
  InstallTest()
      : server_([this](const std::string& line) { return serve(line); }, &authority_),
        catalogue_env_("KR_ENGINE_CATALOGUE_URL", server_.url("/catalogue.json")) {
    app.manage<Supervisor>(Supervisor::load());
    CommandTable commands = install_commands();
    // The engine commands are appended to the install commands, so one dispatcher can install an
    // engine and then send it requests or remove it.
    for (auto& command : engine_commands()) commands.push_back(std::move(command));
    // The dispatcher is an optional, built here only after the app manages a Supervisor, so it is
    // made from an app that already has one.
    dispatcher.emplace(app, std::move(commands));
  }

  // Publishes one archive at /{name}.zip and answers its release's catalogue entry.
  json publish(const std::string& name, const std::string& bytes, json overrides = json::object()) {
    set("/" + name + ".zip", LoopbackHttp::response(200, "OK", bytes, "application/zip"));
    // These defaults match what the tests expect: version 1.0.0, platform linux-x86_64 and the
    // command bin/engine.
    json release = {{"version", "1.0.0"},
                    {"platform", "linux-x86_64"},
                    {"url", server_.url("/" + name + ".zip")},
                    {"sha256", test::sha256_hex(bytes)},
                    {"sizeBytes", bytes.size()},
                    {"command", "bin/engine"}};
    // update replaces only the keys it is given. For example, {"sha256": 64 zeros} breaks the
    // checksum while the url and size stay correct.
    release.update(overrides);
    return release;
  }

  // Serves a catalogue of one engine per id with these releases.
  void catalogue(const std::map<std::string, std::vector<json>>& engines) {
    // std::map iterates in key order, so the catalogue lists its engines sorted by id, whatever
    // order the test wrote them in.
    json list = json::array();
    for (const auto& [id, releases] : engines) {
      list.push_back({{"id", id},
                      {"name", "Engine " + id},
                      {"description", "d"},
                      {"licence", "GPL-3.0"},
                      {"sourceUrl", "https://src.test/" + id},
                      {"releases", releases}});
    }
    set("/catalogue.json",
        LoopbackHttp::response(200, "OK", json{{"schemaVersion", 1}, {"engines", list}}.dump()));
  }

  // Locked because serve reads replies_ on the server's thread. insert_or_assign lets a test
  // overwrite the reply that publish stored, for example to drop the Content-Length header.
  void set(const std::string& path, std::string reply) {
    std::lock_guard lock(mutex_);
    replies_.insert_or_assign(path, std::move(reply));
  }

  // Runs a command through the dispatcher. The result holds either the command's JSON or its error
  // text.
  CommandResult call(const std::string& name, json args = json::object()) {
    return test::run_command(*dispatcher, name, std::move(args));
  }

  CommandResult install(const std::string& id, const std::string& version = "1.0.0") {
    return call("install_engine", {{"id", id}, {"version", version}});
  }

  // Reads the index file itself rather than asking a command. If the read fails, it records a test
  // failure and returns an empty list, so later size checks fail instead of dereferencing an
  // error.
  std::vector<InstalledEngineRef> index() {
    auto read = read_installed_index(engines_dir());
    EXPECT_TRUE(read.ok()) << read.error();
    return read ? read->engines : std::vector<InstalledEngineRef>{};
  }

  // Keeps only install-progress payloads, in the order they came, as raw JSON text. The first test
  // compares that text byte for byte.
  std::vector<std::string> progress() {
    std::vector<std::string> seen;
    for (const auto& [name, payload] : events.wait_for(0)) {
      if (name == "engine:install-progress") seen.push_back(payload);
    }
    return seen;
  }

  // The path where an install keeps its download, for example .downloads/tester-1.0.0.zip. Tests
  // use it to check that the archive is gone after success or failure.
  fs::path archive(const std::string& id, const std::string& version = "1.0.0") {
    return engines_dir() / ".downloads" / (id + "-" + version + ".zip");
  }

  // Turns any result into one string. An unexpected success then shows up in the failure message
  // with its JSON, instead of as an empty error.
  std::string error_of(const CommandResult& result) {
    return result ? "success: " + result->dump() : result.error();
  }

  test::TestAuthority authority_;
  // Stays set for the fixture's lifetime, so the client side of every install accepts the loopback
  // server's certificate.
  test::ScopedEnv trust_ = authority_.trusted();
  std::mutex mutex_;
  std::map<std::string, std::string> replies_;
  // Declared after mutex_ and replies_, so it is destroyed before them and never serves from a map
  // that has already been destroyed.
  LoopbackHttp server_;
  test::ScopedEnv catalogue_env_;
  std::optional<Dispatcher> dispatcher;
  // Sent, then nothing more, for a path with no reply of its own.
  std::string stalled_;

 private:
  // The request line looks like "GET /k2.zip HTTP/1.1". Cutting after the first space and then at
  // the next one gives "/k2.zip". A path that has its own reply is always answered with it, so
  // stalled_ only applies to paths with no reply of their own, and 404 only when no stalled reply
  // is set either.
  LoopbackHttp::Reply serve(const std::string& line) {
    std::lock_guard lock(mutex_);
    auto path = line.substr(line.find(' ') + 1);
    path = path.substr(0, path.find(' '));
    auto found = replies_.find(path);
    if (found == replies_.end() && !stalled_.empty())
      return LoopbackHttp::Reply::stalling(stalled_);
    if (found == replies_.end()) return LoopbackHttp::response(404, "Not Found", "none");
    return found->second;
  }
};

TEST_F(InstallTest, InstallsTheTestEngineThatThenAnswers) {
  auto bytes = engine_zip();
  catalogue(
      {{"tester", {publish("tester", bytes, {{"args", {"--exit-on", "99"}}, {"instances", 2}})}}});
  auto installed = install("tester");
  ASSERT_TRUE(installed.ok()) << installed.error();
  auto folder = engines_dir() / "tester" / "1.0.0";
  EXPECT_EQ((*installed)["usable"], true) << installed->dump();
  EXPECT_EQ((*installed)["path"], path_text(folder));
  // Extraction keeps the archive's 0755, less the process's file creation mask. With a mask of
  // 022, that gives 0755.
  EXPECT_EQ(mode_of(folder / "bin" / "engine"), 0755 & ~file_creation_mask());
  EXPECT_EQ(test::read_file(folder / "share" / "weights.txt"), std::string(5000, 'w'));
  EXPECT_EQ(test::read_file(folder / "README"), "read me");
  auto manifest = json::parse(test::read_file(folder / "engine.json"));
  EXPECT_EQ(manifest["command"], "bin/engine");
  EXPECT_EQ(manifest["args"], json({"--exit-on", "99"}));
  EXPECT_EQ(manifest["instances"], 2);
  // A successful install removes both its downloaded archive and its .partial staging folder.
  EXPECT_FALSE(fs::exists(archive("tester")));
  EXPECT_FALSE(fs::exists(engines_dir() / "tester" / "1.0.0.partial"));
  ASSERT_EQ(index().size(), 1u);

  // Every download event carries the archive's full size as its total.
  auto total = std::to_string(bytes.size());
  std::string head = R"({"engineId":"tester","version":"1.0.0","phase":)";
  // The test engine is above a mebibyte, so one event in between reports the first one.
  auto seen = progress();
  // Seven events in all: download at 0, one in between, download complete, verify, and three
  // extract events.
  ASSERT_EQ(seen.size(), 7u);
  auto between = json::parse(seen[1]);
  // 1u << 20 is 1048576. Only a lower bound is checked for this event, so it is removed before the
  // exact comparison.
  EXPECT_GE(between["done"].get<std::uint64_t>(), 1u << 20);
  seen.erase(seen.begin() + 1);
  // verify has a null total, while extract counts entries, so its totals are 1 to 3 of 3 here.
  std::vector<std::string> expected = {
      head + R"("download","done":0,"total":)" + total + "}",
      head + R"("download","done":)" + total + R"(,"total":)" + total + "}",
      head + R"("verify","done":0,"total":null})",
      head + R"("extract","done":1,"total":3})",
      head + R"("extract","done":2,"total":3})",
      head + R"("extract","done":3,"total":3})"};
  EXPECT_EQ(seen, expected);

  // Proves the installed program launches under the supervisor and answers a describe request.
  auto answer = call("engine_request", {{"engineId", "tester"}, {"method", "describe"}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_NE(answer->dump().find("Test Engine"), std::string::npos) << answer->dump();
}

TEST_F(InstallTest, ReportsDownloadProgressPerMebibyteAndWithoutADeclaredLength) {
  // 1 MiB of stored data plus headers: one event at 0, one past the mebibyte, one final.
  auto bytes = test::zip_archive(
      {ZipEntry::file("bin/engine", test_engine_bytes(), 0755),
       ZipEntry::file("pad", std::string(1 << 20, 'p'), 0644, ZipEntry::Method::Stored)});
  auto release = publish("big", bytes);
  set("/big.zip", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + bytes);
  catalogue({{"big", {release}}});
  ASSERT_TRUE(install("big").ok());
  std::vector<std::string> downloads;
  for (const auto& payload : progress()) {
    auto event = json::parse(payload);
    if (event["phase"] == "download") {
      EXPECT_EQ(event["total"], bytes.size()) << "the catalogue's size stands in";
      downloads.push_back(event["done"].dump());
    }
  }
  // At least three download events: 0, at least one after the first mebibyte, and the final byte
  // count.
  ASSERT_GE(downloads.size(), 3u);
  EXPECT_EQ(downloads.front(), "0");
  EXPECT_EQ(downloads.back(), std::to_string(bytes.size()));
}

TEST_F(InstallTest, AnUpdateReplacesTheOtherVersionAndAReinstallReplacesItself) {
  auto bytes = engine_zip();
  // Engine a offers 1.0.0 and 2.0.0, with the same bytes served from different URLs.
  catalogue({{"a", {publish("a1", bytes), publish("a2", bytes, {{"version", "2.0.0"}})}},
             {"b", {publish("b", bytes)}}});
  ASSERT_TRUE(install("a").ok());
  ASSERT_TRUE(install("b").ok());
  // A leftover staging folder of some other version. Updating a must clear it along with the
  // replaced 1.0.0.
  fs::create_directories(engines_dir() / "a" / "0.9.partial");
  ASSERT_TRUE(install("a", "2.0.0").ok());
  auto refs = index();
  // Still two entries, with a's single entry now at 2.0.0 and listed after b.
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].id, "b");
  EXPECT_EQ(refs[1].id + " " + refs[1].version, "a 2.0.0");
  EXPECT_FALSE(fs::exists(engines_dir() / "a" / "1.0.0"));
  EXPECT_FALSE(fs::exists(engines_dir() / "a" / "0.9.partial"));

  // Reinstalling the same version replaces the version folder as a whole, so a file that the
  // archive does not contain disappears.
  test::write_file(engines_dir() / "b" / "1.0.0" / "stale", "x");
  ASSERT_TRUE(install("b").ok());
  EXPECT_FALSE(fs::exists(engines_dir() / "b" / "1.0.0" / "stale"));
  EXPECT_EQ(index().size(), 2u);
}

TEST_F(InstallTest, RefusesWhatTheCatalogueDoesNotOfferBeforeDownloading) {
  auto bytes = engine_zip();
  catalogue({{"e", {publish("e", bytes), publish("e2", bytes, {{"command", "../escape"}})}}});
  // Each case must fail from its arguments or the catalogue alone. The final check shows that the
  // engines folder was never even created.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"id", "a/b"}, {"version", "1"}}, R"(engine id "a/b" cannot be a directory name)"},
      {{{"id", "e"}, {"version", ".."}}, R"(engine version ".." cannot be a directory name)"},
      {{{"id", "zz"}, {"version", "1.0.0"}},
       "the catalogue at " + server_.url("/catalogue.json") + R"( has no engine "zz")"},
      {{{"id", "e"}, {"version", "1.0"}}, "the catalogue has no e 1.0 for linux-x86_64"},
  };
  for (const auto& [args, text] : cases) {
    EXPECT_EQ(error_of(call("install_engine", args)), text) << args.dump();
  }
  EXPECT_FALSE(fs::exists(engines_dir()));
}

TEST_F(InstallTest, ReleaseCommandsMustStayInsideTheFolder) {
  // relative_within merges doubled slashes, "." parts and a trailing slash. It refuses a leading
  // "./", a root or any "..", and names in parentheses the kind of path part that caused the
  // refusal. An empty command is refused as naming no file.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bin//engine", "bin/engine"},
      {"bin/./engine/", "bin/engine"},
      {"./bin/engine", R"("./bin/engine" is not a path inside the install directory (CurDir))"},
      {"/bin/engine", R"("/bin/engine" is not a path inside the install directory (RootDir))"},
      {"bin/../engine",
       R"("bin/../engine" is not a path inside the install directory (ParentDir))"},
      {"", R"("" names no file)"},
  };
  for (const auto& [command, expected] : cases) {
    auto relative = relative_within(command);
    EXPECT_EQ(relative ? relative->string() : relative.error(), expected) << command;
  }
}

TEST_F(InstallTest, AChecksumInCapitalsMatchesAndADifferentOneDeletesTheArchive) {
  auto bytes = engine_zip();
  auto digest = test::sha256_hex(bytes);
  std::string upper = digest;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  // Surrounding whitespace and capital letters in the published digest still match the lowercase
  // digest of the bytes.
  catalogue({{"ok", {publish("ok", bytes, {{"sha256", " " + upper + "\n"}})}},
             {"bad", {publish("bad", bytes, {{"sha256", std::string(64, '0')}})}},
             {"short", {publish("short", bytes, {{"sha256", digest.substr(1)}})}}});
  EXPECT_TRUE(install("ok").ok());
  // The message gives both digests, the expected one exactly as published and the actual one in
  // lowercase.
  EXPECT_EQ(error_of(install("bad")),
            "bad 1.0.0 does not match the checksum the catalogue published, so nothing was "
            "installed.\nexpected sha256 " +
                std::string(64, '0') + "\nactual   sha256 " + digest);
  // A checksum failure deletes the downloaded archive and leaves no engine folder behind.
  EXPECT_FALSE(fs::exists(archive("bad")));
  EXPECT_FALSE(fs::exists(engines_dir() / "bad"));
  EXPECT_NE(error_of(install("short")).find("does not match the checksum"), std::string::npos);
  EXPECT_EQ(index().size(), 1u);
}

TEST_F(InstallTest, AFailedDownloadLeavesNoArchive) {
  auto bytes = engine_zip();
  // Builds a response with no Content-Length, whose body ends only when the server closes the
  // connection.
  auto headless = [&](const std::string& body) {
    return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
  };
  // The release points at /gone.zip, which has no reply, so the server answers 404.
  catalogue({{"missing", {publish("missing", bytes, {{"url", server_.url("/gone.zip")}})}},
             {"cut", {publish("cut", bytes)}},
             {"flood", {publish("flood", bytes)}},
             {"longer", {publish("longer", bytes)}}});
  set("/cut.zip", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes.size()) +
                      "\r\nConnection: close\r\n\r\n" + bytes.substr(0, 100));
  // Without a declared length the catalogue's size is the ceiling.
  set("/flood.zip", headless(bytes + std::string(200'000, 'x')));
  set("/longer.zip", LoopbackHttp::response(200, "OK", bytes + "tail"));

  EXPECT_EQ(error_of(install("missing")),
            server_.url("/gone.zip") + " answered HTTP 404 Not Found");
  // The downloads folder is created before the request is made, and it is left empty after the
  // 404.
  EXPECT_TRUE(fs::is_directory(engines_dir() / ".downloads"));
  EXPECT_TRUE(fs::is_empty(engines_dir() / ".downloads"));

  auto cut = error_of(install("cut"));
  // rfind with position 0 tests for a prefix, since the rest of the message carries the
  // transport's own reason.
  EXPECT_EQ(cut.rfind("the download failed after 100 bytes: ", 0), 0u) << cut;
  EXPECT_EQ(error_of(install("flood")), "the download of flood 1.0.0 is larger than the " +
                                            std::to_string(bytes.size()) +
                                            " bytes announced, so it was stopped");
  // A declared length beyond the catalogue's size is the server's word; the checksum decides.
  EXPECT_NE(error_of(install("longer")).find("does not match the checksum"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(engines_dir() / ".downloads"));
  EXPECT_TRUE(index().empty());
}

TEST_F(InstallTest, HostileArchivesInstallNothingAndLeaveNothing) {
  // Every hostile archive also holds the command, so each failure comes from the hostile entry and
  // not from a missing program.
  auto program = ZipEntry::file("bin/engine", "#!/bin/sh\n", 0755);
  auto encrypted = ZipEntry::file("secret", "x", 0644, ZipEntry::Method::Stored);
  encrypted.encrypted = true;
  auto damaged = ZipEntry::file("damaged", std::string(3000, 'd'));
  // A wrong CRC makes writing the entry fail part-way, which the "cannot write" case expects.
  damaged.crc = 1234;
  auto bomb = ZipEntry::file("bomb", std::string(1 << 20, '\0'));
  // One MiB of zeros that declares only 100 bytes, so the size limit must be enforced while
  // unpacking, not only from the header.
  bomb.declared_size = 100;
  const std::vector<std::pair<ZipEntry, std::string>> cases = {
      {ZipEntry::file("../evil", "x"),
       R"(the archive entry "../evil" would be written outside the install directory)"},
      {ZipEntry::file("bin/../../evil", "x"),
       R"(the archive entry "bin/../../evil" would be written outside the install directory)"},
      {ZipEntry::file("C:\\..\\evil", "x"),
       // the zip reader hands on a backslash name with forward slashes
       R"(the archive entry "C:/../evil" would be written outside the install directory)"},
      {encrypted, "cannot read entry 1 of {archive}: the entry is encrypted"},
      {damaged, "cannot write {partial}/damaged: "},
      {ZipEntry::file(std::string("bin/engine\0.txt", 15), "x"),
       R"(the archive entry "bin/engine\0.txt" would be written outside the install directory)"},
      {bomb, R"(the archive entry "bomb" unpacks to more than the 100 bytes it declares, so it )"
             "was not installed"},
  };
  // Each case gets its own engine id, so one case's leftovers cannot hide or cause another's.
  int n = 0;
  for (const auto& [entry, text] : cases) {
    std::string id = "h" + std::to_string(n++);
    catalogue({{id, {publish(id, test::zip_archive({program, entry}))}}});
    auto failure = error_of(install(id));
    std::string expected = text;
    // Fills in the placeholders with this case's real archive and staging paths, as written by
    // path_text.
    auto put = [&](const std::string& key, const fs::path& path) {
      if (auto at = expected.find(key); at != std::string::npos) {
        expected.replace(at, key.size(), path_text(path));
      }
    };
    put("{archive}", archive(id));
    put("{partial}", engines_dir() / id / "1.0.0.partial");
    // Compares only the prefix, because some messages, such as "cannot write ...: ", go on with
    // the system's error text.
    EXPECT_EQ(failure.substr(0, expected.size()), expected) << entry.name;
    EXPECT_FALSE(fs::exists(archive(id))) << entry.name;
    EXPECT_FALSE(fs::exists(engines_dir() / id)) << entry.name;
    // Checks that no escaping entry created evil beside the engines folder.
    EXPECT_FALSE(fs::exists(engines_dir() / "evil"));
  }
  EXPECT_TRUE(index().empty());
}

TEST_F(InstallTest, NamesAndModesAreTamedWhileUnpacking) {
  // 06777 asks for setuid, setgid and full permissions. The check below expects only 0777, less
  // the file creation mask.
  auto setuid = ZipEntry::file("bin/engine", test_engine_bytes(), 06777);
  auto dos_readonly = ZipEntry::file("dos/ro.txt", "ro");
  dos_readonly.made_on = ZipEntry::MadeOn::MsDos;
  // A read-only attribute on an entry made on MS-DOS turns into 0444, less the mask.
  dos_readonly.attributes = 0x01;
  auto unix_zero = ZipEntry::file("data/zero", "z");
  // Attributes of zero give no mode at all. The install must still succeed.
  unix_zero.attributes = 0;
  catalogue({{"tame",
              {publish("tame", test::zip_archive({setuid, dos_readonly, unix_zero,
                                                  ZipEntry::file("/abs/x", "abs"),
                                                  ZipEntry::file("./dot/y", "dot"),
                                                  ZipEntry::symlink("link", "/etc/passwd"),
                                                  ZipEntry::folder("empty/")}))}}});
  auto installed = install("tame");
  ASSERT_TRUE(installed.ok()) << installed.error();
  auto folder = engines_dir() / "tame" / "1.0.0";
  mode_t mask = file_creation_mask();
  EXPECT_EQ(mode_of(folder / "bin" / "engine"), 0777 & ~mask) << "no setuid or setgid bit";
  EXPECT_EQ(mode_of(folder / "dos" / "ro.txt"), 0444 & ~mask);
  // A leading "/" or "./" is dropped, so these entries land inside the version folder.
  EXPECT_EQ(test::read_file(folder / "abs" / "x"), "abs");
  EXPECT_EQ(test::read_file(folder / "dot" / "y"), "dot");
  EXPECT_FALSE(fs::is_symlink(folder / "link"));
  EXPECT_EQ(test::read_file(folder / "link"), "/etc/passwd");
  EXPECT_TRUE(fs::is_directory(folder / "empty"));
}

TEST_F(InstallTest, ACommandWithoutModeBitsIsStillRunnable) {
  auto bare = ZipEntry::file("bin/engine", test_engine_bytes());
  bare.attributes = 0100000u << 16;  // a regular file with no permission bits at all
  catalogue({{"bare", {publish("bare", test::zip_archive({bare}))}}});
  auto installed = install("bare");
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ((*installed)["usable"], true);
  // The install gives the command an owner-execute bit even though the archive gave it no
  // permissions, and the engine then starts.
  EXPECT_NE(mode_of(engines_dir() / "bare" / "1.0.0" / "bin" / "engine") & S_IXUSR, 0u);
  EXPECT_TRUE(call("engine_request", {{"engineId", "bare"}, {"method", "describe"}}).ok());
}

TEST_F(InstallTest, AnArchiveWithoutTheCommandIsRefused) {
  catalogue({{"empty", {publish("empty", test::zip_archive({ZipEntry::file("README", "r")}))}}});
  // The message names the release's command path and the release it came from.
  EXPECT_EQ(error_of(install("empty")),
            "empty 1.0.0 does not contain bin/engine — the release and its archive disagree");
  EXPECT_FALSE(fs::exists(archive("empty")));
  EXPECT_FALSE(fs::exists(engines_dir() / "empty"));
}

TEST(UnpackArchive, WhatTheEntriesDeclareIsCheckedBeforeAnythingIsWritten) {
  test::TempDir dir;
  auto huge = [](std::string name) {
    auto entry = ZipEntry::file(std::move(name), "tiny");
    // 0xC000'0000 is 3 GiB. Neither entry alone passes the 4 GiB named in the message, but the two
    // together declare 6 GiB, so the declared sizes are summed.
    entry.declared_size = 0xC000'0000u;  // 3 GiB
    return entry;
  };
  test::write_file(dir / "bomb.zip",
                   test::zip_archive({ZipEntry::file("bin/engine", "#!/bin/sh\n", 0755),
                                      huge("one"), huge("two")}));
  fs::create_directories(dir / "out");
  int entries_done = 0;
  auto unpacked = unpack_archive(dir / "bomb.zip", dir / "out",
                                 [&](std::uint64_t, std::uint64_t) { ++entries_done; });
  EXPECT_EQ(unpacked.ok() ? "success" : unpacked.error(),
            path_text(dir / "bomb.zip") + " unpacks to more than 4 GiB, so it was not installed");
  // The callback never ran and the output folder stays empty, so the declared total is checked
  // before any entry is unpacked.
  EXPECT_EQ(entries_done, 0);
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// Run by AnArchiveLargerThanTheFreeSpaceWritesNothing in a process of its own: unpacks
// KR_UNPACK_ARCHIVE onto a tiny file system of its own mount namespace at KR_UNPACK_FOLDER
// and writes the outcome to KR_UNPACK_RESULT.
TEST(UnpackArchiveChild, UnpacksOntoASmallDisk) {
  const char* folder = std::getenv("KR_UNPACK_FOLDER");
  // Skips in an ordinary run. It only does work when the parent test has set KR_UNPACK_FOLDER.
  if (!folder) GTEST_SKIP() << "only as the child of the free-space test";
  std::ofstream result(std::getenv("KR_UNPACK_RESULT"));
  // Where no mount namespace can be made, the child writes a skip line instead, and the parent
  // skips too.
  if (!test::mount_small_disk(folder)) {
    result << "skip: no mount namespace here";
    return;
  }
  auto unpacked =
      unpack_archive(std::getenv("KR_UNPACK_ARCHIVE"), folder, [](std::uint64_t, std::uint64_t) {});
  // The first line is the outcome or the error text. The second line says whether anything reached
  // the small disk.
  result << (unpacked.ok() ? std::string("unpacked") : unpacked.error()) << "\n"
         << (fs::is_empty(folder) ? "empty" : "written");
}

TEST(UnpackArchive, AnArchiveLargerThanTheFreeSpaceWritesNothing) {
  test::TempDir dir;
  test::write_file(dir / "big.zip",
                   test::zip_archive({ZipEntry::file("bin/engine", "#!/bin/sh\n", 0755),
                                      ZipEntry::file("weights", std::string(1 << 20, 'w'))}));
  fs::create_directories(dir / "out");
  test::ScopedEnv archive("KR_UNPACK_ARCHIVE", (dir / "big.zip").string());
  test::ScopedEnv folder("KR_UNPACK_FOLDER", (dir / "out").string());
  test::ScopedEnv result("KR_UNPACK_RESULT", (dir / "result").string());
  // Runs as a separate process so that the mount namespace and the small disk never affect this
  // test process.
  pid_t child =
      test::start_test_child("engine_install_tests", "UnpackArchiveChild.UnpacksOntoASmallDisk");
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  auto outcome = test::read_file(dir / "result");
  if (outcome.starts_with("skip: ")) GTEST_SKIP() << outcome;
  // 1048586 is the 1 MiB of weights (1048576) plus the 10 bytes of "#!/bin/sh\n".
  auto expected = path_text(dir / "big.zip") + " unpacks to 1048586 bytes, but only ";
  EXPECT_EQ(outcome.substr(0, expected.size()), expected) << outcome;
  // A trailing "empty" proves that the free-space check ran before any byte was written.
  EXPECT_NE(outcome.find(" bytes are free in " + path_text(dir / "out") +
                         ", so it was not installed\nempty"),
            std::string::npos)
      << outcome;
}

TEST_F(InstallTest, AStartCleansWhatRefusedAndInterruptedInstallsLeft) {
  // The EngineWorld helper places a complete installed version directly, with no download
  // involved.
  EngineWorld::install("kept", "1.0.0");
  // What interrupted installs leave behind: a half archive, a staging folder for a new version of
  // a kept engine, an engine with only a staging folder, and an empty engine folder.
  test::write_file(engines_dir() / ".downloads" / "kept-2.0.0.zip", "half an archive");
  test::write_file(engines_dir() / "kept" / "2.0.0.partial" / "bin" / "engine", "half");
  test::write_file(engines_dir() / "gone" / "1.0.0.partial" / "README", "half");
  fs::create_directories(engines_dir() / "empty");
  // Tidying removes all of these and keeps the complete 1.0.0 and its index entry.
  tidy_engines_folder();
  EXPECT_TRUE(fs::is_empty(engines_dir() / ".downloads"));
  EXPECT_FALSE(fs::exists(engines_dir() / "kept" / "2.0.0.partial"));
  EXPECT_FALSE(fs::exists(engines_dir() / "gone"));
  EXPECT_FALSE(fs::exists(engines_dir() / "empty"));
  EXPECT_TRUE(fs::exists(engines_dir() / "kept" / "1.0.0" / "engine.json"));
  EXPECT_EQ(index().size(), 1u);
}

TEST(EntryTarget, DropsDrivesRootsAndDotsAndRefusesNul) {
  EXPECT_FALSE(entry_target(std::string("a\0b", 3)).has_value());
  // A drive prefix and "." parts are dropped, and a backslash is treated as a separator.
  EXPECT_EQ(entry_target("C:/x/./y\\z")->string(), "x/y/z");
  // ".." cancels the part before it, so a/../b becomes b.
  EXPECT_EQ(entry_target("a/../b")->string(), "b");
}

TEST_F(InstallTest, TwoInstallsAtOnceBothStayListed) {
  auto bytes = engine_zip();
  catalogue({{"p", {publish("p", bytes)}}, {"q", {publish("q", bytes)}}});
  // fail("") only gives the results a value. Each thread overwrites its own result.
  CommandResult first = fail(""), second = fail("");
  // Both installs finish while the other may be running, and the index must still hold both
  // engines at the end.
  std::thread one([&] { first = install("p"); });
  std::thread two([&] { second = install("q"); });
  one.join();
  two.join();
  EXPECT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(index().size(), 2u);
}

TEST_F(InstallTest, RemovesAnEngineThatIsRunning) {
  catalogue({{"r", {publish("r", engine_zip())}}});
  ASSERT_TRUE(install("r").ok());
  // Starts the engine, so the removal below happens while it is running.
  ASSERT_TRUE(call("engine_request", {{"engineId", "r"}, {"method", "describe"}}).ok());
  EXPECT_TRUE(call("remove_engine", {{"id", "r"}, {"version", "1.0.0"}}).ok());
  EXPECT_FALSE(fs::exists(engines_dir() / "r"));
  EXPECT_TRUE(index().empty());
  // After removal, requests to the engine fail, and a second removal reports that nothing is
  // installed.
  EXPECT_FALSE(call("engine_request", {{"engineId", "r"}, {"method", "describe"}}).ok());
  EXPECT_EQ(error_of(call("remove_engine", {{"id", "r"}, {"version", "1.0.0"}})),
            "r 1.0.0 is not installed");
}

TEST_F(InstallTest, RemovingAVersionDeletedByHandSucceedsAndKeepsAnOccupiedEngineFolder) {
  EngineWorld::install("x", "1.0.0");
  // The version folder is deleted behind the program's back. Its index entry remains.
  fs::remove_all(engines_dir() / "x" / "1.0.0");
  // A staging folder for another version keeps the engine folder from being empty.
  fs::create_directories(engines_dir() / "x" / "2.0.0.partial");
  // Removal still succeeds and logs a warning. It keeps the engine folder because something is
  // still inside it.
  EXPECT_TRUE(call("remove_engine", {{"id", "x"}, {"version", "1.0.0"}}).ok());
  EXPECT_TRUE(test::wait_for_line(
      logs, test::warn_line(path_text(engines_dir() / "x" / "1.0.0") + " was already gone")));
  EXPECT_TRUE(fs::exists(engines_dir() / "x" / "2.0.0.partial"));
  EXPECT_TRUE(
      test::wait_for_line(logs, path_text(engines_dir() / "x") + " still has versions in it: "));
}

// A damaged index blocks nothing: its engines are listed to be repaired, and the next install
// or removal sets the file aside and writes a sound index that still holds every engine found.
TEST_F(InstallTest, ADamagedIndexIsSetAsideByTheNextChangeAndNoEngineIsLost) {
  EngineWorld::install("old", "1.0.0");
  EngineWorld::install("other", "2.0.0");
  const fs::path file = engines_dir() / "installed.json";
  // Truncated JSON makes the index unreadable.
  test::write_file(file, "{\"engines\": [");
  // Engines are still found from their folders, but each is marked unusable, with the index's
  // problem as the reason.
  auto listed = read_installed_engines_in(engines_dir());
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  for (const auto& engine : *listed) {
    EXPECT_FALSE(engine.usable) << engine.id;
    EXPECT_EQ(engine.problem.rfind(file.string() + " is invalid: ", 0), 0u) << engine.problem;
  }
  // The display name comes from the engine's own manifest, not from the index.
  EXPECT_EQ((*listed)[0].name, "Engine old");

  catalogue({{"old", {publish("old", engine_zip())}}});
  auto repaired = install("old");
  ASSERT_TRUE(repaired.ok()) << repaired.error();
  EXPECT_EQ((*repaired)["usable"], true);
  // The damaged file is renamed with .invalid added, and its content is kept unchanged.
  EXPECT_EQ(test::read_file(engines_dir() / "installed.json.invalid"), "{\"engines\": [");
  // The rebuilt index holds both engines: the one found on disk, then the one just installed.
  EXPECT_EQ(index(), (std::vector<InstalledEngineRef>{{"other", "2.0.0"}, {"old", "1.0.0"}}));
  auto relisted = read_installed_engines_in(engines_dir());
  ASSERT_TRUE(relisted.ok()) << relisted.error();
  for (const auto& engine : *relisted) {
    EXPECT_TRUE(engine.usable) << engine.id << ": " << engine.problem;
  }

  // Valid JSON in the wrong shape also counts as damaged.
  test::write_file(file, "[[[\"other\"]]]");
  ASSERT_TRUE(call("remove_engine", {{"id", "other"}, {"version", "2.0.0"}}).ok());
  // Because .invalid is already taken, the next damaged file goes to .invalid.1.
  EXPECT_EQ(test::read_file(engines_dir() / "installed.json.invalid.1"), "[[[\"other\"]]]");
  EXPECT_TRUE(test::has_line(
      logs, test::warn_line("kept the unreadable " + file.string() + " as " + file.string() +
                            ".invalid.1 (" + file.string() + " is invalid: ")));
  EXPECT_EQ(index(), (std::vector<InstalledEngineRef>{{"old", "1.0.0"}}));
  EXPECT_FALSE(fs::exists(engines_dir() / "other"));

  // A removal that finds nothing to remove writes nothing and keeps the damaged file.
  test::write_file(file, "{");
  // With nothing to remove, no index is written, so the damaged file stays as it is.
  EXPECT_EQ(error_of(call("remove_engine", {{"id", "gone"}, {"version", "1.0.0"}})),
            "gone 1.0.0 is not installed");
  EXPECT_EQ(test::read_file(file), "{");
}

// Run by AProgramKilledDuringAnInstallLeavesTheOldVersionUsable in a process of its own,
// which that test kills part-way through the download.
TEST(InstallInterrupted, ChildInstallsVersionTwo) {
  // Skips in an ordinary run. It only does work when started by the next test.
  if (!std::getenv("KR_INSTALL_CHILD")) GTEST_SKIP() << "only as the killed child of the next test";
  // The child builds its own App and calls install_engine directly. The result is ignored because
  // the process is killed before it returns.
  App app(BuildInfo{"0.1.0", "child"}, nullptr);
  (void)install_engine(app, "k", "2.0.0");
}

TEST_F(InstallTest, AProgramKilledDuringAnInstallLeavesTheOldVersionUsable) {
  auto bytes = engine_zip();
  auto second = publish("k2", bytes, {{"version", "2.0.0"}});
  catalogue({{"k", {publish("k1", bytes), second}}});
  ASSERT_TRUE(install("k").ok());
  // Half the new archive, then silence: the child is killed while it waits for the rest.
  {
    std::lock_guard lock(mutex_);
    // With /k2.zip erased, serve falls back to stalled_: the full Content-Length and half the
    // body, and then nothing more.
    replies_.erase("/k2.zip");
    stalled_ = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n\r\n" +
               bytes.substr(0, bytes.size() / 2);
  }
  test::ScopedEnv child("KR_INSTALL_CHILD", "1");
  pid_t pid =
      test::start_test_child("engine_install_tests", "InstallInterrupted.ChildInstallsVersionTwo");
  ASSERT_GT(pid, 0);
  auto partial = archive("k", "2.0.0");
  // Polls for up to 300 × 50 ms = 15 s until the child's archive exists and has some bytes in it.
  for (int i = 0; i < 300 && !(fs::exists(partial) && fs::file_size(partial) > 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(fs::exists(partial)) << "the child never began its download";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // The index still names 1.0.0, and that version still answers requests.
  auto refs = index();
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0].version, "1.0.0");
  EXPECT_TRUE(call("engine_request", {{"engineId", "k"}, {"method", "describe"}}).ok());
  // Tidying is what removes the half-written archive.
  tidy_engines_folder();  // as the next start does
  EXPECT_FALSE(fs::exists(partial));
}

// The engines folder's relocation, through the commands.
class RelocateTest : public InstallTest {
 protected:
  // Sends the target as a plain string, exactly as a client would.
  CommandResult move_to(const fs::path& target) {
    return call("set_engines_directory", {{"path", target.string()}});
  }
};

TEST_F(RelocateTest, RefusesTargetsThatWouldLoseOrMixEngines) {
  EngineWorld::install("m", "1.0.0");
  // A hidden file is enough to make a folder not empty.
  fs::create_directories(root_.path() / "full");
  test::write_file(root_.path() / "full" / ".hidden", "");
  test::write_file(root_.path() / "file", "");
  // Each target is refused: a blank path, a relative path, a folder inside the current one, a
  // file, and a non-empty folder.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"   ", "no folder was chosen"},
      {"engines2", "engines2 is not a full path"},
      {(engines_dir() / "inner").string(),
       path_text(engines_dir() / "inner") +
           " is inside the current engines folder, so it cannot be its new home"},
      {(root_.path() / "file").string(), path_text(root_.path() / "file") + " is not a folder"},
      {(root_.path() / "full").string(),
       path_text(root_.path() / "full") +
           " is not empty. Choose an empty folder — Korvane keeps its engines in it and moves "
           "the whole folder if you change this again."},
  };
  for (const auto& [path, text] : cases) {
    EXPECT_EQ(error_of(call("set_engines_directory", {{"path", path}})), text) << path;
  }
  // After all the refusals, the installed engine is still listed.
  EXPECT_EQ(index().size(), 1u);
}

TEST_F(RelocateTest, MovesAcrossFileSystemsByCopyingAndBack) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
  catalogue({{"mv", {publish("mv", engine_zip())}}});
  ASSERT_TRUE(install("mv").ok());
  auto old_dir = engines_dir();
  // The temporary folder only supplies a unique name. The actual target is made under /dev/shm,
  // which is usually a separate memory file system, so the move must copy.
  test::TempDir shm_parent;  // on the disk: the folder on /dev/shm is made beside it
  fs::path target = fs::path("/dev/shm") / ("kr-engines-" + shm_parent.path().filename().string());
  auto moved = move_to(target / "engines");
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ((*moved)["path"], path_text(target / "engines"));
  EXPECT_EQ((*moved)["isDefault"], false);
  // The log line shows that the move went through the copying path.
  EXPECT_TRUE(test::wait_for_line(logs, "in one step ("));
  EXPECT_FALSE(fs::exists(old_dir));
  auto program = target / "engines" / "mv" / "1.0.0" / "bin" / "engine";
  // The program's mode survives the copy, less the file creation mask.
  EXPECT_EQ(mode_of(program), 0755 & ~file_creation_mask());
  EXPECT_TRUE(call("engine_request", {{"engineId", "mv"}, {"method", "describe"}}).ok());

  // Moving back to the default folder leaves nothing in the /dev/shm target.
  auto back = call("use_default_engines_directory");
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ((*back)["isDefault"], true);
  EXPECT_TRUE(fs::exists(old_dir / "mv" / "1.0.0" / "bin" / "engine"));
  EXPECT_FALSE(fs::exists(target / "engines"));
  fs::remove_all(target);
}

TEST_F(RelocateTest, PutsTheEnginesBackWhenThePreferenceCannotBeWritten) {
  EngineWorld::install("k", "1.0.0");
  // A folder where the preferences file belongs: reading finds no file, writing cannot
  // replace a folder that holds something.
  test::write_file(root_.path() / "app" / "settings.json" / "occupied", "");
  auto target = root_.path() / "elsewhere";
  auto failure = error_of(move_to(target));
  // The error reports the settings path, and the engines are moved back to where they were.
  EXPECT_EQ(failure.rfind("cannot write " + path_text(root_.path() / "app" / "settings.json"), 0),
            0u)
      << failure;
  EXPECT_TRUE(fs::exists(engines_dir() / "k" / "1.0.0" / "engine.json"));
  EXPECT_FALSE(fs::exists(target / "k"));
  EXPECT_EQ(index().size(), 1u);
}

TEST_F(RelocateTest, ChoosingTheCurrentFolderOnlyStoresIt) {
  EngineWorld::install("c", "1.0.0");
  auto same = call("set_engines_directory", {{"path", engines_dir().string() + "/"}});
  ASSERT_TRUE(same.ok()) << same.error();
  // The path is stored as given, trailing slash included. It is still the default folder, and
  // nothing is moved.
  EXPECT_EQ((*same)["path"], engines_dir().string() + "/");
  EXPECT_EQ((*same)["isDefault"], true);
  EXPECT_EQ(index().size(), 1u);
}

TEST(RemoveDirAllRetrying, AFolderAlreadyGoneCountsAsDeleted) {
  test::LogCapture logs;
  test::TempDir dir;
  // A folder that does not exist counts as removed, with a warning in the log.
  EXPECT_TRUE(remove_dir_all_retrying(dir / "never").ok());
  EXPECT_TRUE(
      test::has_line(logs, test::warn_line(path_text(dir / "never") + " was already gone")));
  test::write_file(dir / "full" / "a" / "b", "x");
  // A nested tree is removed completely.
  EXPECT_TRUE(remove_dir_all_retrying(dir / "full").ok());
  EXPECT_FALSE(fs::exists(dir / "full"));
}

}  // namespace
}  // namespace kr
