/*
 * Translates between packet structs and the text or bytes that travel in WebSocket frames and
 * long-polling bodies. Two layers stack: the Engine.IO functions add or strip a type digit, or a
 * `b` plus base64 for polled binary, and the Socket.IO functions handle the message text inside.
 * Outgoing packets pass through EncodeSio, which pulls binary values out before the text is
 * written; incoming text passes through DecodeSio, which parses and then validates. SioDecoder
 * keeps the state between calls: a packet waiting for its attachments, which must be fed in the
 * order they were sent.
 */
#include "net/socketio/Packet.h"

#include <array>
#include <charconv>

#include "net/json/Json.h"

namespace net::socketio {

namespace {

constexpr std::size_t kMaxAckIdDigits = 15;  // stays an exact integer on the JS side

std::string Dump(const Json& j) {
  // Never throws: invalid UTF-8 in strings is replaced rather than refused.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool IsObject(const Json& j) { return j.is_object(); }

// Requires exactly two keys, so an object with extra members stays ordinary data. `num` is not
// checked here: a bad one then fails in ReconstructInto instead of passing through as data.
bool IsPlaceholder(const Json& j) {
  if (!j.is_object() || j.size() != 2) return false;
  auto p = j.find("_placeholder");
  auto n = j.find("num");
  return p != j.end() && p->is_boolean() && p->get<bool>() && n != j.end();
}

bool ReconstructInto(Json& j, const std::vector<std::string>& att, std::vector<bool>& used, std::string& err) {
  if (IsPlaceholder(j)) {
    const Json& n = j["num"];
    // An unsigned value too large for int64 turns negative in the conversion, so the sign test
    // refuses it too.
    if (!n.is_number_integer() || n.get<std::int64_t>() < 0 ||
        static_cast<std::uint64_t>(n.get<std::int64_t>()) >= att.size()) {
      err = "attachment placeholder out of range";
      return false;
    }
    // Copied out now because `n` refers into `j`, which is overwritten below.
    const auto index = static_cast<std::size_t>(n.get<std::int64_t>());
    // Each attachment stands in exactly one place: a repeated placeholder would let
    // a small packet grow without bound when it is re-encoded for relaying.
    if (used[index]) {
      err = "attachment placeholder repeated";
      return false;
    }
    used[index] = true;
    const std::string& bytes = att[index];
    j = Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return true;
  }
  if (j.is_array() || j.is_object()) {
    for (auto& child : j) {
      if (!ReconstructInto(child, att, used, err)) return false;
    }
  }
  return true;
}

// Walks depth first, so attachment numbers follow the order in which the values appear. The bytes
// are copied to `out` before `j` is overwritten, as `b` refers into `j`; the first value found
// gets num 0, the next num 1.
void DeconstructInto(Json& j, std::vector<std::string>& out) {
  if (j.is_binary()) {
    const auto& b = j.get_binary();
    out.emplace_back(b.begin(), b.end());
    j = Json{{"_placeholder", true}, {"num", out.size() - 1}};
    return;
  }
  if (j.is_array() || j.is_object()) {
    for (auto& child : j) DeconstructInto(child, out);
  }
}

constexpr std::array<const char*, 6> kReserved = {"connect", "connect_error", "disconnect",
                                                  "disconnecting", "newListener", "removeListener"};

}  // namespace

// Counts open brackets in one pass without recursion, so the check itself cannot exhaust the
// stack. A stray closing bracket just lowers the count; rejecting it is left to the parser.
bool DepthWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character, so \" does not end the string. A trailing backslash only
      // moves `i` past the end, which stops the loop.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') {
      // With a limit of 100, the 100th open bracket passes and the 101st fails.
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

const char* ToString(EioType t) {
  switch (t) {
    case EioType::Open: return "open";
    case EioType::Close: return "close";
    case EioType::Ping: return "ping";
    case EioType::Pong: return "pong";
    case EioType::Message: return "message";
    case EioType::Upgrade: return "upgrade";
    case EioType::Noop: return "noop";
  }
  return "?";
}

const char* ToString(SioType t) {
  switch (t) {
    case SioType::Connect: return "CONNECT";
    case SioType::Disconnect: return "DISCONNECT";
    case SioType::Event: return "EVENT";
    case SioType::Ack: return "ACK";
    case SioType::ConnectError: return "CONNECT_ERROR";
    case SioType::BinaryEvent: return "BINARY_EVENT";
    case SioType::BinaryAck: return "BINARY_ACK";
  }
  return "?";
}

// ---------------------------------------------------------------- base64

namespace {
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Takes the URL-safe `-` and `_` as well as `+` and `/`, though Base64Encode writes the latter
// pair. Returns -1 for a character outside both alphabets.
int B64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}
}  // namespace

std::string Base64Encode(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                       (static_cast<unsigned char>(in[i + 1]) << 8) | static_cast<unsigned char>(in[i + 2]);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  // One byte left gives two characters and two pads: "A" (0x41) splits into 16 and 16, hence
  // "QQ==". Two bytes left give three and one: "AB" becomes "QUI=".
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view in) {
  while (!in.empty() && in.back() == '=') in.remove_suffix(1);
  // A single leftover character holds 6 bits, too few for a byte. Padding is already stripped, so
  // unpadded input is accepted.
  if (in.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(in.size() * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (char c : in) {
    const int v = B64Value(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    // Emits a byte once 8 bits have gathered. "QQ" gives 12 bits: the top 8 are 0x41 and the last
    // 4 are dropped. Old bits shift out of the unsigned `acc`, and the mask hides those that
    // remain.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return out;
}

// ---------------------------------------------------------------- Engine.IO

std::string EncodeEioFrame(const EioPacket& p) {
  // No type digit here: the WebSocket frame kind already marks the data as binary, and
  // DecodeEioFrame reads such a frame as a Message.
  if (p.binary) return p.data;
  std::string out;
  out.reserve(1 + p.data.size());
  out += static_cast<char>('0' + static_cast<int>(p.type));
  out += p.data;
  return out;
}

Result<EioPacket> DecodeEioFrame(std::string_view frame, bool binaryFrame) {
  if (binaryFrame) return Result<EioPacket>::Ok(EioPacket::Binary(std::string(frame)));
  if (frame.empty()) return Result<EioPacket>::Fail("empty packet");
  const char c = frame[0];
  // The accepted range matches EioType's values 0 to 6, which keeps the cast below valid.
  if (c < '0' || c > '6') return Result<EioPacket>::Fail("unknown packet type");
  return Result<EioPacket>::Ok(EioPacket::Text(static_cast<EioType>(c - '0'), std::string(frame.substr(1))));
}

std::string EncodeEioPolling(const EioPacket& p) {
  if (p.binary) return "b" + Base64Encode(p.data);
  return EncodeEioFrame(p);
}

Result<EioPacket> DecodeEioPolling(std::string_view text) {
  // `b` cannot be confused with a type digit. A lone "b" decodes to an empty binary packet.
  if (!text.empty() && text[0] == 'b') {
    auto bytes = Base64Decode(text.substr(1));
    if (!bytes) return Result<EioPacket>::Fail("invalid base64 in binary packet");
    return Result<EioPacket>::Ok(EioPacket::Binary(std::move(*bytes)));
  }
  return DecodeEioFrame(text, false);
}

void AppendToPayload(std::string& payload, const EioPacket& p) {
  // An empty payload means this is the first packet. That test works because an encoded packet has
  // at least one character, its digit or the `b`.
  if (!payload.empty()) payload += kRecordSeparator;
  payload += EncodeEioPolling(p);
}

std::string EncodePayload(const std::vector<EioPacket>& packets) {
  std::string out;
  for (const auto& p : packets) AppendToPayload(out, p);
  return out;
}

// One bad packet fails the whole payload. A leading, doubled or trailing separator leaves an empty
// part, which DecodeEioPolling refuses.
Result<std::vector<EioPacket>> DecodePayload(std::string_view body) {
  using R = Result<std::vector<EioPacket>>;
  if (body.empty()) return R::Fail("empty payload");
  std::vector<EioPacket> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = body.find(kRecordSeparator, start);
    const std::string_view part = body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    auto p = DecodeEioPolling(part);
    if (!p) return R::Fail(p.error);
    out.push_back(std::move(*p.value));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return R::Ok(std::move(out));
}

// ---------------------------------------------------------------- Socket.IO

bool IsReservedEventName(std::string_view name) {
  for (const char* r : kReserved) {
    if (name == r) return true;
  }
  return false;
}

bool HasBinary(const Json& j) {
  if (j.is_binary()) return true;
  if (j.is_array() || j.is_object()) {
    for (const auto& c : j) {
      if (HasBinary(c)) return true;
    }
  }
  return false;
}

std::vector<std::string> Deconstruct(Json& data) {
  std::vector<std::string> out;
  DeconstructInto(data, out);
  return out;
}

// Works on a copy, so `data` is unchanged on failure. The walk catches repeated and out-of-range
// numbers; the loop over `used` then catches attachments nothing referred to.
Result<Json> Reconstruct(const Json& data, const std::vector<std::string>& attachments) {
  Json copy = data;
  std::string err;
  std::vector<bool> used(attachments.size(), false);
  if (!ReconstructInto(copy, attachments, used, err)) return Result<Json>::Fail(err);
  for (bool u : used) {
    if (!u) return Result<Json>::Fail("attachment without a placeholder");
  }
  return Result<Json>::Ok(std::move(copy));
}

// Writes the fields in the order DecodeSio reads them: type, count and dash, namespace and comma,
// ack id, JSON. A BINARY_EVENT with one attachment, namespace /chat and ack id 12 starts
// `51-/chat,12[`.
std::string EncodeSioText(const SioPacket& p) {
  std::string out;
  out += static_cast<char>('0' + static_cast<int>(p.type));
  if (p.type == SioType::BinaryEvent || p.type == SioType::BinaryAck) {
    out += std::to_string(p.attachments);
    out += '-';
  }
  // The default namespace is left out; DecodeSio falls back to "/" when no slash follows.
  if (!p.nsp.empty() && p.nsp != "/") {
    out += p.nsp;
    out += ',';
  }
  if (p.ackId) out += std::to_string(*p.ackId);
  if (p.data) out += Dump(*p.data);
  return out;
}

// Taken by value because Deconstruct rewrites the data in place.
SioEncoded EncodeSio(SioPacket p) {
  SioEncoded enc;
  if (p.data && HasBinary(*p.data)) {
    enc.attachments = Deconstruct(*p.data);
    if (p.type == SioType::Event) p.type = SioType::BinaryEvent;
    if (p.type == SioType::Ack) p.type = SioType::BinaryAck;
    p.attachments = enc.attachments.size();
  } else if (p.type == SioType::BinaryEvent) {
    p.type = SioType::Event;
  } else if (p.type == SioType::BinaryAck) {
    p.type = SioType::Ack;
  }
  enc.text = EncodeSioText(p);
  return enc;
}

// Later code relies on these checks: Session::HandleSio dereferences the data of events and acks
// and the id of acks without testing them again.
std::string ValidateSio(const SioPacket& p) {
  switch (p.type) {
    case SioType::Connect:
      if (p.data && !IsObject(*p.data)) return "CONNECT payload must be an object";
      return {};
    case SioType::Disconnect:
      if (p.data) return "DISCONNECT carries no payload";
      return {};
    case SioType::ConnectError:
      if (!p.data || !(p.data->is_string() || p.data->is_object())) return "CONNECT_ERROR payload must be a string or an object";
      return {};
    case SioType::Event:
    case SioType::BinaryEvent:
      // Must precede the [0] access below, which needs a non-empty array.
      if (!p.data || !p.data->is_array() || p.data->empty()) return "event payload must be a non-empty array";
      if (!(*p.data)[0].is_string()) return "event name must be a string";
      if (IsReservedEventName((*p.data)[0].get_ref<const std::string&>())) return "reserved event name";
      return {};
    case SioType::Ack:
    case SioType::BinaryAck:
      if (!p.ackId) return "ack without an id";
      if (!p.data || !p.data->is_array()) return "ack payload must be an array";
      return {};
  }
  return "unknown packet type";
}

Result<SioPacket> DecodeSio(std::string_view s) {
  using R = Result<SioPacket>;
  if (s.empty()) return R::Fail("empty packet");
  if (s[0] < '0' || s[0] > '6') return R::Fail("unknown packet type");
  SioPacket p;
  p.type = static_cast<SioType>(s[0] - '0');
  std::size_t i = 1;
  if (p.type == SioType::BinaryEvent || p.type == SioType::BinaryAck) {
    const std::size_t dash = s.find('-', i);
    // At least one and at most three digits, so `n` stays within 999 and cannot overflow. The
    // limit below then lets 10 through and refuses 11.
    if (dash == std::string_view::npos || dash == i || dash - i > 3) return R::Fail("illegal attachments");
    std::size_t n = 0;
    for (std::size_t k = i; k < dash; ++k) {
      if (s[k] < '0' || s[k] > '9') return R::Fail("illegal attachments");
      n = n * 10 + static_cast<std::size_t>(s[k] - '0');
    }
    if (n < 1) return R::Fail("illegal attachments");
    if (n > SioDecoder::kMaxAttachments) return R::Fail("too many attachments");
    p.attachments = n;
    i = dash + 1;
  }
  // Without a comma the rest of the text is the namespace, as in "1/chat". With one,
  // "2/chat,12["a"]" gives /chat, then ack id 12, then the JSON.
  if (i < s.size() && s[i] == '/') {
    const std::size_t comma = s.find(',', i);
    if (comma == std::string_view::npos) {
      p.nsp = std::string(s.substr(i));
      i = s.size();
    } else {
      p.nsp = std::string(s.substr(i, comma - i));
      i = comma + 1;
    }
  }
  // Leading digits are taken as the ack id, which is unambiguous because ValidateSio accepts no
  // payload that is a bare number.
  if (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    std::size_t k = i;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
    if (k - i > kMaxAckIdDigits) return R::Fail("ack id too long");
    std::uint64_t id = 0;
    // The result needs no check: the range holds 1 to 15 digits, which fit in 64 bits.
    std::from_chars(s.data() + i, s.data() + k, id);
    p.ackId = id;
    i = k;
  }
  if (i < s.size()) {
    std::string_view body = s.substr(i);
    // Has to run before the parse, so that deeply nested text never builds a tree.
    if (!DepthWithin(body, kMaxJsonDepth)) return R::Fail("JSON nested too deeply");
    std::string fixed;  // lone surrogates (from JavaScript peers) read as U+FFFD
    if (json::HasLoneSurrogates(body)) {
      // `body` will point into `fixed`, so `fixed` is declared outside this block to outlive the
      // parse.
      fixed.assign(body);
      json::ReplaceLoneSurrogates(fixed);
      body = fixed;
    }
    // The false argument turns exceptions off; bad text yields a discarded value instead.
    Json j = Json::parse(body, nullptr, false);
    if (j.is_discarded()) return R::Fail("invalid JSON");
    p.data = std::move(j);
  }
  if (auto err = ValidateSio(p); !err.empty()) return R::Fail(err);
  return R::Ok(std::move(p));
}

Result<std::optional<SioPacket>> SioDecoder::FeedText(std::string_view text) {
  using R = Result<std::optional<SioPacket>>;
  // The pending packet is kept on this failure. Session::HandleEio reacts by closing the session,
  // and that resets the decoder.
  if (pending_) return R::Fail("text packet while binary attachments were expected");
  auto p = DecodeSio(text);
  if (!p) return R::Fail(p.error);
  // DecodeSio sets a count only for BINARY_* types, so other packets are returned at once.
  if (p.value->attachments > 0) {
    pending_ = std::move(*p.value);
    buffers_.clear();
    return R::Ok(std::nullopt);
  }
  return R::Ok(std::move(*p.value));
}

Result<std::optional<SioPacket>> SioDecoder::FeedBinary(std::string bytes) {
  using R = Result<std::optional<SioPacket>>;
  if (!pending_) return R::Fail("binary data without a binary packet");
  buffers_.push_back(std::move(bytes));
  if (buffers_.size() < pending_->attachments) return R::Ok(std::nullopt);
  // The data is rebuilt before Reset, which clears both the pending packet and the buffers. Reset
  // comes before the error check, so a failed rebuild still leaves the decoder ready for a new
  // packet.
  auto data = Reconstruct(*pending_->data, buffers_);
  SioPacket done = std::move(*pending_);
  Reset();
  if (!data) return R::Fail(data.error);
  done.data = std::move(*data.value);
  // The type stays BINARY_*; only the count is cleared, as the bytes are now inside `data`.
  done.attachments = 0;
  return R::Ok(std::move(done));
}

}  // namespace net::socketio
