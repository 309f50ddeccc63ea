#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/RasterThreads.h"

using namespace engine::render;

namespace {
std::vector<int> Cpus(pthread_t t) {
  cpu_set_t m;
  CPU_ZERO(&m);
  pthread_getaffinity_np(t, sizeof m, &m);
  std::vector<int> out;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &m)) out.push_back(c);
  return out;
}
}  // namespace

TEST(RasterThreads, WorkersGetACoreEachInTheirOrder) {
  EXPECT_EQ(SpreadWorkers({7, 8}, 2), (std::vector<int>{7, 8}));
  EXPECT_EQ(SpreadWorkers({3, 5, 9}, 2), (std::vector<int>{3, 5}));
  EXPECT_EQ(SpreadWorkers({7, 8}, 5), (std::vector<int>{7, 8, 7, 8, 7}));  // more workers than cores
  EXPECT_TRUE(SpreadWorkers({4}, 2).empty());  // one core: nothing to spread
  EXPECT_TRUE(SpreadWorkers({1, 2}, 0).empty());
}

// Threads named as the rasteriser names its workers (started out of order) each
// end on one core of the caller's mask, by their number; other threads keep theirs.
TEST(RasterThreads, PlacesOnlyTheRasteriserWorkers) {
  const std::vector<int> mine = Cpus(pthread_self());
  if (mine.size() < 2) GTEST_SKIP() << "needs two cores";
  std::atomic<bool> done{false};
  std::atomic<int> named{0};
  std::vector<std::thread> threads;
  for (const char* name : {"llvmpipe-1", "other", "llvmpipe-0"})
    threads.emplace_back([&done, &named, name] {
      pthread_setname_np(pthread_self(), name);
      ++named;
      while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  while (named < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string placed = PlaceRasterThreads();
  EXPECT_EQ(Cpus(threads[2].native_handle()), std::vector<int>{mine[0]});  // llvmpipe-0
  EXPECT_EQ(Cpus(threads[0].native_handle()), std::vector<int>{mine[1]});  // llvmpipe-1
  EXPECT_EQ(Cpus(threads[1].native_handle()), mine);
  EXPECT_EQ(placed, std::to_string(mine[0]) + ", " + std::to_string(mine[1]));
  done = true;
  for (auto& t : threads) t.join();
}
