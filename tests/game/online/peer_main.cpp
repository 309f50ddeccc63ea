// Server side of the online client tests, in a process of its own (the HTTP server
// and the HTTP client libraries cannot share one binary). Modes:
//   fake  - two recording game servers and an info service; prints their ports
//   stack - the real local service stack on free ports
// Then reads one JSON command per line from stdin and answers one JSON line.
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/http/Server.h"
#include "net/socketio/Server.h"
#if SKARV_PEER_STACK
#include "server/stack/Stack.h"
#endif

using Json = nlohmann::ordered_json;

namespace {

// Plays one game server for the client under test: it logs each listed event it receives, greets a
// new connection, answers joins and can cut its clients off. The socket handlers and the command
// loop share events_, sockets_ and full_, so each access to those three takes mu_. io_ is not
// covered by that lock; it is replaced by Restart and used by the command methods.
class GameServer {
 public:
  GameServer() { Open(0); }
  // Closes every transport and listens again on the same port: clients see the
  // connection drop and reconnect by themselves.
  void Restart() {
    // Read first, because Port() asks io_, which is gone after the reset. The old server is
    // stopped and destroyed before Open, so the port is free to bind again. The event log and the
    // full message survive a restart.
    const int port = Port();
    io_->Stop();
    io_.reset();
    {
      // The old sockets belong to the stopped server; left here, a later Drop would try to
      // disconnect them.
      std::lock_guard lock(mu_);
      sockets_.clear();
    }
    Open(port);
  }
  // Port 0 asks for a free port, which Port() reports afterwards; Restart passes that real number
  // back in.
  void Open(int port) {
    net::socketio::ServerOptions o;
    o.address = "127.0.0.1";
    o.port = std::uint16_t(port);
    io_ = std::make_unique<net::socketio::Server>(o);
    io_->Root().OnConnection([this](const net::socketio::SocketPtr& s) {
      // Logged before "register" goes out, so a test whose client has seen "register" will find
      // the connection in the log.
      Record("connection", Json{{"id", s->Id()}});
      {
        std::lock_guard lock(mu_);
        sockets_.push_back(s);
      }
      s->Emit("register", Json{{"id", s->Id()}});
      for (const char* ev : {"joinroom", "savedata", "updateinfo", "onlinecheck", "playerinfo", "move", "levelcomplete",
                             "newscore", "chatking", "trap", "chatmessage", "sendfriendrequest", "acceptfriendrequest",
                             "deletefriend", "onlinecheckmenu"}) {
        // The handler keeps its own std::string, so the test against "joinroom" compares text and
        // not pointers.
        std::string name = ev;
        s->On(name, [this, name](const net::socketio::SocketPtr& so, const Json& args, const net::socketio::Ack&) {
          // Only the first argument is logged. An event without arguments, or with args that is
          // not an array, is logged with null, as in ["move", null].
          Json arg = args.is_array() && !args.empty() ? args[0] : Json();
          Record(name, arg);
          if (name != "joinroom") return;
          std::string full;
          {
            // The message is copied under the lock and used after it, so no emit or join happens
            // while mu_ is held.
            std::lock_guard lock(mu_);
            full = full_;
          }
          // Checks each step of the shape, so a join without a text "room" yields an empty name
          // instead of an exception in the handler.
          const std::string room = arg.is_object() && arg.contains("room") && arg["room"].is_string()
                                       ? arg["room"].get<std::string>()
                                       : "";
          // A full server answers "dc" with the message and never joins the socket to the room.
          if (!full.empty()) {
            so->Emit("dc", Json{{"msg", full}});
            return;
          }
          so->Join(room);
          so->Emit("connectToRoom", Json{{"room", room}});
        });
      }
    });
    io_->Start();
  }
  // Needed because io_ is declared first and so destroyed last: without this stop, a handler could
  // still run after mu_ and events_ are gone.
  ~GameServer() { io_->Stop(); }
  int Port() const { return io_->Port(); }
  void Emit(const std::string& ev, const Json& arg) { io_->Root().Emit(ev, arg); }
  // Takes the whole list in one swap, so a second Drop acts just on sockets connected since the
  // first. The server keeps listening, unlike in Restart.
  void Drop() {
    std::vector<net::socketio::SocketPtr> s;
    {
      std::lock_guard lock(mu_);
      s.swap(sockets_);
    }
    // The lambda holds its own copy of the list, since the local one ends when Drop returns.
    io_->Post([s] {
      for (auto& so : s) so->Disconnect(true);
    });
  }
  // Affects later joins only; sockets already in a room stay there. An empty message opens the
  // server again.
  void Full(const std::string& msg) {
    std::lock_guard lock(mu_);
    full_ = msg;
  }
  // Returns a copy of the whole log since construction. Reading does not clear it, so a test that
  // asks twice sees the earlier entries again.
  Json Events() {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  void Record(const std::string& name, Json arg) {
    std::lock_guard lock(mu_);
    events_.push_back(Json::array({name, std::move(arg)}));
  }
  std::unique_ptr<net::socketio::Server> io_;
  std::mutex mu_;
  Json events_ = Json::array();
  std::vector<net::socketio::SocketPtr> sockets_;
  std::string full_;
};

// Serves documents that the test stores by key, and logs the requests to its routes. HTTP handlers
// and the command loop share docs_, failures_ and requests_ under mu_.
class InfoService {
 public:
  InfoService() {
    net::http::ServerOptions o;
    o.address = "127.0.0.1";
    http_ = std::make_unique<net::http::Server>(o);
    // Builds the handler for one document key. The returned lambda holds key by value, because it
    // is called long after this constructor has ended.
    auto doc = [this](const std::string& key) {
      return [this, key](const net::http::Request& r) {
        Json answer;
        {
          std::lock_guard lock(mu_);
          Json hs = Json::array();
          for (auto& [k, v] : r.headers) hs.push_back(Json::array({k, v}));
          // Logged before the failure check, so a request answered with 503 counts too. Headers
          // are kept as a list of pairs, so their order and repeated names survive.
          requests_.push_back(Json{{"path", r.path}, {"headers", hs}});
          // Counts down one per request: with failures set to 2, the first two requests get 503
          // and the third gets the document.
          auto& fails = failures_[key];
          if (fails > 0) {
            --fails;
            return net::http::Response::Error(503, "down");
          }
          answer = docs_.value(key, Json());
        }
        if (answer.is_null()) return net::http::Response::Error(404, "none");
        // A string document goes out as plain text, not as quoted JSON, which lets a test send a
        // body that is not valid JSON. A missing or null document gives 404.
        if (answer.is_string()) return net::http::Response::Text(answer.get<std::string>());
        return net::http::Response::Json(answer);
      };
    };
    http_->Get("/skarv-config.json", doc("config"));
    http_->Get("/servers", doc("servers"));
    http_->Get("/skarv-update.json", doc("update"));
    http_->Get("/infototal", doc("infototal"));
    // Every map name gets the same document; only the logged path tells the requests apart.
    http_->Get("/map/{name}", doc("map"));
    // Ghost service stand-ins: documents "ghostcount", "ghostids" and "ghostfiles/<id>".
    http_->Get("/ghostcount/{map}", doc("ghostcount"));
    http_->Get("/ghostids/{map}", doc("ghostids"));
    http_->Get("/ghostfiles/{id}", [this](const net::http::Request& r) {
      Json answer;
      {
        std::lock_guard lock(mu_);
        requests_.push_back(Json{{"path", r.path}, {"headers", Json::array()}});
        // Here the id is part of the key: /ghostfiles/7 looks up the flat key "ghostfiles/7". This
        // route does not use the failure counts and logs an empty header list.
        answer = docs_.value("ghostfiles/" + r.params.at("id"), Json());
      }
      if (answer.is_null()) return net::http::Response::Error(404, "no such ghost");
      if (answer.is_string()) return net::http::Response::Text(answer.get<std::string>());
      return net::http::Response::Json(answer);
    });
    // Logs the body and always reports success. Nothing is stored, so an uploaded ghost cannot be
    // fetched unless the test sets it.
    http_->Post("/ghostupload", [this](const net::http::Request& r) {
      std::lock_guard lock(mu_);
      requests_.push_back(Json{{"path", r.path}, {"headers", Json::array()}, {"body", r.body}});
      return net::http::Response::Json(Json{{"ip", "127.0.0.1"}, {"res", "ok"}, {"map", ""}, {"nick", ""}, {"error", ""}});
    });
    http_->Start();
  }
  // Stops the server while mu_ and the documents still exist; http_ is declared first and so would
  // be destroyed after them.
  ~InfoService() { http_->Stop(); }
  int Port() const { return http_->Port(); }
  // Replaces document and failure count under one lock, so no request sees the new one with the
  // old other. A count of 0 cancels failures still pending.
  void Set(const std::string& key, Json value, int failures) {
    std::lock_guard lock(mu_);
    docs_[key] = std::move(value);
    failures_[key] = failures;
  }
  Json Requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  std::unique_ptr<net::http::Server> http_;
  std::mutex mu_;
  Json docs_ = Json::object();
  std::map<std::string, int> failures_;
  Json requests_ = Json::array();
};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "fake";
  // Flushes after every write. The replies end in "\n" without a flush, and on a pipe the waiting
  // parent could otherwise hang.
  std::cout.setf(std::ios::unitbuf);
  if (mode == "stack") {
#if SKARV_PEER_STACK
    server::Settings s;
    s.dataDir = argc > 2 ? argv[2] : "skarv-peer-data";
    // Port 0 for all three lets the system choose; the real numbers are printed once Start has
    // succeeded.
    s.gamePort = 0;
    s.friendsPort = 0;
    s.httpPort = 0;
    server::Stack stack(s);
    std::string err;
    if (!stack.Start(&err)) {
      std::cout << Json{{"error", err}}.dump() << "\n";
      return 1;
    }
    std::cout << Json{{"game", stack.GamePort()}, {"friends", stack.FriendsPort()}, {"http", stack.HttpPort()}}.dump()
              << "\n";
    // In this mode lines are not parsed: each gets {} and "quit" has no effect. The end of stdin
    // stops the stack.
    std::string line;
    while (std::getline(std::cin, line)) std::cout << "{}\n";
    stack.Stop();
    return 0;
#else
    std::cout << Json{{"error", "no service stack in this build"}}.dump() << "\n";
    return 1;
#endif
  }
  GameServer a, b;
  InfoService info;
  // Both constructors have already started their servers, so the parent may connect as soon as it
  // reads this line.
  std::cout << Json{{"game", a.Port()}, {"game2", b.Port()}, {"http", info.Port()}}.dump() << "\n";
  std::string line;
  while (std::getline(std::cin, line)) {
    // With exceptions off, bad text gives a discarded value, which is not an object and so gets
    // the error reply below.
    Json c = Json::parse(line, nullptr, false);
    Json out = Json::object();
    if (!c.is_object()) {
      std::cout << Json{{"error", "bad command"}}.dump() << "\n";
      continue;
    }
    // Only 1 selects the second server; a missing "server" or another number means the first.
    GameServer& g = c.value("server", 0) == 1 ? b : a;
    const std::string cmd = c.value("cmd", "");
    if (cmd == "emit") g.Emit(c["event"], c["arg"]);
    else if (cmd == "drop") g.Drop();
    else if (cmd == "restart") g.Restart();
    else if (cmd == "full") g.Full(c.value("msg", ""));
    else if (cmd == "events") out["events"] = g.Events();
    else if (cmd == "set") info.Set(c["key"], c["value"], c.value("failures", 0));
    else if (cmd == "requests") out["requests"] = info.Requests();
    else if (cmd == "quit") break;
    // Keeps one reply per command: {} for actions and unknown names. "quit" leaves the loop before
    // this, without a reply.
    std::cout << out.dump() << "\n";
  }
  return 0;
}
