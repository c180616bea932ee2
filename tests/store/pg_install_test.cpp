/*
 * Tests the search for server programs under an install root laid out as major/bin. It covers
 * picking the newest major for a new cluster, finding the install an existing cluster needs, and
 * reading a cluster's major from its PG_VERSION file. fake_server builds each install folder the
 * tests use.
 */
#include "store/pg_install.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kr::store {
namespace {

namespace fs = std::filesystem;

// Puts owner-runnable postgres and initdb scripts in root/major/bin, which is enough for the
// search to count that folder as an install.
void fake_server(const fs::path& root, const std::string& major) {
  for (const char* program : {"postgres", "initdb"}) {
    auto file = root / major / "bin" / program;
    test::write_file(file, "#!/bin/sh\n");
    fs::permissions(file, fs::perms::owner_all);
  }
}

TEST(PgInstall, ANewClusterTakesTheNewestMajorFromFifteenOn) {
  test::TempDir root;
  fake_server(root.path(), "14");
  // With only major 14 present the search fails, since majors below 15 are not taken.
  EXPECT_FALSE(newest_server_bin(root.path()).ok());
  fake_server(root.path(), "15");
  fake_server(root.path(), "17");
  fs::create_directories(root / "18" / "bin");  // no server programs: not an install
  auto bin = newest_server_bin(root.path());
  ASSERT_TRUE(bin.ok()) << bin.error();
  EXPECT_EQ(*bin, root / "17" / "bin");
}

TEST(PgInstall, AClusterWhoseMajorIsNotInstalledIsRefusedClearly) {
  test::TempDir root;
  fake_server(root.path(), "15");
  EXPECT_TRUE(server_bin_for(root.path(), 15).ok());
  auto missing = server_bin_for(root.path(), 16);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("created by PostgreSQL 16, whose server is not installed"),
            std::string::npos);
}

TEST(PgInstall, ReadsTheMajorOfACluster) {
  test::TempDir cluster;
  test::write_file(cluster / "PG_VERSION", "15\n");
  EXPECT_EQ(*cluster_major(cluster.path()), 15);
  test::write_file(cluster / "PG_VERSION", "fifteen\n");
  EXPECT_FALSE(cluster_major(cluster.path()).ok());
}

}  // namespace
}  // namespace kr::store
