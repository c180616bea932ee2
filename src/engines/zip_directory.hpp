#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"

// What a zip archive says about its entries before any of them is unpacked.
namespace kr {

struct ZipDirectoryEntry {
  // The name's bytes as stored, NUL bytes included: the central directory's, or the local
  // header's when only that one holds a NUL.
  std::string name;
  // The larger of the sizes that the central directory and the local header declare for the
  // unpacked entry.
  std::uint64_t declared_size = 0;
};

// Reads the central directory (Zip64 included) and each entry's local header. The failure text
// describes what is wrong with the archive; the caller names the file.
Result<std::vector<ZipDirectoryEntry>> read_zip_directory(const std::filesystem::path& file);

}  // namespace kr
