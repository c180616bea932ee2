/*
 * Checks the engine-protocol framing. read_frame takes one Content-Length-prefixed body from a
 * BufferedReader fed by a ByteSource callback, and write_frame sends one such frame to a file
 * descriptor. A table of header shapes runs through a source that hands out a few bytes at a time,
 * so lines and bodies cross buffer refills, and each result becomes one string to compare. Pipe
 * tests then pin the exact bytes write_frame produces, its stall limit when no one reads, and the
 * error it returns when the read end is closed.
 */
#include "engine-protocol/framing.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace kr::bep {
namespace {

// Serves a fixed byte string in pieces of at most `chunk` bytes, so lines and bodies cross
// the edges of the read buffer.
ByteSource text_source(std::string bytes, std::size_t chunk = 7) {
  // The lambda is not mutable, so a captured counter could not change; the shared offset lets each
  // call advance the position, and copies of the source share it.
  auto offset = std::make_shared<std::size_t>(0);
  return [bytes = std::move(bytes), chunk, offset](char* into,
                                                   std::size_t room) -> Result<std::size_t> {
    // Takes the least of the caller's room, the chunk and what is left. Once offset reaches the
    // end this is 0, which the reader takes as end of stream. For 10 bytes with chunk 7 the calls
    // give 7, then 3, then 0.
    std::size_t take = std::min({room, chunk, bytes.size() - *offset});
    std::memcpy(into, bytes.data() + *offset, take);
    *offset += take;
    return take;
  };
}

// What one read gave, as one comparable text.
std::string outcome(const FrameRead& read) {
  // A FrameRead has three outcomes: a failed result, success with no frame (a clean end), or
  // success with a body.
  if (!read) return "error: " + read.error();
  if (!*read) return "end of stream";
  return "frame: " + **read;
}

TEST(ReadFrame, HandlesEveryHeaderShape) {
  const std::string too_long(kMaxHeaderLineBytes + 1, 'x');
  std::string many_notes;
  // Starting from 1 gives kMaxHeaderLines - 1 note lines, so one more Content-Length line reaches
  // the bound exactly, and one more note passes it.
  for (std::size_t i = 1; i < kMaxHeaderLines; ++i) many_notes += "X-Note: 1\r\n";
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // In "any CR and LF at the end", the CRs before the first LF end the length line, the next LF is
  // the blank line, and the body is the next three bytes, so the CR after it is body. A length at
  // the limit is accepted and fails only for want of a body, while one above fails at once. The
  // largest 64-bit value parses and then fails the limit, but anything past 64 bits is a parse
  // error. A stream ending before any length is a clean end.
  const Case cases[] = {
      {"empty body", "Content-Length: 0\r\n\r\n", "frame: "},
      {"any case, plus sign, bare LF", "content-LENGTH:+12\n\nhello world!", "frame: hello world!"},
      {"blank lines before the header", "\r\n\r\nContent-Length: 2\r\n\r\nab", "frame: ab"},
      {"blank line after a header without length", "X-Note: 1\r\n\r\nContent-Length: 2\r\n\r\nab",
       "frame: ab"},
      {"other headers around the length", "X-A: 1\r\nContent-Length: 3\r\nX-B: b\r\n\r\nabc",
       "frame: abc"},
      {"surrounding blanks", "  Content-Length \t:  3  \r\n\r\nabc", "frame: abc"},
      {"any CR and LF at the end", "Content-Length: 3\r\r\n\n\rabc", "frame: \rab"},
      {"empty name ignored", ": 9\r\nContent-Length: 1\r\n\r\nz", "frame: z"},
      {"second length counts", "Content-Length: 9\r\nContent-Length: 2\r\n\r\nok", "frame: ok"},
      {"largest accepted length stops at no body", "Content-Length: 67108864\r\n\r\n",
       "error: end of stream inside a frame body"},
      {"one above the largest", "Content-Length: 67108865\r\n", "error: frame too large"},
      {"largest 64-bit number", "Content-Length: 18446744073709551615\r\n",
       "error: frame too large"},
      {"beyond 64 bits", "Content-Length: 18446744073709551616\r\n", "error: bad Content-Length"},
      {"21 digits", "Content-Length: 123456789012345678901\r\n", "error: bad Content-Length"},
      {"negative", "Content-Length: -1\r\n", "error: bad Content-Length"},
      {"inner blank", "Content-Length: 1 2\r\n", "error: bad Content-Length"},
      {"empty value", "Content-Length:\r\n", "error: bad Content-Length"},
      {"lone plus", "Content-Length: +\r\n", "error: bad Content-Length"},
      {"two plus signs", "Content-Length: ++1\r\n", "error: bad Content-Length"},
      {"hexadecimal", "Content-Length: 0x10\r\n", "error: bad Content-Length"},
      {"no colon", "hello\r\n", "error: malformed frame header"},
      {"blanks only", "   \r\n", "error: malformed frame header"},
      {"not UTF-8", "Content-Length: 1\xff\r\n", "error: stream did not contain valid UTF-8"},
      {"overlong UTF-8", "X-Note: \xc0\xaf\r\n", "error: stream did not contain valid UTF-8"},
      {"UTF-8 in an ignored header", "X-Note: caf\xc3\xa9\r\nContent-Length: 1\r\n\r\nq",
       "frame: q"},
      {"header line too long", too_long, "error: frame header line too long"},
      {"blank lines up to the bound",
       std::string(kMaxHeaderLines - 3, '\n') + "Content-Length: 1\n\nz", "frame: z"},
      {"header lines up to the bound", many_notes + "Content-Length: 0\r\n",
       "error: EOF inside frame header"},
      {"blank lines beyond the bound",
       std::string(kMaxHeaderLines, '\n') + "Content-Length: 1\n\nz",
       "error: too many frame header lines"},
      {"header lines beyond the bound", many_notes + "X-Note: 1\r\nContent-Length: 0\r\n\r\n",
       "error: too many frame header lines"},
      {"end after a length line", "Content-Length: 5\r\n", "error: EOF inside frame header"},
      {"end after a length without LF", "Content-Length: 5", "error: EOF inside frame header"},
      {"end inside the body", "Content-Length: 5\r\n\r\nab",
       "error: end of stream inside a frame body"},
      {"end before anything", "", "end of stream"},
      {"end after blank lines only", "\r\n\n", "end of stream"},
      {"end after headers without length", "X-Note: 1\r\n", "end of stream"},
  };
  for (const auto& c : cases) {
    BufferedReader reader(text_source(c.input));
    EXPECT_EQ(outcome(read_frame(reader)), c.expected) << c.name;
  }
}

TEST(ReadFrame, ReadsFramesInTurnThenEndOfStream) {
  // Three frames come back to back with nothing between them, the second in lower case with bare
  // LFs. A fourth read after the empty last body reports a clean end.
  BufferedReader reader(
      text_source("Content-Length: 3\r\n\r\nonecontent-length: 3\n\ntwoContent-Length: 0\r\n\r\n"),
      4);
  EXPECT_EQ(outcome(read_frame(reader)), "frame: one");
  EXPECT_EQ(outcome(read_frame(reader)), "frame: two");
  EXPECT_EQ(outcome(read_frame(reader)), "frame: ");
  EXPECT_EQ(outcome(read_frame(reader)), "end of stream");
}

TEST(ReadFrame, AcceptsABodyOfExactlyTheLargestSize) {
  std::string input = frame_header(kMaxBodyBytes);
  // The final byte differs from the rest, so a body cut short by one would show in the back()
  // check.
  input.append(kMaxBodyBytes - 1, 'a');
  input.push_back('z');
  BufferedReader reader(text_source(std::move(input), 1 << 20));
  auto read = read_frame(reader);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->size(), kMaxBodyBytes);
  EXPECT_EQ((*read)->back(), 'z');
}

