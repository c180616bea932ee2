/*
 * Installs catalogue releases, removes installed versions and moves the engines folder.
 * install_engine finds the release in a freshly fetched catalogue and checks its command path.
 * Then, under engines_folder_lock, it streams the archive into `.downloads` while hashing it,
 * compares the SHA-256 with the catalogue's, and hands over to finish_install. finish_install
 * unpacks into a `<version>.partial` folder, checks the command, writes engine.json, renames the
 * folder into place and records the version in `installed.json`. Removal, relocation and the
 * start-up tidy take the same lock and reload the supervisor, when one is registered, around their
 * folder changes.
 */
#include "engines/engine_install.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "common/files.hpp"
#include "common/http_client.hpp"
#include "common/http_status.hpp"
#include "common/log.hpp"
#include "common/platform.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"
#include "engines/catalogue.hpp"
#include "engines/engine_archive.hpp"
#include "engines/engine_folders.hpp"
#include "engines/engines_move.hpp"
#include "engines/supervisor.hpp"
#include "prefs/settings.hpp"

namespace kr {
namespace fs = std::filesystem;

namespace {

// Download progress is emitted only once at least this many bytes (1 MiB) have arrived since the
// last report, plus once at the start and once at the end.
constexpr std::uint64_t kProgressStep = 1'048'576;

// Does nothing when the app holds no Supervisor state.
void reload_supervisor(App& app) {
  if (auto supervisor = app.state<Supervisor>()) supervisor->reload();
}

// Both values become folder names under the engines folder, so each must pass safe_path_segment;
// the id is checked first, so a bad id is reported even when the version is also bad.
Status check_segments(const std::string& id, const std::string& version) {
  if (!safe_path_segment(id)) {
    return fail("engine id " + quoted_text(id) + " cannot be a directory name");
  }
  if (!safe_path_segment(version)) {
    return fail("engine version " + quoted_text(version) + " cannot be a directory name");
  }
  return {};
}

// Removing a file that is already gone is not an error here; any other failure is only logged, so
// callers never stop on it.
void discard_download(const fs::path& file) {
  std::error_code error;
  fs::remove(file, error);
  if (error)
    log::error(log::kCoreTarget, "cannot delete " + path_text(file) + ": " + error.message());
}

// What an install carries from the catalogue lookup into download and finish_install: the manifest
// to write, the engines folder, the archive path inside `.downloads` and the checked relative
// command.
struct PendingInstall {
  InstalledEngineManifest manifest;
  fs::path engines_dir;
  fs::path archive;
  fs::path command;  // relative to the version folder
};

// Lowercase hex, high nibble first, two digits per byte: a byte 0xA5 gives "a5".
std::string hex(const unsigned char* bytes, unsigned size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// Streams the release into the archive file, hashing as it arrives; answers the digest.
// The server's length (or, without one, the catalogue's) is a ceiling: more bytes than that
// end the download, so that no server can fill the disk.
Result<std::string> download(App& app, const PendingInstall& pending,
                             const CatalogueRelease& release) {
  const auto& id = pending.manifest.id;
  const auto& version = pending.manifest.version;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(),
                                                                 &EVP_MD_CTX_free);
  EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr);
  UniqueFd file;
  std::optional<std::string> file_failure;  // set when the failure is ours, not the network's
  // Starts as the catalogue's size; on_head replaces it with the Content-Length when the server
  // sends one.
  std::uint64_t total = release.size_bytes;
  std::uint64_t received = 0;
  std::uint64_t reported = 0;
  HttpHandlers handlers;
  // A non-success status stops the transfer before any file is created, so nothing has to be
  // discarded in that case; O_TRUNC overwrites an archive left by an earlier try of the same
  // release.
  handlers.on_head = [&](const HttpHead& head) {
    if (!head.success()) return false;
    total = head.content_length.value_or(release.size_bytes);
    file =
        UniqueFd(::open(pending.archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid()) {
      file_failure =
          "cannot create " + path_text(pending.archive) + ": " + system_error_text(errno);
      return false;
    }
    emit_install_progress(app, id, version, "download", 0, total);
    return true;
  };
  // The ceiling is checked before hashing or writing, so an oversized chunk leaves no trace of
  // itself: with total 1000 and 900 received, a 200-byte chunk gives 1100 > 1000 and stops the
  // download.
  handlers.on_chunk = [&](std::string_view chunk) -> Status {
    if (received + chunk.size() > total) {
      file_failure = "the download of " + id + " " + version + " is larger than the " +
                     std::to_string(total) + " bytes announced, so it was stopped";
      return fail(*file_failure);
    }
    EVP_DigestUpdate(digest.get(), chunk.data(), chunk.size());
    if (!write_all(file.get(), chunk)) {
      file_failure = "cannot write the downloaded archive: " + system_error_text(errno);
      return fail(*file_failure);
    }
    received += chunk.size();
    // With 1 MiB steps, receiving 1.5 MiB then 0.6 MiB reports at 1.5 MiB and again at 2.1 MiB.
    if (received - reported >= kProgressStep) {
      reported = received;
      emit_install_progress(app, id, version, "download", received, total);
    }
    return {};
  };
  HttpRequest request{.url = release.url, .secure_only = true};
  auto transfer = shared_http_client().stream(request, handlers);
  if (!transfer.head) return fail("cannot reach " + release.url + ": " + *transfer.failure);
  // A failure recorded while no file is open can only come from the open in on_head, so there is
  // no archive to delete.
  if (file_failure && !file.valid()) return fail(*file_failure);
  if (!transfer.head->success()) {
    return fail(release.url + " answered HTTP " + http_status_text(transfer.head->status));
  }
  // The descriptor is closed before the partial archive is deleted; our own reason (oversize,
  // write error) is preferred over the network's message.
  if (transfer.failure) {
    file.reset();
    discard_download(pending.archive);
    if (file_failure) return fail(*file_failure);
    return fail("the download failed after " + std::to_string(received) +
                " bytes: " + *transfer.failure);
  }
  // The last step-wise report can lag by almost 1 MiB, so the full count is sent once more.
  emit_install_progress(app, id, version, "download", received, total);
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_DigestFinal_ex(digest.get(), bytes, &size);
  // A close that fails counts as a failed write, and the incomplete archive is deleted.
  if (!file.close()) {
    discard_download(pending.archive);
    return fail("cannot write the downloaded archive: " + system_error_text(errno));
  }
  return hex(bytes, size);
}

// Builds the version out of sight in `<version>.partial` and only renames it into place once it is
// complete, so the version folder never holds a half-unpacked tree.
Result<InstalledEngine> finish_install(App& app, const PendingInstall& pending) {
  const auto& id = pending.manifest.id;
  const auto& version = pending.manifest.version;
  fs::path engine_dir = pending.engines_dir / id;
  fs::path partial = engine_dir / (version + ".partial");
  fs::path version_dir = engine_dir / version;
  auto unpack = [&]() -> Status {
    std::error_code error;
    // A stale `.partial` from an interrupted earlier try is deleted first, so the unpack starts
    // from an empty folder.
    if (fs::exists(fs::symlink_status(partial, error))) {
      if (auto removed = remove_dir_all_retrying(partial); !removed) return removed;
    }
    fs::create_directories(partial, error);
    if (error) return fail("cannot create " + path_text(partial) + ": " + error.message());
    auto unpacked =
        unpack_archive(pending.archive, partial, [&](std::uint64_t done, std::uint64_t total) {
          emit_install_progress(app, id, version, "extract", done, total);
        });
    if (!unpacked) return unpacked;
    fs::path command = partial / pending.command;
    // The command must be a regular file, and a symbolic link is refused even when it points to
    // one.
    if (!regular_file_exists(command) || fs::is_symlink(command, error)) {
      return fail(id + " " + version + " does not contain " + pending.command.string() +
                  " — the release and its archive disagree");
    }
    // A command whose entry recorded no permission bits would be listed as usable and yet
    // could not start: the catalogue says it is the program, so its owner may run it.
    auto perms = fs::status(command, error).permissions();
    if (!error && (perms & fs::perms::owner_exec) == fs::perms::none) {
      fs::permissions(command, fs::perms::owner_exec, fs::perm_options::add, error);
      if (error) {
        return fail("cannot set the mode of " + path_text(command) + ": " + error.message());
      }
    }
    return write_engine_manifest(partial / "engine.json", pending.manifest);
  };
  // On any failure inside unpack, the partial folder, the archive and the id's other unpacking
  // leftovers are all deleted before the error is returned.
  if (auto unpacked = unpack(); !unpacked) {
    std::error_code error;
    fs::remove_all(partial, error);
    if (error) {
      log::error(log::kCoreTarget,
                 "cannot clean up " + path_text(partial) + ": " + error.message());
    }
    // A refused archive is never tried again as it is: nothing of it stays.
    discard_download(pending.archive);
    remove_install_leftovers(pending.engines_dir, id);
    return std::move(unpacked).take_error();
  }
  std::error_code error;
  // An existing folder of the same version is replaced. If deleting it fails, the finished
  // `.partial` stays behind for the start-up tidy to delete.
  if (fs::exists(fs::symlink_status(version_dir, error))) {
    reload_supervisor(app);
    if (auto removed = remove_dir_all_retrying(version_dir); !removed) {
      return std::move(removed).take_error();
    }
  }
  fs::rename(partial, version_dir, error);
  if (error) {
    return fail("cannot move " + path_text(partial) + " into place at " + path_text(version_dir) +
                ": " + error.message());
  }
  // Every index entry for this id, whatever its version, is dropped before the new one is added,
  // so the index lists one version per id.
  auto change = read_index_to_change(pending.engines_dir);
  std::erase_if(change.index.engines, [&](const InstalledEngineRef& ref) { return ref.id == id; });
  change.index.engines.push_back({id, version});
  if (auto written = write_changed_index(pending.engines_dir, change); !written) {
    return std::move(written).take_error();
  }
  // The archive is kept until the index is written; if an earlier step fails, it stays in
  // `.downloads`, where remove_leftovers deletes it at start-up.
  discard_download(pending.archive);
  reload_supervisor(app);
  // Other versions are deleted only after the index points at the new one and the supervisor has
  // been reloaded.
  remove_other_versions(engine_dir, version);
  // The answer is read back from the index on disk instead of being built from pending, so the
  // caller gets exactly what a later listing would give.
  auto engines = read_installed_engines_in(pending.engines_dir);
  if (!engines) return std::move(engines).take_error();
  for (const auto& engine : *engines) {
    if (engine.id == id && engine.version == version) return engine;
  }
  return fail(id + " " + version + " was installed but is not in installed.json");
}

}  // namespace

// `total` is sent as JSON null when unknown, as in the "verify" phase; an exception from emit is
// caught and logged, so progress never interrupts an install.
void emit_install_progress(App& app, const std::string& id, const std::string& version,
                           const std::string& phase, std::uint64_t done,
                           std::optional<std::uint64_t> total) {
  try {
    app.emit("engine:install-progress",
             nlohmann::ordered_json{
                 {"engineId", id},
                 {"version", version},
                 {"phase", phase},
                 {"done", done},
                 {"total", total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json()}});
  } catch (const std::exception& e) {
    log::error(log::kCoreTarget,
               "cannot emit install progress for " + id + " " + version + ": " + e.what());
  }
}

// Splits on '/' and keeps the non-empty segments; empty segments (doubled or trailing slashes) and
// "." after the first segment are skipped. A leading '/' fails as RootDir, a leading "." as CurDir
// and ".." anywhere as ParentDir. So "bin//./engine/" gives "bin/engine", "./engine" and "a/../b"
// fail, and "" or "///"... only "" gives "names no file", since a leading slash is refused first.
Result<fs::path> relative_within(const std::string& command) {
  fs::path relative;
  std::size_t start = 0;
  bool first = true;
  // `<=` makes the loop also visit the empty segment after a trailing slash, and an empty command
  // once.
  while (start <= command.size()) {
    std::size_t end = command.find('/', start);
    if (end == std::string::npos) end = command.size();
    std::string part = command.substr(start, end - start);
    const char* kind = nullptr;
    if (first && end == 0 && command.size() > 0)
      kind = "RootDir";
    else if (part == "." && first)
      kind = "CurDir";
    else if (part == "..")
      kind = "ParentDir";
    if (kind) {
      return fail(quoted_text(command) + " is not a path inside the install directory (" + kind +
                  ")");
    }
    if (!part.empty() && part != ".") relative /= part;
    // `first` stays true across leading empty segments, but a leading '/' has already been refused
    // by then.
    if (!part.empty()) first = false;
    start = end + 1;
  }
  if (relative.empty()) return fail(quoted_text(command) + " names no file");
  return relative;
}

Result<InstalledEngine> install_engine(App& app, const std::string& id,
                                       const std::string& version) {
  if (auto checked = check_segments(id, version); !checked) return std::move(checked).take_error();
  auto url = catalogue_url();
  auto catalogue = fetch_catalogue_document(url);
  if (!catalogue) return std::move(catalogue).take_error();
  const CatalogueEngine* engine = nullptr;
  // The first engine with the id and, below, the first release matching both version and this
  // platform's key are taken.
  for (const auto& candidate : catalogue->engines) {
    if (candidate.id == id) {
      engine = &candidate;
      break;
    }
  }
  if (!engine) return fail("the catalogue at " + url + " has no engine " + quoted_text(id));
  const CatalogueRelease* release = nullptr;
  for (const auto& candidate : engine->releases) {
    if (candidate.version == version && candidate.platform == kPlatformKey) {
      release = &candidate;
      break;
    }
  }
  if (!release) {
    return fail("the catalogue has no " + id + " " + version + " for " + kPlatformKey);
  }
  // The command is checked before the lock is taken, so a bad release fails without touching the
  // engines folder.
  auto command = relative_within(release->command);
  if (!command) return std::move(command).take_error();
  // Everything below changes the engines folder, so it holds the folder's lock throughout.
  std::lock_guard lock(engines_folder_lock());
  auto engines_dir = installed_engines_dir();
  if (!engines_dir) return std::move(engines_dir).take_error();
  fs::path downloads = *engines_dir / ".downloads";
  std::error_code error;
  fs::create_directories(downloads, error);
  if (error) return fail("cannot create " + path_text(downloads) + ": " + error.message());
  // The archive is named `<id>-<version>.zip`, so a retry of the same release reuses and truncates
  // the same file.
  PendingInstall pending{
      {id, engine->name, version, release->command, release->args, release->instances},
      *engines_dir,
      downloads / (id + "-" + version + ".zip"),
      *command};
  auto digest = download(app, pending, *release);
  if (!digest) return std::move(digest).take_error();
  emit_install_progress(app, id, version, "verify", 0, std::nullopt);
  // The published digest is trimmed and compared ignoring case with the lowercase hex; on a
  // mismatch the archive is deleted and nothing is unpacked.
  auto expected = trimmed(release->sha256);
  if (!equals_ignoring_ascii_case(expected, *digest)) {
    discard_download(pending.archive);
    return fail(id + " " + version +
                " does not match the checksum the catalogue published, so nothing was "
                "installed.\nexpected sha256 " +
                expected + "\nactual   sha256 " + *digest);
  }
  return finish_install(app, pending);
}

// The index is written before the folder is deleted, so a folder that cannot be deleted leaves a
// version that is no longer listed, and the message tells the user to delete it by hand.
Status remove_engine(App& app, const std::string& id, const std::string& version) {
  if (auto checked = check_segments(id, version); !checked) return checked;
  std::lock_guard lock(engines_folder_lock());
  auto engines_dir = installed_engines_dir();
  if (!engines_dir) return std::move(engines_dir).take_error();
  auto change = read_index_to_change(*engines_dir);
  auto dropped = std::erase_if(change.index.engines, [&](const InstalledEngineRef& ref) {
    return ref.id == id && ref.version == version;
  });
  if (dropped == 0) return fail(id + " " + version + " is not installed");
  if (auto written = write_changed_index(*engines_dir, change); !written) return written;
  reload_supervisor(app);
  fs::path engine_dir = *engines_dir / id;
  if (auto removed = remove_dir_all_retrying(engine_dir / version); !removed) {
    return fail(removed.error() + ". " + id + " " + version +
                " is no longer listed; delete the folder by hand.");
  }
  std::error_code error;
  // fs::remove deletes a folder only when it is empty, so the engine folder goes only with its
  // last version; otherwise a warning is logged and removal still succeeds.
  fs::remove(engine_dir, error);
  if (error) {
    log::warn(log::kCoreTarget,
              path_text(engine_dir) + " still has versions in it: " + error.message());
  }
  return {};
}

namespace {

// Whether the folder holds nothing but a copy that an earlier move of ours left behind.
bool holds_only_our_staging(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  // An unreadable or empty folder is not treated as ours.
  if (error || entries == fs::directory_iterator()) return false;
  bool ours = entries->path().filename() == kMoveStagingName;
  entries.increment(error);
  // True only for exactly one entry, and only when that entry is named kMoveStagingName.
  return ours && !error && entries == fs::directory_iterator();
}

}  // namespace

Result<EnginesLocation> relocate_engines(App& app, const fs::path& target,
                                         const std::optional<std::string>& preference) {
  if (!target.is_absolute()) return fail(path_text(target) + " is not a full path");
  std::lock_guard lock(engines_folder_lock());
  auto current = installed_engines_dir();
  if (!current) return std::move(current).take_error();
  // The same folder, given again, only updates the stored preference; nothing is moved.
  if (same_path(*current, target)) {
    auto written = update_settings([&](AppSettings& s) { s.engines_dir = preference; });
    if (!written) return std::move(written).take_error();
    return engines_location();
  }
  if (is_within(target, *current)) {
    return fail(path_text(target) +
                " is inside the current engines folder, so it cannot be its new home");
  }
  std::error_code error;
  auto status = fs::status(target, error);
  // When status fails, as for a target that does not exist yet, the folder checks are skipped and
  // the move goes ahead.
  if (!error) {
    if (!fs::is_directory(status)) return fail(path_text(target) + " is not a folder");
    // A partial copy of an earlier move that could not be cleaned up is ours to take away.
    if (holds_only_our_staging(target)) {
      if (auto removed = remove_dir_all_retrying(target / kMoveStagingName); !removed) {
        return fail(removed.error() +
                    " (a partial copy left by an earlier move of the engines;"
                    " it is safe to delete)");
      }
    }
    // After any staging copy has been removed, the target must be empty, or the move is refused.
    fs::directory_iterator entries(target, error);
    if (error) return fail("cannot list " + path_text(target) + ": " + system_error_text(error));
    if (entries != fs::directory_iterator()) {
      return fail(path_text(target) +
                  " is not empty. Choose an empty folder — Korvane keeps its engines in it and "
                  "moves the whole folder if you change this again.");
    }
  }
  reload_supervisor(app);
  if (auto moved = move_engines_folder(*current, target, preference); !moved) {
    return std::move(moved).take_error();
  }
  reload_supervisor(app);
  return engines_location();
}

// The interrupted move is settled first, so leftovers are looked for in whichever folder
// installed_engines_dir names afterwards; if that lookup fails, nothing is deleted.
void tidy_engines_folder() {
  std::lock_guard lock(engines_folder_lock());
  settle_interrupted_move();
  if (auto engines_dir = installed_engines_dir()) remove_leftovers(*engines_dir);
}

}  // namespace kr
