/*
 * Pins the software rasteriser's threads to CPUs. PlaceRasterThreads reads the allowed CPUs and
 * finds the workers by thread name, SpreadWorkers pairs the two, and each worker then gets a mask
 * of one CPU.
 */
#include "engine/render/RasterThreads.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

#ifdef __linux__
#include <sched.h>
#endif

namespace engine::render {

std::vector<int> SpreadWorkers(const std::vector<int>& allowedCpus, int workers) {
  std::vector<int> out;
  if (allowedCpus.size() < 2 || workers <= 0) return out;
  // CPUs {2, 5} and three workers give {2, 5, 2}.
  for (int k = 0; k < workers; ++k) out.push_back(allowedCpus[size_t(k) % allowedCpus.size()]);
  return out;
}

std::string PlaceRasterThreads() {
#ifdef __linux__
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return "";
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &mask)) cpus.push_back(c);
  // Workers by their index in the thread name.
  std::vector<std::pair<int, int>> workers;  // index, thread id
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream f(e.path() / "comm");
    std::string name;
    // Searching from position 0 backwards makes rfind a test for the prefix.
    if (!std::getline(f, name) || name.rfind("llvmpipe-", 0) != 0) continue;
    int index = 0, tid = 0;
    const std::string idText = e.path().filename().string();
    // 9 is the length of "llvmpipe-"; the worker's number follows it.
    if (std::from_chars(name.data() + 9, name.data() + name.size(), index).ec != std::errc() ||
        std::from_chars(idText.data(), idText.data() + idText.size(), tid).ec != std::errc())
      continue;
    workers.emplace_back(index, tid);
  }
  // The directory lists threads in no fixed order; sorting by index makes the pairing repeatable.
  std::sort(workers.begin(), workers.end());
  auto place = SpreadWorkers(cpus, int(workers.size()));
  std::string done;
  for (size_t k = 0; k < place.size(); ++k) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(place[k], &one);
    // A worker that cannot be moved is skipped and does not appear in the returned text.
    if (sched_setaffinity(workers[k].second, sizeof one, &one) != 0) continue;
    done += (done.empty() ? "" : ", ") + std::to_string(place[k]);
  }
  return done;
#else
  return "";
#endif
}

}  // namespace engine::render