TEST(ReadFrame, PassesOnTheSourceError) {
  BufferedReader reader(
      [](char*, std::size_t) -> Result<std::size_t> { return fail("Input/output error"); });
  EXPECT_EQ(outcome(read_frame(reader)), "error: Input/output error");
}

class Pipe : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(fds_), 0); }
  void TearDown() override {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  void close_end(int which) {
    ::close(fds_[which]);
    // Marking the end as closed keeps TearDown from closing the same descriptor again.
    fds_[which] = -1;
  }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }

 private:
  int fds_[2] = {-1, -1};
};

TEST_F(Pipe, WritesOneHeaderLineThenTheBody) {
  const std::string body(123, 'b');
  ASSERT_TRUE(write_frame(write_end(), body).ok());
  ASSERT_TRUE(write_frame(write_end(), "").ok());
  // Closing the write end lets the reader see end of stream after the second, empty frame.
  close_end(1);

  BufferedReader raw(fd_source(read_end()));
  // 23 bytes is the header for a 123-byte body: 16 for the name, colon and space, 3 digits, then
  // CR LF twice.
  char header[23];
  ASSERT_TRUE(raw.read_exact(header, sizeof header).ok());
  EXPECT_EQ(std::string(header, sizeof header), "Content-Length: 123\r\n\r\n");
  std::string rest(123, '\0');
  ASSERT_TRUE(raw.read_exact(rest.data(), rest.size()).ok());
  EXPECT_EQ(rest, body);
  // Raw reads and frame reads share the reader's position, so the next frame starts right after
  // the 123 body bytes.
  EXPECT_EQ(outcome(read_frame(raw)), "frame: ");
  EXPECT_EQ(outcome(read_frame(raw)), "end of stream");
}

TEST_F(Pipe, AWriteToAReaderThatTakesNothingStopsAtItsStallLimit) {
  // The write end is non-blocking and nobody reads, so a 1 MiB body cannot fit in the pipe.
  // write_frame waits, gives up after the 200 ms it is given, and names that limit in its error.
  ASSERT_EQ(::fcntl(write_end(), F_SETFL, O_NONBLOCK), 0);
  const std::string body(1 << 20, 'b');
  auto written = write_frame(write_end(), body, std::chrono::milliseconds(200));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "the engine stopped reading its input for 200 ms");

  // A reader that keeps taking bytes gets the whole frame, however slowly.
  ASSERT_EQ(::fcntl(read_end(), F_SETFL, O_NONBLOCK), 0);
  // Stops after 25 empty polls in a row, 20 ms apart, about half a second of silence. It also
  // takes the bytes left by the failed write above.
  std::thread drain([fd = read_end()] {
    char sink[65536];
    for (int idle = 0; idle < 25;) {
      if (::read(fd, sink, sizeof sink) > 0) {
        idle = 0;
      } else {
        ++idle;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  });
  EXPECT_TRUE(write_frame(write_end(), body, std::chrono::milliseconds(1000)).ok());
  drain.join();
}

TEST_F(Pipe, WriteToAClosedReaderFailsWithTheSystemError) {
  // With the read end closed the write fails, and the error text is exactly strerror(EPIPE).
  close_end(0);
  auto written = write_frame(write_end(), "{}");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), std::strerror(EPIPE));
}

}  // namespace
}  // namespace kr::bep
