// What checking an uploaded run costs, and what the checks cost the rooms.
//
//   bench_verify [--seconds 120] [--map Speedrun-Starlight] [--rounds 100] [--queued 100]
//                [--rooms 100] [--repeat 2]
//
// 1. Re-simulation: a two-minute input stream (a recorded run's start, then two
//    minutes of hopping in circles at 60 frames a second) played again by
//    ResimulateRun in this process: CPU seconds of this process for the whole check
//    (level load included) and simulated seconds per CPU second.
// 2. The checker process: the same stream as a gzipped demo through Verifier::Run,
//    as the services start it (fork, exec, content and map load, decode, simulation):
//    CPU seconds of the child (getrusage).
// 3. Rooms under checks: the services' game server in this process with rooms of 16
//    players moving every 100 ms over loopback Socket.IO (as bench_server_relay's
//    BM_RelayLoopback), p50/p99 from "move" sent to the position arriving at another
//    member; measured without checks and with a pool of the services' run checker
//    (2 threads) kept at `queued` waiting checks of that demo, in alternating phases.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/platform/PrefStore.h"
#include "game/app/Headless.h"
#include "game/demos/DemoFiles.h"
#include "game/demos/DemoInputs.h"
#include "game/demos/DemoRecorder.h"
#include "game/profile/CachedPrefs.h"
#include "game/verify/Resimulate.h"
#include "bench/loopback_rooms.h"
#include "server/core/Json.h"
#include "server/core/Text.h"
#include "server/domain/Verifier.h"
#include "server/stack/Stack.h"

namespace fs = std::filesystem;

namespace {

double ChildCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// A run of `map` recorded for a second, its frames then replaced by `seconds` of
// forward, jump and a steady turn.
bool MakeDemo(const std::string& map, double seconds, float look, game::DemoData& out) {
  game::HeadlessOptions o;
  o.map = map;
  o.report = false;
  o.stopAtRunEnd = false;
  int n = 0;
  std::shared_ptr<game::DemoData> rec;
  o.stopNow = [&] {
    if (++n < 60) return false;
    if (auto* r = game::DemoRecorder::i()) rec = r->EndRecording();
    return true;
  };
  std::ostringstream sink, err;
  game::RunHeadlessMap(o, sink, err);
  if (!rec || rec->inputs.empty()) {
    std::fprintf(stderr, "no recorded stream: %s\n", err.str().c_str());
    return false;
  }
  game::DemoInputs in;
  std::string error;
  if (!game::ParseDemoInputs(rec->inputs, in, error)) return false;
  const size_t frames = size_t(seconds * 60);
  in.frames.assign(frames, game::InputFrame{1.0f / 60, {}});
  for (size_t k = 0; k < frames; ++k) {
    auto& s = in.frames[k].in;
    s.keys = k < 30 ? 0 : (game::InputSample::kFwd | game::InputSample::kJump | game::InputSample::kJumpButton);
    s.look_x = look;
  }
  out = *rec;
  out.inputs = game::EncodeDemoInputs(in);
  return true;
}


}  // namespace

