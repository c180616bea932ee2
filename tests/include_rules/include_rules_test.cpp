// The core's folders include one another only as the "may include" table of src/README.md
// says. The table is read from the file itself, so the words a reader goes by and the check
// cannot drift apart: a folder without a row, a wording the check does not know, or an include
// the row does not allow each fail here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// What the files of one folder may include besides their own folder.
struct Allowed {
  bool everything = false;
  std::set<std::string> folders;
  // Only for the folder's command files (`*_commands.*`).
  std::set<std::string> from_commands;
};

struct Rules {
  std::map<std::string, Allowed> by_folder;
  std::vector<std::string> not_understood;
};

std::string trimmed(const std::string& text) {
  auto begin = text.find_first_not_of(" \t");
  auto end = text.find_last_not_of(" \t");
  return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, by);) parts.push_back(trimmed(part));
  return parts;
}

// The folders a cell names in backticks ("`common/`", "`../engine-protocol/`"), by their names.
std::vector<std::string> folders_named(const std::string& cell) {
  static const std::regex folder("`(?:\\.\\./)?([a-z-]+)/`");
  std::vector<std::string> names;
  for (std::sregex_iterator it(cell.begin(), cell.end(), folder), end; it != end; ++it) {
    names.push_back((*it)[1]);
  }
  return names;
}

// Reads one "may include" cell: "nothing else", "everything", or the folders every file may
// include, then "(`a/` reads `b/` and `c/`)" for what one folder of the row reads besides, and
// "; its commands also `d/`" for what the folder's command files may include as well.
void read_cell(const std::vector<std::string>& row_folders, const std::string& cell, Rules& rules) {
  Allowed allowed;
  std::map<std::string, std::vector<std::string>> besides;
  if (cell == "everything") {
    allowed.everything = true;
  } else if (cell != "nothing else") {
    std::string outside = cell;
    static const std::regex aside("\\(([^)]*)\\)");
    std::smatch match;
    while (std::regex_search(outside, match, aside)) {
      for (const auto& clause : split(match[1], ',')) {
        auto named = folders_named(clause);
        if (named.size() < 2 || clause.find(" reads ") == std::string::npos ||
            std::find(row_folders.begin(), row_folders.end(), named[0]) == row_folders.end()) {
          rules.not_understood.push_back(clause);
          continue;
        }
        besides[named[0]].insert(besides[named[0]].end(), named.begin() + 1, named.end());
      }
      outside = match.prefix().str() + match.suffix().str();
    }
    auto clauses = split(outside, ';');
    for (const auto& name : folders_named(clauses[0])) allowed.folders.insert(name);
    for (std::size_t i = 1; i < clauses.size(); ++i) {
      if (clauses[i].rfind("its commands also ", 0) != 0) {
        rules.not_understood.push_back(clauses[i]);
        continue;
      }
      for (const auto& name : folders_named(clauses[i])) allowed.from_commands.insert(name);
    }
  }
  for (const auto& folder : row_folders) {
    auto& rule = rules.by_folder[folder] = allowed;
    for (const auto& name : besides[folder]) rule.folders.insert(name);
  }
}

// The table under "## Folders": | folder | what it holds | may include |.
Rules read_rules(const std::string& readme) {
  Rules rules;
  auto at = readme.find("\n## Folders\n");
  if (at == std::string::npos) {
    rules.not_understood.push_back("no \"## Folders\" section");
    return rules;
  }
  std::stringstream in(readme.substr(at + 1));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && line.rfind("## ", 0) != 0) {
    if (line.rfind("|", 0) != 0) continue;
    // "| a | b | c |" splits as "", a, b, c.
    auto cells = split(line, '|');
    if (cells.size() != 4 || cells[1] == "folder" || cells[1].rfind("---", 0) == 0) continue;
    read_cell(folders_named(cells[1]), cells[3], rules);
  }
  if (rules.by_folder.empty()) rules.not_understood.push_back("a table without rows");
  return rules;
}

// The core's folders under a source tree: each folder of src/, and the engine protocol's.
std::map<std::string, fs::path> folders_of(const fs::path& root) {
  std::map<std::string, fs::path> folders;
  for (const auto& entry : fs::directory_iterator(root / "src")) {
    if (entry.is_directory()) folders[entry.path().filename().string()] = entry.path();
  }
  if (fs::is_directory(root / "engine-protocol"))
    folders["engine-protocol"] = root / "engine-protocol";
  return folders;
}

bool is_source(const fs::path& file) {
  static const std::set<std::string> kinds{".cpp", ".hpp", ".h", ".cc", ".c"};
  return kinds.contains(file.extension().string());
}

