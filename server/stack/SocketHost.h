#pragma once
// Puts a room or friends logic object on a Socket.IO server: connections and
// events are handed to the logic's worker thread; the logic's emits go back
// through the server (whose methods queue onto its strand from any thread).
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/socketio/Server.h"
#include "server/core/Metrics.h"
#include "server/services/Outbox.h"
#include "server/stack/Worker.h"

namespace server {

class SocketOutbox final : public Outbox {
 public:
  SocketOutbox(net::socketio::Namespace& ns, const std::string& service)
      : ns_(ns), relayed_(Metrics::Global().Get("skarv_events_relayed_total", Metrics::Label("service", service))) {}
  // Worker thread only.
  void Add(const net::socketio::SocketPtr& s) {
    sockets_[s->Id()] = s;
    connections_ = sockets_.size();
  }
  void Remove(const std::string& id) {
    sockets_.erase(id);
    connections_ = sockets_.size();
  }
  // Any thread (the metrics listener reads them).
  std::size_t Connections() const { return connections_; }
  std::size_t Rooms() const { return rooms_; }

  void Emit(const std::string& conn, std::string_view event, const Json& arg) override {
    if (auto it = sockets_.find(conn); it != sockets_.end()) it->second->Emit(event, arg);
  }
  void EmitRoom(const std::string& room, std::string_view event, const Json& arg, const std::string& except) override {
    auto b = ns_.To(room);
    if (!except.empty()) b.Except(except);
    b.Emit(event, arg);
    ++relayed_;
  }
  void EmitAll(std::string_view event, const Json& arg) override { ns_.Emit(event, arg); }
  void Join(const std::string& conn, const std::string& room) override {
    if (auto it = sockets_.find(conn); it != sockets_.end()) it->second->Join(room);
    ++members_[room];
    rooms_ = members_.size();
  }
  void Leave(const std::string& conn, const std::string& room) override {
    if (auto it = sockets_.find(conn); it != sockets_.end()) it->second->Leave(room);
    if (auto m = members_.find(room); m != members_.end() && --m->second <= 0) members_.erase(m);
    rooms_ = members_.size();
  }
  // The close waits a second so the last emits ("dc") reach the client first;
  // the client closes on its own when it reads them.
  void Disconnect(const std::string& conn) override {
    if (auto it = sockets_.find(conn); it != sockets_.end())
      closing_.push_back({std::chrono::steady_clock::now() + std::chrono::seconds(1), it->second});
  }
  // Worker thread: closes the connections whose grace is over.
  void Sweep() {
    const auto now = std::chrono::steady_clock::now();
    while (!closing_.empty() && closing_.front().first <= now) {
      closing_.front().second->Disconnect(true);
      closing_.pop_front();
    }
  }

 private:
  net::socketio::Namespace& ns_;
  Metrics::Counter& relayed_;
  std::map<std::string, net::socketio::SocketPtr> sockets_;
  std::map<std::string, int> members_;  // room -> members, as the logic joined them
  std::atomic<std::size_t> connections_{0}, rooms_{0};
  std::deque<std::pair<std::chrono::steady_clock::time_point, net::socketio::SocketPtr>> closing_;
};

inline constexpr std::size_t kMaxBacklog = 200000;

// Wires `logic` (OnConnect/OnEvent/OnDisconnect/Tick) to `io`'s root namespace.
template <class Logic>
void WireSocketLogic(net::socketio::Server& io, Logic& logic, SocketOutbox& out, Worker& worker,
                     const std::vector<std::string>& events, const std::string& service) {
  auto& received = Metrics::Global().Get("skarv_events_received_total", Metrics::Label("service", service));
  auto& dropped = Metrics::Global().Get("skarv_refusals_total", Metrics::Label("reason", "backlog-full"));
  io.Root().OnConnection([&logic, &out, &worker, events, &received, &dropped](const net::socketio::SocketPtr& s) {
    worker.Post([&logic, &out, s] {
      out.Add(s);
      logic.OnConnect(s->Id(), s->RemoteAddress());
    });
    for (const auto& name : events)
      s->On(name, [&logic, &worker, name, &received, &dropped](const net::socketio::SocketPtr& sock, Json& args,
                                                               const net::socketio::Ack&) {
        ++received;
        // The handler owns the arguments: the payload moves on to the worker uncopied.
        Json arg = args.is_array() && !args.empty() ? std::move(args[0]) : Json();
        // Events beyond the backlog limit are dropped (the rules rate-limit per connection
        // later; this bounds what a flood can queue). Connects and disconnects always pass.
        if (!worker.TryPost([&logic, id = sock->Id(), name, arg = std::move(arg)] { logic.OnEvent(id, name, arg); },
                            kMaxBacklog))
          ++dropped;
      });
    s->OnDisconnect([&logic, &out, &worker](const net::socketio::SocketPtr& sock, const std::string&) {
      worker.Post([&logic, &out, id = sock->Id()] {
        logic.OnDisconnect(id);
        out.Remove(id);
      });
    });
  });
}

}  // namespace server
