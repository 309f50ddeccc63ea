#pragma once
// Rooms of players over loopback Socket.IO against a running game server (our client
// on a few shared network threads): every player joins "Map-<r>" and moves once a
// round; the room's first player only measures, from "move" sent to the position
// arriving in its "playersPos", so each position counts once.
//
// Send times ride in "lx" as milliseconds since the rooms were made: the server
// keeps only positions of plausible size, and a clock's raw count is far past that.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/socketio/Client.h"
#include "server/core/Json.h"

namespace bench_rooms {

class LoopbackRooms {
 public:
  LoopbackRooms(int port, int rooms, int perRoom, int clientThreads)
      : perRoom_(perRoom), players_(rooms * perRoom), t0_(std::chrono::steady_clock::now()) {
    for (int i = 0; i < std::max(1, clientThreads); ++i) threads_.push_back(net::socketio::MakeNetworkThread());
    for (int r = 0; r < rooms; ++r)
      for (int p = 0; p < perRoom; ++p) {
        net::socketio::ClientOptions o;
        o.thread = threads_[std::size_t(r * perRoom + p) % threads_.size()];
        auto c = std::make_unique<net::socketio::Client>("http://127.0.0.1:" + std::to_string(port), o);
        c->On("connectToRoom", [this](const net::socketio::Event&) { ++joined_; });
        if (p == 0)
          c->On("playersPos", [this](const net::socketio::Event& e) {
            const double now = NowMs();
            std::lock_guard lock(mu_);
            for (const auto& [id, pos] : e.Arg().at("res").items())
              if (pos.contains("lx")) latencies_.push_back(now - pos["lx"].get<double>());
          });
        c->Emit("joinroom", server::Json{{"room", "Map-" + std::to_string(r)}});
        clients_.push_back(std::move(c));
      }
  }
  ~LoopbackRooms() { Close(); }
  // Disconnects every player (before the server stops, so none tries again).
  void Close() { clients_.clear(); }

  int players() const { return players_; }

  // Waits up to 30 s for every player to be in its room.
  bool WaitJoined() {
    for (int i = 0; i < 600 && joined_ < players_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return joined_ >= players_;
  }

  // Every player but the measuring ones moves once.
  void Round() {
    x_ += 1;
    for (int i = 0; i < players_; ++i) {
      if (i % perRoom_ == 0) continue;
      clients_[std::size_t(i)]->EmitVolatile(
          "move", server::Json{{"x", x_}, {"y", 0.0}, {"z", 0.0}, {"lx", NowMs()}, {"ly", 0.0}, {"lz", 0.0},
                               {"ry", 0.0}, {"rw", 1.0}, {"pr", "-"}});
    }
  }

  // The latencies measured since the last call, sorted, in milliseconds.
  std::vector<double> TakeLatencies() {
    std::vector<double> out;
    {
      std::lock_guard lock(mu_);
      out.swap(latencies_);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  static double Percentile(const std::vector<double>& sorted, double q) {
    return sorted.empty() ? 0.0 : sorted[std::size_t(q * double(sorted.size() - 1))];
  }

 private:
  double NowMs() const {
    using namespace std::chrono;
    return double(duration_cast<microseconds>(steady_clock::now() - t0_).count()) / 1000.0;
  }

  const int perRoom_, players_;
  const std::chrono::steady_clock::time_point t0_;
  std::vector<std::shared_ptr<net::socketio::NetworkThread>> threads_;
  std::vector<std::unique_ptr<net::socketio::Client>> clients_;
  std::atomic<int> joined_{0};
  std::mutex mu_;
  std::vector<double> latencies_;
  double x_ = 0;
};

}  // namespace bench_rooms
