#pragma once
// Engine.IO 4 and Socket.IO 5 packet codec, shared by our client and our server.
//
// Nothing here throws on bad input: every decoder returns a Result whose `error`
// names what was wrong. Binary data travels inside nlohmann::ordered_json as binary values
// (json::binary(bytes)); the encoder swaps them for {"_placeholder":true,"num":n}
// and hands the bytes back as separate attachments, the decoder puts them back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace net::socketio {

using Json = nlohmann::ordered_json;

template <class T>
struct Result {
  std::optional<T> value;
  std::string error;  // empty when value is set

  explicit operator bool() const { return value.has_value(); }
  static Result Ok(T v) { return Result{std::move(v), {}}; }
  static Result Fail(std::string e) { return Result{std::nullopt, std::move(e)}; }
};

// ---------------------------------------------------------------- Engine.IO 4

enum class EioType : std::uint8_t { Open = 0, Close = 1, Ping = 2, Pong = 3, Message = 4, Upgrade = 5, Noop = 6 };

struct EioPacket {
  EioType type = EioType::Message;
  bool binary = false;  // only for Message: data holds raw bytes
  std::string data;     // text after the type digit, or the raw bytes

  static EioPacket Text(EioType t, std::string d = {}) { return EioPacket{t, false, std::move(d)}; }
  static EioPacket Binary(std::string bytes) { return EioPacket{EioType::Message, true, std::move(bytes)}; }
  bool operator==(const EioPacket&) const = default;
};

const char* ToString(EioType t);

// WebSocket: one packet per frame. A binary packet is a binary frame with the raw
// bytes; everything else is a text frame "<digit><data>".
std::string EncodeEioFrame(const EioPacket& p);  // text frames only include the digit
Result<EioPacket> DecodeEioFrame(std::string_view frame, bool binaryFrame);

// Long-polling: one packet as text ("<digit><data>", or "b" + base64 for binary) ...
std::string EncodeEioPolling(const EioPacket& p);
Result<EioPacket> DecodeEioPolling(std::string_view text);
// ... and a whole payload: packets joined with the record separator 0x1e.
constexpr char kRecordSeparator = '\x1e';
std::string EncodePayload(const std::vector<EioPacket>& packets);
void AppendToPayload(std::string& payload, const EioPacket& p);  // adds the separator when needed
Result<std::vector<EioPacket>> DecodePayload(std::string_view body);

std::string Base64Encode(std::string_view bytes);
std::optional<std::string> Base64Decode(std::string_view text);

// ---------------------------------------------------------------- Socket.IO 5

enum class SioType : std::uint8_t {
  Connect = 0, Disconnect = 1, Event = 2, Ack = 3, ConnectError = 4, BinaryEvent = 5, BinaryAck = 6
};
const char* ToString(SioType t);

struct SioPacket {
  SioType type = SioType::Event;
  std::string nsp = "/";
  std::optional<std::uint64_t> ackId;
  std::optional<Json> data;     // absent when the packet carries no JSON
  std::size_t attachments = 0;  // BINARY_* text part: how many attachments follow (0 once put back)
};

// Event names the protocol keeps for itself.
bool IsReservedEventName(std::string_view name);

// An encoded Socket.IO packet: the text (inside an Engine.IO "4" message) and the
// binary attachments that follow it, one Engine.IO binary message each.
struct SioEncoded {
  std::string text;
  std::vector<std::string> attachments;
};

// Encodes `p`. Binary values inside p.data are replaced with placeholders; an EVENT
// or ACK that carries any becomes BINARY_EVENT / BINARY_ACK with its count.
SioEncoded EncodeSio(SioPacket p);
// Text-only encoding when the caller knows there is no binary (the relay fast path).
std::string EncodeSioText(const SioPacket& p);

// Decodes the text part and validates it (event arrays, reserved names, connect and
// error payload shapes). For BINARY_* packets `attachments` tells how many binary
// messages must follow; feed them to Reconstruct.
Result<SioPacket> DecodeSio(std::string_view text);

// Swaps placeholders for the attachments. Each attachment must be referenced by
// exactly one placeholder; out-of-range, repeated or missing ones fail.
Result<Json> Reconstruct(const Json& data, const std::vector<std::string>& attachments);

// Replaces binary values with placeholders (in place) and returns the bytes.
std::vector<std::string> Deconstruct(Json& data);
bool HasBinary(const Json& data);

// Checks the payload shape a packet type allows; returns an error text or empty.
std::string ValidateSio(const SioPacket& p);

// Deepest JSON nesting ([ and {) any packet may carry; deeper text is refused
// before parsing, so nothing later (validation, dumping, placeholder walks)
// recurses without bound.
constexpr int kMaxJsonDepth = 100;
// Whether `text` nests no deeper than `limit`. Brackets inside strings do not
// count; the text is not otherwise validated.
bool DepthWithin(std::string_view text, int limit = kMaxJsonDepth);

// Stateful helper for a connection: feed each Engine.IO message; yields complete
// Socket.IO packets (with binary attachments put back in place).
class SioDecoder {
 public:
  // Returns a packet when one is complete, nullopt when more attachments are
  // expected; an error when the input is malformed.
  Result<std::optional<SioPacket>> FeedText(std::string_view text);
  Result<std::optional<SioPacket>> FeedBinary(std::string bytes);
  bool Reconstructing() const { return pending_.has_value(); }
  void Reset() { pending_.reset(); buffers_.clear(); }

  static constexpr std::size_t kMaxAttachments = 10;

 private:
  std::optional<SioPacket> pending_;
  std::vector<std::string> buffers_;
};

}  // namespace net::socketio
