// Load for a long soak of a running game server: N players in rooms of 16, each
// sending a position ("move") at a fixed rate, a few players leaving and coming back
// every minute. Prints one line a minute (connected players, positions sent and
// received) and a summary. The server's memory is watched from outside
// (scripts/soak.sh samples its RSS).
//
//   soak_clients --port 8888 [--clients 1600] [--hz 10] [--seconds 3600]
//                [--churn 16] [--threads 4] [--room-size 16]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/json/NetLog.h"
#include "net/socketio/Client.h"

namespace {

using Clock = std::chrono::steady_clock;
using Json = net::json::Value;

struct Options {
  int port = 0;
  int clients = 1600;
  double hz = 10;
  int seconds = 3600;
  int churn = 16;  // players replaced every minute
  int threads = 4;
  int roomSize = 16;
};

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    const char* v = argv[i + 1];
    if (k == "--port") o.port = std::atoi(v);
    else if (k == "--clients") o.clients = std::atoi(v);
    else if (k == "--hz") o.hz = std::atof(v);
    else if (k == "--seconds") o.seconds = std::atoi(v);
    else if (k == "--churn") o.churn = std::atoi(v);
    else if (k == "--threads") o.threads = std::atoi(v);
    else if (k == "--room-size") o.roomSize = std::atoi(v);
    else return false;
  }
  return argc % 2 == 1 && o.port > 0 && o.port < 65536 && o.clients > 0 && o.hz > 0 && o.hz <= 100 &&
         o.seconds > 0 && o.churn >= 0 && o.threads > 0 && o.roomSize > 0;
}

struct Counters {
  std::atomic<long> joined{0}, received{0}, disconnects{0}, errors{0};
  std::mutex mu;
  std::map<std::string, long> reasons;  // disconnect reasons since the last report

  std::string TakeReasons() {
    std::lock_guard lock(mu);
    std::string out;
    for (const auto& [r, k] : reasons) out += (out.empty() ? "" : ", ") + r + " x" + std::to_string(k);
    reasons.clear();
    return out.empty() ? "none" : out;
  }
};

class Player {
 public:
  Player(int index, const Options& o, const std::shared_ptr<net::socketio::NetworkThread>& thread, Counters& n)
      : index_(index) {
    net::socketio::ClientOptions co;
    co.thread = thread;
    client_ = std::make_unique<net::socketio::Client>("http://127.0.0.1:" + std::to_string(o.port), co);
    const std::string room = "Soak-" + std::to_string(index / o.roomSize);
    const std::string nick = "soak" + std::to_string(index);
    client_->On("connectToRoom", [&n](const net::socketio::Event&) { ++n.joined; });
    client_->On("playersPos", [&n](const net::socketio::Event& e) {
      const Json& res = e.Arg().is_object() ? e.Arg()["res"] : Json();
      n.received += res.is_object() ? long(res.size()) : 0;
    });
    client_->OnDisconnect([this, &n](const std::string& reason) {
      ++n.disconnects;
      // The client does not come back by itself after the server's disconnect (a
      // replaced player whose old session still held the room's last place).
      if (reason == "io server disconnect") kicked_ = true;
      std::lock_guard lock(n.mu);
      ++n.reasons[reason];
    });
    client_->OnError([&n](const net::socketio::Error&) { ++n.errors; });
    // Every (re)connect is a new session on the server: join again.
    client_->OnConnect([c = client_.get(), room, nick] {
      c->Emit("joinroom", Json{{"room", room}});
      c->Emit("playerinfo", Json{{"nick", nick}, {"rank_str", "Silver I"}, {"rank_id", 1}});
    });
  }
  void Move(double t) {
    client_->EmitVolatile("move", Json{{"x", t + index_}, {"y", 1.0}, {"z", 2.0}, {"lx", 0.0}, {"ly", 0.0},
                                       {"lz", 0.0}, {"ry", 0.5}, {"rw", 0.8}, {"pr", "-"}});
  }
  bool Open() const { return client_->IsOpen(); }
  bool Kicked() const { return kicked_; }

 private:
  int index_;
  std::atomic<bool> kicked_{false};
  std::unique_ptr<net::socketio::Client> client_;
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: soak_clients --port P [--clients 1600] [--hz 10] [--seconds 3600] [--churn 16] "
                 "[--threads 4] [--room-size 16]\n");
    return 2;
  }
  net::SetLogSink([](net::LogLevel level, std::string_view component, std::string_view msg) {
    if (level >= net::LogLevel::Error)
      std::fprintf(stderr, "%.*s: %.*s\n", int(component.size()), component.data(), int(msg.size()), msg.data());
  });
  std::vector<std::shared_ptr<net::socketio::NetworkThread>> threads;
  for (int i = 0; i < o.threads; ++i) threads.push_back(net::socketio::MakeNetworkThread());
  Counters n;
  std::vector<std::unique_ptr<Player>> players;
  for (int i = 0; i < o.clients; ++i) players.push_back(std::make_unique<Player>(i, o, threads[std::size_t(i) % threads.size()], n));

  const auto start = Clock::now();
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / o.hz));
  auto nextTick = start;
  auto nextMinute = start + std::chrono::minutes(1);
  long sent = 0, sentAtMinute = 0, receivedAtMinute = 0;
  int minute = 0, churnAt = 0;
  double t = 0;
  std::printf("soak_clients: %d players in rooms of %d, %.0f Hz, %d s, %d replaced a minute\n", o.clients, o.roomSize,
              o.hz, o.seconds, o.churn);
  std::fflush(stdout);
  while (Clock::now() - start < std::chrono::seconds(o.seconds)) {
    t += 1.0 / o.hz;
    for (auto& p : players) {
      if (p->Open()) {
        p->Move(t);
        ++sent;
      }
    }
    nextTick += period;
    if (Clock::now() >= nextMinute) {
      ++minute;
      nextMinute += std::chrono::minutes(1);
      int open = 0;
      for (const auto& p : players) open += p->Open() ? 1 : 0;
      const long received = n.received.load();
      std::printf("minute %d: %d of %d connected, %ld positions sent, %ld received, %ld joins, %ld disconnects "
                  "(this minute: %s), %ld errors\n",
                  minute, open, o.clients, sent - sentAtMinute, received - receivedAtMinute, n.joined.load(),
                  n.disconnects.load(), n.TakeReasons().c_str(), n.errors.load());
      std::fflush(stdout);
      sentAtMinute = sent;
      receivedAtMinute = received;
      // Players the server sent away come back, as a player would.
      for (int i = 0; i < o.clients; ++i) {
        if (!players[std::size_t(i)]->Kicked()) continue;
        players[std::size_t(i)].reset();
        players[std::size_t(i)] = std::make_unique<Player>(i, o, threads[std::size_t(i) % threads.size()], n);
      }
      // Churn: a few players leave (their client closes) and new ones take their place.
      for (int k = 0; k < o.churn; ++k, ++churnAt) {
        const int i = churnAt % o.clients;
        players[std::size_t(i)].reset();
        players[std::size_t(i)] = std::make_unique<Player>(i, o, threads[std::size_t(i) % threads.size()], n);
      }
    }
    std::this_thread::sleep_until(nextTick);
  }
  int open = 0;
  for (const auto& p : players) open += p->Open() ? 1 : 0;
  std::printf("soak_clients: done after %d minutes: %d of %d connected at the end, %ld positions sent, %ld received\n",
              minute, open, o.clients, sent, n.received.load());
  std::fflush(stdout);
  players.clear();
  return 0;
}
