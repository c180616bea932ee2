/*
 * Tests TextStream, which passes text from a writing thread to a reader on another thread, part by
 * part. next() yields each appended part, an empty result after finish(), or a failure: the reason
 * given to abandon(), or a timeout text when no part arrives within the stream's silence time.
 * whole() gives the joined text or that same failure.
 */
#include "common/text_stream.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace kr {
namespace {

// Everything the reader takes, up to the end or the failure (whose text ends the list).
std::vector<std::string> read_all(TextStream& stream) {
  std::vector<std::string> read;
  for (;;) {
    auto part = stream.next();
    if (!part) {
      read.push_back("failed: " + part.error());
      return read;
    }
    if (!*part) return read;
    read.emplace_back(**part);
  }
}

TEST(TextStream, TheReaderTakesEachPartAsItComesUntilTheEnd) {
  TextStream stream;
  std::thread writer([&stream] {
    for (const char* part : {"{\"doc\":", "[1,", "2]}"}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      stream.append(part);
    }
    stream.finish();
    // An append after finish is ignored: whole() holds only the three parts.
    stream.append("after the end");
  });
  EXPECT_EQ(read_all(stream), (std::vector<std::string>{"{\"doc\":", "[1,", "2]}"}));
  writer.join();
  EXPECT_EQ(*stream.whole(), "{\"doc\":[1,2]}");
}

TEST(TextStream, AGivenUpOrSilentTextFailsItsReaderWithTheReason) {
  TextStream given_up;
  given_up.append("{\"doc\":");
  std::thread writer([&given_up] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    given_up.abandon("the page went away");
  });
  EXPECT_EQ(read_all(given_up),
            (std::vector<std::string>{"{\"doc\":", "failed: the page went away"}));
  writer.join();
  EXPECT_EQ(given_up.whole().error(), "the page went away");

  // No part follows "[" within 20 ms, so the reader fails with the timeout text and the stream
  // counts as closed.
  TextStream silent(std::chrono::milliseconds(20));
  silent.append("[");
  EXPECT_EQ(read_all(silent), (std::vector<std::string>{
                                  "[", "failed: the rest of the call's arguments did not come"}));
  EXPECT_TRUE(silent.closed());
}

}  // namespace
}  // namespace kr
