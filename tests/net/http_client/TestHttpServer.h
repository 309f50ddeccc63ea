/*
 * Serves canned HTTP answers so that client tests need no outside network. The constructor binds
 * the port and starts an accept thread, which gives each connection its own worker thread; a
 * worker answers requests until the peer closes, an error occurs or keep-alive ends. The mutex
 * guards the flags, the open descriptors and additions to the worker list. Destruction wakes each
 * kind of blocked thread in turn before joining it.
 */
#pragma once
// A tiny blocking HTTP/1.1 server on an ephemeral loopback port, one thread per
// connection, for exercising the client. Routes:
//   /echo        -> JSON {method, target, body, content_type, headers{lower-case name: value}}
//   /status/<n>  -> status n with body "status <n>"
//   /bytes       -> the 256 byte values 0..255
//   /big/<n>     -> n bytes of 'x'
//   /slow        -> answers after Release() or the server's end
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <condition_variable>
#include <list>
#include <mutex>
#include <set>
#include <thread>

#include <sys/socket.h>

#include <nlohmann/json.hpp>

namespace skarv::test {

class TestHttpServer {
 public:
  // Port 0 lets the system pick a free port, so parallel test runs do not collide.
  TestHttpServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
    // Started in the body, after the mutex and the flags declared further down have been
    // initialised, because the loop uses them at once.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
  }
  ~TestHttpServer() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    boost::system::error_code ec;
    // Wake the blocking accept with a throwaway connection.
    boost::asio::ip::tcp::socket poke(io_);
    poke.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
    // Once the accept thread has ended no worker can be added, so the list below can be walked
    // without the lock.
    acceptThread_.join();
    {
      std::lock_guard lock(mu_);
      // Ends blocking reads on idle keep-alive connections, whose workers would otherwise wait for
      // a next request and never join.
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    // Joined without the lock, because a finishing worker needs it to remove its descriptor.
    for (auto& t : workers_) t.join();
  }

  unsigned short Port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  void AcceptLoop() {
    for (;;) {
      boost::asio::ip::tcp::socket s(io_);
      boost::system::error_code ec;
      acceptor_.accept(s, ec);
      // Taken after accept returns, so the destructor's wake-up connection finds stopping_ set and
      // gets no worker.
      std::lock_guard lock(mu_);
      if (stopping_ || ec) return;
      workers_.emplace_back([this, sock = std::move(s)]() mutable { Serve(std::move(sock)); });
    }
  }

  void Serve(boost::asio::ip::tcp::socket sock) {
    {
      std::lock_guard lock(mu_);
      open_.insert(sock.native_handle());
    }
    ServeRequests(sock);
    std::lock_guard lock(mu_);
    // Removed before sock is destroyed, so the set does not hold a closed descriptor whose number
    // the system may have reused.
    open_.erase(sock.native_handle());
  }

  void ServeRequests(boost::asio::ip::tcp::socket& sock) {
    namespace http = boost::beast::http;
    // Kept across requests, since a read may already have taken in the start of the next one.
    boost::beast::flat_buffer buf;
    for (;;) {
      http::request<http::string_body> req;
      boost::system::error_code ec;
      http::read(sock, buf, req, ec);
      if (ec) return;
      http::response<http::string_body> res;
      res.version(11);
      res.keep_alive(req.keep_alive());
      const std::string target(req.target());
      if (target == "/echo") {
        nlohmann::ordered_json j;
        j["method"] = std::string(req.method_string());
        j["target"] = target;
        j["body"] = nlohmann::ordered_json::binary({req.body().begin(), req.body().end()});
        j["body_text"] = req.body();
        nlohmann::ordered_json headers = nlohmann::ordered_json::object();
        for (const auto& f : req) {
          std::string name(f.name_string());
          for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          headers[name] = std::string(f.value());
        }
        j["headers"] = headers;
        j.erase("body");
        res.result(200);
        res.set(http::field::content_type, "application/json");
        // Bytes that are not valid UTF-8 are replaced; by default dump would throw on them and end
        // the worker.
        res.body() = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      } else if (target.rfind("/status/", 0) == 0) {
        res.result(static_cast<unsigned>(std::stoi(target.substr(8))));
        res.body() = "status " + target.substr(8);
      } else if (target == "/bytes") {
        res.result(200);
        for (int i = 0; i < 256; ++i) res.body().push_back(static_cast<char>(i));
      } else if (target.rfind("/big/", 0) == 0) {
        res.result(200);
        res.body().assign(std::stoul(target.substr(5)), 'x');
      } else if (target == "/slow") {
        std::unique_lock lock(mu_);
        // Waiting releases the mutex, so other connections go on being served; the destructor's
        // stopping_ also ends it.
        cv_.wait(lock, [&] { return released_ || stopping_; });
        res.result(200);
        res.body() = "late";
      } else {
        res.result(404);
      }
      res.prepare_payload();
      http::write(sock, res, ec);
      if (ec || !req.keep_alive()) return;
    }
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::thread acceptThread_;
  std::list<std::thread> workers_;
  std::set<int> open_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  bool released_ = false;
};

}  // namespace skarv::test
