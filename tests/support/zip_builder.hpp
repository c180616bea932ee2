#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kr::test {

// One entry of a zip archive that a test writes byte by byte, hostile ones included.
struct ZipEntry {
  enum class Method : std::uint16_t { Stored = 0, Deflate = 8, Zstd = 93 };
  enum class MadeOn : std::uint8_t { MsDos = 0, Unix = 3 };

  std::string name;
  std::string data;
  Method method = Method::Deflate;
  MadeOn made_on = MadeOn::Unix;
  // The external attributes as stored; for a Unix entry the mode sits in the upper 16 bits.
  std::uint32_t attributes = 0100644u << 16;
  // Recorded in place of the data's real CRC-32, to make a damaged entry.
  std::optional<std::uint32_t> crc = std::nullopt;
  // Marks the entry as encrypted (the data itself is left as it is).
  bool encrypted = false;
  // Recorded in place of the data's real unpacked size, to make a lying entry.
  std::optional<std::uint32_t> declared_size = std::nullopt;

  static ZipEntry file(std::string name, std::string data, std::uint32_t mode = 0644,
                       Method method = Method::Deflate) {
    return ZipEntry{std::move(name), std::move(data), method, MadeOn::Unix,
                    (0100000u | mode) << 16};
  }
  static ZipEntry folder(std::string name) {
    return ZipEntry{std::move(name), "", Method::Stored, MadeOn::Unix, 0040755u << 16};
  }
  static ZipEntry symlink(std::string name, std::string target) {
    return ZipEntry{std::move(name), std::move(target), Method::Stored, MadeOn::Unix,
                    0120777u << 16};
  }
};

// The bytes of a zip archive holding the entries in order (local headers, central directory,
// end record; no Zip64, so under 4 GiB).
std::string zip_archive(const std::vector<ZipEntry>& entries);

// Lowercase hexadecimal SHA-256 of the bytes.
std::string sha256_hex(const std::string& bytes);

}  // namespace kr::test
