// The information service's request rate for "/map/{name}" and "/infototal" with
// ten registered game servers, over one keep-alive loopback connection.
#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <filesystem>

#include "server/core/Text.h"
#include "server/domain/Registry.h"
#include "server/stack/Stack.h"

using namespace server;
namespace beast = boost::beast;
namespace bhttp = beast::http;

namespace {

// Seeds a store on disk, starts a Stack on the same directory, then times one blocking GET of
// target per iteration. Seeding, startup and connecting come before the loop, so they are not in
// the measured time.
void Run(benchmark::State& state, const std::string& target) {
  auto dir = std::filesystem::temp_directory_path() / ("skarv-bench-" + RandomText(8));
  {
    // Ten servers with rooms, written as their heart-beats would.
    std::filesystem::create_directories(dir);
    // The enclosing block destroys the registry and this database handle before the Stack is built
    // on the directory.
    auto db = OpenSqlite((dir / "skarv.db").string());
    MigrateSchema(*db);
    SystemClock clock;
    Registry reg(*db, clock);
    for (int i = 0; i < 10; ++i) {
      std::map<std::string, int> rooms;
      // Player counts run from 0 to 16 and differ by server: for Map-7, servers 0 to 9 report 7 to
      // 16.
      for (int m = 0; m < 40; ++m) rooms["Map-" + std::to_string(m)] = (i + m) % 17;
      reg.Heartbeat({"S" + std::to_string(i), "127.0.0.1:" + std::to_string(9000 + i), 16, rooms, "1"});
    }
  }
  Settings s;
  s.dataDir = dir.string();
  // Port 0 lets the system pick a free port, so the client has to ask HttpPort() after Start.
  s.httpPort = 0;
  s.runGame = s.runFriends = false;
  Stack stack(s);
  std::string err;
  if (!stack.Start(&err)) {
    state.SkipWithError(err.c_str());
    return;
  }
  boost::asio::io_context io;
  boost::asio::ip::tcp::resolver resolver(io);
  beast::tcp_stream stream(io);
  stream.connect(resolver.resolve("127.0.0.1", std::to_string(stack.HttpPort())));
  bhttp::request<bhttp::empty_body> req(bhttp::verb::get, target, 11);
  req.set(bhttp::field::host, "127.0.0.1");
  req.keep_alive(true);
  // Lives outside the loop because a read may take in bytes past the end of one response, and the
  // next read must find them here.
  beast::flat_buffer buf;
  for (auto _ : state) {
    bhttp::write(stream, req);
    // A fresh response each time, so no header or body carries over from the previous answer.
    bhttp::response<bhttp::string_body> res;
    bhttp::read(stream, buf, res);
    if (res.result_int() != 200) {
      state.SkipWithError("non-200 answer");
      break;
    }
    benchmark::DoNotOptimize(res.body().size());
  }
  state.SetItemsProcessed(state.iterations());
  stack.Stop();
  std::filesystem::remove_all(dir);
}

// The same answer without HTTP: what the store and the rules cost.
void BM_MapInfoRules(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / ("skarv-bench-" + RandomText(8));
  std::filesystem::create_directories(dir);
  {
    auto db = OpenSqlite((dir / "skarv.db").string());
    MigrateSchema(*db);
    SystemClock clock;
    Registry reg(*db, clock);
    for (int i = 0; i < 10; ++i) {
      std::map<std::string, int> rooms;
      for (int m = 0; m < 40; ++m) rooms["Map-" + std::to_string(m)] = (i + m) % 17;
      reg.Heartbeat({"S" + std::to_string(i), "127.0.0.1:" + std::to_string(9000 + i), 16, rooms, "1"});
    }
    // The timed part includes turning the answer into JSON text, not just the lookup.
    for (auto _ : state) benchmark::DoNotOptimize(reg.MapInfo("Map-7").dump());
    state.SetItemsProcessed(state.iterations());
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MapInfoRules);

void BM_MapLookup(benchmark::State& state) { Run(state, "/map/Map-7"); }
void BM_InfoTotal(benchmark::State& state) { Run(state, "/infototal"); }
// Wall time, because the benchmark thread spends part of each request blocked on the socket, which
// its own CPU time would leave out.
BENCHMARK(BM_MapLookup)->UseRealTime();
BENCHMARK(BM_InfoTotal)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