// "{file} includes {header}" for each include of one core folder by another that the rules do
// not allow. An include without a folder is the file's own folder's.
std::vector<std::string> refused_includes(const Rules& rules, const fs::path& root) {
  static const std::regex include("^\\s*#\\s*include\\s*\"(([a-z-]+)/[^\"]+)\"");
  auto folders = folders_of(root);
  std::vector<std::string> refused;
  for (const auto& [folder, path] : folders) {
    auto rule = rules.by_folder.find(folder);
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
      if (!entry.is_regular_file() || !is_source(entry.path())) continue;
      bool commands = entry.path().stem().string().ends_with("_commands");
      std::string text = kr::test::read_file(entry.path());
      std::stringstream in(text);
      for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, include)) continue;
        std::string target = match[2];
        if (target == folder || !folders.contains(target)) continue;
        if (rule != rules.by_folder.end() &&
            (rule->second.everything || rule->second.folders.contains(target) ||
             (commands && rule->second.from_commands.contains(target)))) {
          continue;
        }
        refused.push_back(fs::relative(entry.path(), root).string() + " includes " +
                          match[1].str());
      }
    }
  }
  std::sort(refused.begin(), refused.end());
  return refused;
}

const fs::path kRoot = KR_SOURCE_ROOT;

Rules the_table() {
  return read_rules(kr::test::read_file(kRoot / "src" / "README.md"));
}

TEST(IncludeRules, TheTableIsReadWholeAndHasARowForEveryFolder) {
  auto rules = the_table();
  EXPECT_EQ(rules.not_understood, std::vector<std::string>{});
  std::vector<std::string> without_row;
  for (const auto& [folder, path] : folders_of(kRoot)) {
    if (!rules.by_folder.contains(folder)) without_row.push_back(folder);
  }
  EXPECT_EQ(without_row, std::vector<std::string>{});
  for (const auto& [folder, rule] : rules.by_folder) {
    EXPECT_TRUE(folders_of(kRoot).contains(folder)) << "the table names " << folder;
  }
  // The words under the table, held as the table holds them.
  EXPECT_TRUE(rules.by_folder["common"].folders.empty());
  EXPECT_TRUE(rules.by_folder["app"].everything);
  for (const auto& [folder, rule] : rules.by_folder) {
    if (folder == "app") continue;
    EXPECT_FALSE(rule.folders.contains("app") || rule.from_commands.contains("app")) << folder;
  }
  EXPECT_EQ(rules.by_folder["runtime"].folders, std::set<std::string>{"common"});
}

TEST(IncludeRules, EveryIncludeOfTheCoreIsOneTheTableAllows) {
  EXPECT_EQ(refused_includes(the_table(), kRoot), std::vector<std::string>{});
}

// The same check over a small tree of its own, read with the real table: a wrong-way include
// of each kind is refused, and the includes the table allows pass.
TEST(IncludeRules, AWrongWayIncludeIsRefused) {
  kr::test::TempDir tree;
  struct Planted {
    const char* file;
    const char* header;
    bool allowed;
  };
  const Planted planted[] = {
      {"src/common/text.hpp", "runtime/app.hpp", false},
      {"src/common/files.cpp", "common/text.hpp", true},
      {"src/runtime/app.cpp", "engines/supervisor.hpp", false},
      {"src/runtime/app.hpp", "common/text.hpp", true},
      {"src/engines/supervisor.cpp", "prefs/settings.hpp", true},
      {"src/engines/client.cpp", "engine-protocol/framing.hpp", true},
      {"src/engines/supervisor.hpp", "app/setup.hpp", false},
      {"src/shell/window.cpp", "store/local_store.hpp", false},
      {"src/prefs/settings.cpp", "engines/supervisor.hpp", false},
      {"src/account/flow.cpp", "runtime/app.hpp", false},
      {"src/account/account_commands.cpp", "runtime/app.hpp", true},
      {"src/app/run.cpp", "store/local_store.hpp", true},
      {"engine-protocol/framing.cpp", "runtime/app.hpp", false},
  };
  std::vector<std::string> expected;
  for (const auto& plant : planted) {
    fs::create_directories((tree.path() / plant.file).parent_path());
    kr::test::write_file(
        tree / plant.file,
        std::string("#pragma once\n#include <string>\n#include \"") + plant.header + "\"\n");
    if (!plant.allowed) expected.push_back(std::string(plant.file) + " includes " + plant.header);
  }
  for (const char* folder : {"store", "app", "prefs"})
    fs::create_directories(tree / "src" / folder);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(refused_includes(the_table(), tree.path()), expected);
}

TEST(IncludeRules, WordsTheCheckDoesNotKnowAreReported) {
  auto rules = read_rules(
      "# x\n\n## Folders\n\n| folder | what it holds | may include |\n| --- | --- | --- |\n"
      "| `a/` | one | `common/`; and sometimes `b/` |\n"
      "| `b/` | two | `common/` (`c/` reads `a/`) |\n\n## Next\n\n| `z/` | not in the table | "
      "everything |\n");
  EXPECT_EQ(rules.not_understood,
            (std::vector<std::string>{"and sometimes `b/`", "`c/` reads `a/`"}));
  EXPECT_FALSE(rules.by_folder.contains("z"));
}

}  // namespace
