/*
 * zip_archive writes each entry's local header and body into out. At the same time it collects the
 * entry's central directory record, with that header's offset, in a separate string. The directory
 * and the end record follow the last body. Every number is written little-endian by put16 and
 * put32. An entry's crc, declared size and encrypted flag replace the true values in both headers
 * only; the body is always the real compressed data.
 */
#include "support/zip_builder.hpp"

#include <openssl/sha.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>

namespace kr::test {
namespace {

// Writes only the low 16 bits, low byte first: 0x5a21 becomes the byte 0x21 followed by 0x5a.
void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

std::string deflated(const std::string& data) {
  z_stream stream{};
  // Negative window bits give raw deflate with no zlib header or trailer, the form zip bodies
  // hold.
  if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // The output is sized to deflateBound, so a single Z_FINISH call has room to finish the stream.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string zstd_compressed(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  std::size_t size = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  if (ZSTD_isError(size)) throw std::runtime_error(ZSTD_getErrorName(size));
  out.resize(size);
  return out;
}

std::string compressed(const ZipEntry& entry) {
  switch (entry.method) {
    case ZipEntry::Method::Deflate:
      return deflated(entry.data);
    case ZipEntry::Method::Zstd:
      return zstd_compressed(entry.data);
    case ZipEntry::Method::Stored:
      break;
  }
  return entry.data;
}

}  // namespace

std::string zip_archive(const std::vector<ZipEntry>& entries) {
  std::string out;
  std::string directory;
  for (const auto& entry : entries) {
    std::string body = compressed(entry);
    // The CRC-32 is taken over the uncompressed data, not over the body that is written.
    std::uint32_t crc = entry.crc.value_or(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), entry.data.size())));
    std::uint32_t needed = entry.method == ZipEntry::Method::Zstd ? 63 : 20;
    std::uint32_t flags = entry.encrypted ? 1 : 0;
    // Writes the fields both headers share, identically into each, so local header and directory
    // record always agree.
    auto common = [&](std::string& header) {
      put16(header, flags);
      put16(header, static_cast<std::uint16_t>(entry.method));
      put16(header, 0);       // time
      put16(header, 0x5a21);  // date: 2025-01-01
      put32(header, crc);
      put32(header, static_cast<std::uint32_t>(body.size()));
      put32(header, entry.declared_size.value_or(static_cast<std::uint32_t>(entry.data.size())));
      put16(header, static_cast<std::uint32_t>(entry.name.size()));
      put16(header, 0);  // extra field
    };
    // Taken before the local header is written, so it points at that header's signature.
    std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, needed);
    common(out);
    out += entry.name;
    out += body;

    put32(directory, 0x02014b50);
    // made_on fills the upper byte and 63 the lower: a Unix entry gives 0x033f, an MS-DOS one
    // 0x003f.
    put16(directory, (static_cast<std::uint32_t>(entry.made_on) << 8) | 63);
    put16(directory, needed);
    common(directory);
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, entry.attributes);
    put32(directory, offset);
    directory += entry.name;
  }
  std::uint32_t directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // The entry count goes in twice, for this disk and in total, since the archive has a single
  // disk.
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  // High nibble first, so a byte 0xa5 becomes "a5" and the text is always 64 characters long.
  for (unsigned char byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

}  // namespace kr::test
