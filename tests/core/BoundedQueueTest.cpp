/*
 * Exercises BoundedQueue: capacity limited by item count and by a per-item byte cost,
 * end-of-stream marks for each side, and Flush and Reset bringing the queue back into use. It also
 * covers Abort and stop tokens releasing blocked threads, plus WaitForRoom and PushPrepared. A
 * full queue answers TryPush with QueueStatus::Empty, and a refused item is left untouched with
 * the caller.
 */
#include "engine/core/BoundedQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace vemaro {
namespace {

using namespace std::chrono_literals;
using Queue = BoundedQueue<std::string>;

// A deadline 20 ms ahead lets a blocking call prove it would wait, by returning Timeout instead of
// hanging.
auto Soon() { return Queue::Clock::now() + 20ms; }

TEST(BoundedQueueTest, RoomIsLimitedByItemsAndByBytes) {
  struct Case {
    size_t maxItems, maxBytes;
    std::vector<std::string> accepted;
    std::string refused;
  };
  // In the second case "abc" + "de" reach the 5-byte limit, so "f" would make 6 and is refused;
  // once "abc" is popped, 2 + 1 fits. In the third case the empty queue takes "abcdef" even though
  // 6 is more than 2.
  const Case cases[] = {
      {2, SIZE_MAX, {"a", "b"}, "c"},
      {10, 5, {"abc", "de"}, "f"},
      // An item bigger than the byte limit still goes into an empty queue.
      {10, 2, {"abcdef"}, "g"},
  };
  for (const auto& c : cases) {
    // The third constructor argument gives each item's byte cost; here that is the string length.
    Queue q(c.maxItems, c.maxBytes, [](const std::string& s) { return s.size(); });
    for (auto item : c.accepted) EXPECT_EQ(q.TryPush(item), QueueStatus::Ok) << item;
    auto refused = c.refused;
    EXPECT_EQ(q.TryPush(refused), QueueStatus::Empty);
    EXPECT_EQ(refused, c.refused) << "a refused item stays with the caller";
    EXPECT_EQ(q.Push(refused, Soon()), QueueStatus::Timeout);
    std::string out;
    EXPECT_EQ(q.Pop(out), QueueStatus::Ok);
    EXPECT_EQ(out, c.accepted.front());
    EXPECT_EQ(q.TryPush(refused), QueueStatus::Ok);
  }
}

// EndInput still lets queued items be popped and answers Ended only after they are gone. EndOutput
// makes Push answer Ended and keep the item.
TEST(BoundedQueueTest, EndsOfStreamInBothDirectionsAndFlushStartsAfresh) {
  Queue q(4);
  std::string item = "x", out;
  ASSERT_EQ(q.Push(item), QueueStatus::Ok);
  q.EndInput();
  EXPECT_EQ(q.Pop(out), QueueStatus::Ok) << "items queued before the end are still delivered";
  EXPECT_EQ(q.Pop(out), QueueStatus::Ended);
  EXPECT_EQ(q.TryPop(out), QueueStatus::Ended);

  q.EndOutput();
  item = "y";
  EXPECT_EQ(q.Push(item), QueueStatus::Ended);
  EXPECT_EQ(item, "y");

  q.Flush();
  EXPECT_FALSE(q.InputEnded());
  EXPECT_EQ(q.Push(item), QueueStatus::Ok);
  EXPECT_EQ(q.Pop(out, Soon()), QueueStatus::Ok);
  // This Pop times out rather than answering Ended, which shows Flush cleared both end marks.
  EXPECT_EQ(q.Pop(out, Soon()), QueueStatus::Timeout);
}

TEST(BoundedQueueTest, AbortAndStopTokenReleaseBlockedWaiters) {
  Queue full(1);
  std::string first = "a";
  full.TryPush(first);
  Queue empty(1);

  std::stop_source stop;
  QueueStatus producer = QueueStatus::Ok, consumer = QueueStatus::Ok, stopped = QueueStatus::Ok;
  std::thread p([&] {
    std::string b = "b";
    producer = full.Push(b);
  });
  std::thread c([&] {
    std::string out;
    consumer = empty.Pop(out);
  });
  std::thread s([&] {
    std::string out;
    stopped = empty.Pop(out, Queue::kNoDeadline, stop.get_token());
  });
  // The sleep gives the three threads time to block before they are released.
  std::this_thread::sleep_for(20ms);
  full.Abort();
  empty.Abort();
  stop.request_stop();
  p.join();
  c.join();
  s.join();
  EXPECT_EQ(producer, QueueStatus::Aborted);
  EXPECT_EQ(consumer, QueueStatus::Aborted);
  // Abort and the stop request race on the third thread's queue, so either status is accepted.
  EXPECT_TRUE(stopped == QueueStatus::Aborted || stopped == QueueStatus::Timeout);

  // After Abort the queue refuses work until Reset.
  empty.Reset();
  std::string x = "x";
  EXPECT_EQ(empty.TryPush(x), QueueStatus::Ok);
}

TEST(BoundedQueueTest, WaitForRoomAndPreparedPushKeepOrderWithTheReader) {
  BoundedQueue<int> q(2);
  int a = 1, b = 2;
  q.TryPush(a);
  q.TryPush(b);
  EXPECT_EQ(q.WaitForRoom(2, Queue::Clock::now() + 10ms), QueueStatus::Timeout);
  std::thread reader([&] {
    int out;
    std::this_thread::sleep_for(10ms);
    q.Pop(out);
  });
  // WaitForRoom returns Ok once the reader's Pop frees a slot in the full queue.
  EXPECT_EQ(q.WaitForRoom(2), QueueStatus::Ok);
  reader.join();
  int c = 3;
  // The callback runs on the item as it is queued, so the last item seen through Visit is 3 × 10 =
  // 30.
  EXPECT_EQ(q.PushPrepared(c, [](int& item) { item *= 10; }), QueueStatus::Ok);
  EXPECT_EQ(q.Visit([](auto& items) { return items.back(); }), 30);
}

}  // namespace
}  // namespace vemaro
