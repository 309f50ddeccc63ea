#pragma once
// Raw-wire helpers for the server tests: plain HTTP polling requests and a Beast
// WebSocket client, so tests see exactly the bytes the server sends.
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include "net/json/NetLog.h"
#include "net/socketio/Packet.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using net::socketio::Json;

namespace {

struct HttpReply {
  int status = 0;
  std::string body;
};

void SetReadTimeout(tcp::socket& s, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

HttpReply Http(std::uint16_t port, bhttp::verb method, const std::string& target, const std::string& body = {}) {
  asio::io_context ioc;
  tcp::socket sock(ioc);
  sock.connect({asio::ip::make_address("127.0.0.1"), port});
  SetReadTimeout(sock, 5);
  bhttp::request<bhttp::string_body> req(method, target, 11);
  req.set(bhttp::field::host, "127.0.0.1");
  req.body() = body;
  req.prepare_payload();
  bhttp::write(sock, req);
  beast::flat_buffer buf;
  bhttp::response<bhttp::string_body> res;
  beast::error_code ec;
  bhttp::read(sock, buf, res, ec);
  if (ec) return {-1, ec.message()};
  return {static_cast<int>(res.result_int()), res.body()};
}

std::string Q(const std::string& extra = {}) { return "/socket.io/?EIO=4&transport=polling" + extra; }

// Opens a polling session; returns its sid.
std::string Open(std::uint16_t port) {
  auto r = Http(port, bhttp::verb::get, Q());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.substr(0, 1), "0");
  auto j = Json::parse(r.body.substr(1), nullptr, false);
  return j.is_object() && j.contains("sid") ? j["sid"].get<std::string>() : std::string{};
}

std::vector<std::string> Packets(const std::string& body) {
  std::vector<std::string> out;
  auto p = net::socketio::DecodePayload(body);
  if (p) {
    for (auto& e : *p.value) out.push_back(net::socketio::EncodeEioPolling(e));
  }
  return out;
}

// Polls until a packet starting with `prefix` arrives (answering pings); returns it.
// Packets that arrived with it wait for the next call.
std::string PollFor(std::uint16_t port, const std::string& sid, const std::string& prefix) {
  static std::map<std::string, std::deque<std::string>> backlog;
  auto& queue = backlog[sid];
  for (int i = 0; i < 20; ++i) {
    while (!queue.empty()) {
      std::string p = std::move(queue.front());
      queue.pop_front();
      if (p.rfind(prefix, 0) == 0) return p;
      if (p == "2") Http(port, bhttp::verb::post, Q("&sid=" + sid), "3");
    }
    auto r = Http(port, bhttp::verb::get, Q("&sid=" + sid));
    if (r.status != 200) return "HTTP " + std::to_string(r.status);
    for (auto& p : Packets(r.body)) queue.push_back(std::move(p));
  }
  return "<nothing>";
}

class Ws {
 public:
  Ws(std::uint16_t port, const std::string& query) : ws_(ioc_) {
    ws_.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
    SetReadTimeout(ws_.next_layer(), 5);
    ws_.handshake("127.0.0.1", "/socket.io/?EIO=4&transport=websocket" + query);
  }
  void Send(const std::string& text) { ws_.write(asio::buffer(text)); }
  void SendBinary(const std::string& bytes) {
    ws_.binary(true);
    ws_.write(asio::buffer(bytes));
    ws_.binary(false);
  }
  // Next message that is not a ping (pings are answered), "<closed>", or
  // "<timeout>" when nothing came within 5 s (the stream is unusable after that),
  // so a server that fails to answer or to close fails the test instead of hanging it.
  std::string Next(bool answerPings = true) {
    for (;;) {
      beast::flat_buffer buf;
      beast::error_code ec = asio::error::would_block;
      ws_.async_read(buf, [&ec](beast::error_code e, std::size_t) { ec = e; });
      ioc_.restart();
      ioc_.run_for(std::chrono::seconds(5));
      if (ec == asio::error::would_block) {
        ws_.next_layer().close();
        ioc_.restart();
        ioc_.run();
        return "<timeout>";
      }
      if (ec) return "<closed>";
      std::string s = beast::buffers_to_string(buf.data());
      if (s == "2" && answerPings) {
        Send("3");
        continue;
      }
      return s;
    }
  }
  websocket::stream<tcp::socket>& Stream() { return ws_; }

 private:
  asio::io_context ioc_;
  websocket::stream<tcp::socket> ws_;
};

// A WebSocket peer connected to "/"; null when the server did not open the session
// or did not answer the CONNECT.
std::unique_ptr<Ws> JoinRoot(std::uint16_t port) {
  auto ws = std::make_unique<Ws>(port, "");
  if (ws->Next().substr(0, 1) != "0") return nullptr;
  ws->Send("40");
  if (ws->Next().substr(0, 3) != "40{") return nullptr;
  return ws;
}

struct LogLines {
  std::mutex mu;
  std::vector<std::string> warnings;
  LogLines() {
    net::SetLogSink([this](net::LogLevel level, std::string_view, std::string_view msg) {
      if (level < net::LogLevel::Warning) return;
      std::lock_guard lock(mu);
      warnings.emplace_back(msg);
    });
  }
  ~LogLines() { net::SetLogSink({}); }
  std::vector<std::string> Take() {
    std::lock_guard lock(mu);
    return std::move(warnings);
  }
};

}  // namespace
