#pragma once
// What the room and friends logic needs from a socket transport. The logic keeps
// its own membership; the transport mirrors the rooms so a room emit is encoded once.
#include <string>
#include <string_view>

#include "server/core/Json.h"

namespace server {

class Outbox {
 public:
  virtual ~Outbox() = default;
  virtual void Emit(const std::string& conn, std::string_view event, const Json& arg) = 0;
  // Every member of `room` except `except` (empty: nobody left out).
  virtual void EmitRoom(const std::string& room, std::string_view event, const Json& arg,
                        const std::string& except = {}) = 0;
  virtual void EmitAll(std::string_view event, const Json& arg) = 0;
  virtual void Join(const std::string& conn, const std::string& room) = 0;
  virtual void Leave(const std::string& conn, const std::string& room) = 0;
  // Sends what is queued for the connection, then closes it.
  virtual void Disconnect(const std::string& conn) = 0;
};

}  // namespace server