int main(int argc, char** argv) {
  double seconds = 120;
  std::string map = "Speedrun-Starlight";
  int rounds = 100, queued = 100, rooms = 100, repeat = 2;
  float look = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--seconds") seconds = std::atof(v.c_str());
    else if (k == "--map") map = v;
    else if (k == "--rounds") rounds = std::atoi(v.c_str());
    else if (k == "--queued") queued = std::atoi(v.c_str());
    else if (k == "--rooms") rooms = std::atoi(v.c_str());
    else if (k == "--repeat") repeat = std::atoi(v.c_str());
    else if (k == "--look") look = float(std::atof(v.c_str()));
  }
  engine::Log::SetConsole(false);
  const fs::path dir = fs::temp_directory_path() / ("skarv-bench-verify-" + server::RandomText(8));
  fs::create_directories(dir);
  auto store = std::make_unique<engine::PrefStore>(dir / "prefs.sqlite");
  game::CachedPrefs::SetStore(store.get());
  game::CachedPrefs::RuntimeInit();

  // 1. In this process.
  game::DemoData demo;
  if (!MakeDemo(map, seconds, look, demo)) return 1;
  game::DemoInputs in;
  std::string error;
  game::ParseDemoInputs(demo.inputs, in, error);
  for (int k = 0; k < 3; ++k) {
    const game::ResimOutcome r = game::ResimulateRun(map, in, game::VerifyLimits{});
    if (!r.ok) {
      std::fprintf(stderr, "re-simulation failed: %s\n", r.why.c_str());
      return 1;
    }
    std::printf("resimulate  %s %.0f s stream: %ld frames played, %.3f s CPU (level load included), %.0fx real time%s\n",
                map.c_str(), seconds, r.frames, r.cpuSeconds, seconds / r.cpuSeconds,
                r.frames < long(in.frames.size()) ? "  (the run ended early)" : "");
  }

  // 2. As the services run it.
  const fs::path file = dir / "run.json.gz";
  if (!game::WriteFileBytes(file, game::EncodeDemo(demo, game::DemoForm::JsonGz), error)) return 1;
  std::printf("demo        %.0f KiB gzipped\n", double(fs::file_size(file)) / 1024);
  server::Verifier::Options vo;
  vo.command = server::Verifier::DefaultCommand();
  vo.cpuSeconds = 5;
  if (vo.command.empty()) {
    std::fprintf(stderr, "no skarv-verify found\n");
    return 1;
  }
  const server::VerifyJob job{"run.json.gz", file, map, 1.0};
  for (int k = 0; k < 3; ++k) {
    const double c0 = ChildCpu();
    const auto w0 = std::chrono::steady_clock::now();
    const server::VerifyResult r = server::Verifier::Run(vo, job);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    std::printf("checker     %.3f s CPU of the child, %.3f s wall, verdict %s (%s)\n", ChildCpu() - c0, wall,
                r.verify.c_str(), r.message.c_str());
  }

  // 3. Rooms with and without queued checks.
  server::Settings s;
  s.dataDir = (dir / "stack").string();
  s.gamePort = 0;
  s.runFriends = s.runHttp = false;
  s.metricsPort = -1;
  s.roomCapacity = 16;
  s.maxConnectionsPerAddress = 0;
  server::Stack stack(s);
  if (!stack.Start(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  bench_rooms::LoopbackRooms load(stack.GamePort(), rooms, 16, 4);
  const int players = load.players();
  if (!load.WaitJoined()) {
    std::fprintf(stderr, "not every client joined\n");
    return 1;
  }
  auto phase = [&](bool checks) {
    std::atomic<long> done{0};
    std::unique_ptr<server::Verifier> pool;
    server::Verifier::Options po = vo;
    po.maxQueued = size_t(queued) + 8;
    if (checks) {
      pool = std::make_unique<server::Verifier>(po, [&](const server::VerifyJob&, const server::VerifyResult&) { ++done; });
      for (int k = 0; k < queued; ++k) pool->Enqueue(job);
    }
    load.TakeLatencies();
    size_t minQueued = size_t(queued);
    for (int round = 0; round < rounds; ++round) {
      const auto start = std::chrono::steady_clock::now();
      load.Round();
      if (pool) {
        // Keep the queue full: every finished check is queued again.
        while (pool->Queued() < size_t(queued)) pool->Enqueue(job);
        minQueued = std::min(minQueued, pool->Queued());
      }
      std::this_thread::sleep_until(start + std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pool.reset();
    const std::vector<double> l = load.TakeLatencies();
    auto pct = [&](double q) { return bench_rooms::LoopbackRooms::Percentile(l, q); };
    std::printf("rooms       %-22s %d players, %zu positions: p50 %.2f ms, p99 %.2f ms%s\n",
                checks ? ("checks queued (" + std::to_string(queued) + ")").c_str() : "no checks", players, l.size(),
                pct(0.5), pct(0.99),
                checks ? (", " + std::to_string(done.load()) + " checks done, queue never below " + std::to_string(minQueued)).c_str()
                       : "");
  };
  for (int k = 0; k < repeat; ++k) {
    phase(false);
    phase(true);
  }
  load.Close();
  stack.Stop();
  game::CachedPrefs::SetStore(nullptr);
  store.reset();
  fs::remove_all(dir);
  return 0;
}
