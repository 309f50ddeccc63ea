/*
 * Writes and reads the JSON text of a demo and, as a second layer, of the input stream embedded in
 * it. Writing appends fixed key texts and values straight to a string; reading runs one forward
 * cursor, Reader, over text that it does not own. The demo parser checks the syntax of "inputs"
 * and keeps its text, and ParseDemoInputs turns that text into values in a separate call. Both
 * parsers reset their output first and again on failure, so a caller gets a whole record or a
 * default one with an error text. Key order matters to the fast path for frames, while the general
 * readers take keys in any order.
 */
#include "game/demos/DemoJson.h"

#include "game/demos/DemoInputs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/Math.h"

namespace game {

namespace {

// ---- writing

void AppendInt(std::string& out, int32_t v) {
  // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of room.
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t Utf8Len(std::string_view s, size_t i) {
  // The lead byte gives the length and the checks on the second byte narrow it to legal code
  // points: C3 A9 gives 2, while C3 at the end of the text gives 0 because cont tests the bounds
  // first. C0 and C1 match no range, since they could start only overlong forms.
  const auto c = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    // Below 0x90 the value would fit in three bytes; after F4, 0x90 and up would lie past
    // U+10FFFF.
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// U+FFFD in UTF-8, put in place of bytes or escapes that form no character.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Appends s as a quoted JSON string. Runs of plain ASCII are copied in one go, and the other bytes
// are handled one character at a time. Valid UTF-8 goes out unescaped.
void AppendString(std::string& out, std::string_view s) {
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      size_t j = i + 1;
      while (j < s.size()) {
        const auto d = static_cast<unsigned char>(s[j]);
        if (d < 0x20 || d == '"' || d == '\\' || d >= 0x80) break;
        ++j;
      }
      out.append(s.data() + i, j - i);
      i = j;
      continue;
    }
    if (c >= 0x80) {
      const size_t n = Utf8Len(s, i);
      if (n == 0) {
        out.append(kReplacement);  // invalid bytes never reach the text
        // Steps over one byte only, so a good character right after the bad byte survives: E2 41
        // becomes U+FFFD and "A".
        ++i;
      } else {
        out.append(s.data() + i, n);
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: {
        static const char* hex = "0123456789abcdef";
        char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.append(u, 6);
      }
    }
    ++i;
  }
  out.push_back('"');
}

// Appends a literal whose length is known at compile time; N counts the closing NUL, which must
// stay out of the text.
template <size_t N>
void Key(std::string& out, const char (&k)[N]) {
  out.append(k, N - 1);
}

}  // namespace

// Writes the shortest digits that read back as the same float, and keeps a whole number
// recognisable as a float: 1 becomes "1.0", 0.25 stays "0.25" and 1e+20 stays as it is because it
// has an exponent.
void AppendJsonFloat(std::string& out, float v) {
  if (!std::isfinite(v)) v = 0;  // JSON has no text for them
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
  bool plain = true;
  for (char* p = buf; p < r.ptr; ++p)
    if (*p == '.' || *p == 'e') plain = false;
  if (plain) out.append(".0");
}

// Appends to out without clearing it, which lets a caller put a byte-order mark in front. The keys
// inside a frame must keep the order and spacing that Reader::FastFrame expects; another layout
// would still be read, but by the slower general way.
void WriteDemoJson(const DemoData& d, std::string& out) {
  // An estimate to save reallocations; the string still grows if frames take more than 80 bytes.
  out.reserve(out.size() + 512 + d.frames.size() * 80);
  Key(out, "{\"nick\":");
  AppendString(out, d.nick);
  Key(out, ",\"mapname\":");
  AppendString(out, d.mapname);
  Key(out, ",\"flagId\":");
  AppendString(out, d.flagId);
  Key(out, ",\"avatarId\":");
  AppendInt(out, d.avatarId);
  Key(out, ",\"knifeId\":");
  AppendInt(out, d.knifeId);
  Key(out, ",\"capeId\":");
  AppendInt(out, d.capeId);
  Key(out, ",\"gloveId\":");
  AppendInt(out, d.gloveId);
  Key(out, ",\"effectId\":");
  AppendInt(out, d.effectId);
  Key(out, ",\"time\":");
  AppendInt(out, d.time);
  Key(out, ",\"len\":");
  AppendInt(out, d.len);
  Key(out, ",\"distance\":");
  AppendInt(out, d.distance);
  Key(out, ",\"frames\":[");
  bool first = true;
  for (const DemoFrame& f : d.frames) {
    if (!first) out.push_back(',');
    first = false;
    Key(out, "{\"t\":");
    AppendJsonFloat(out, f.t);
    Key(out, ",\"x\":");
    AppendInt(out, f.x);
    Key(out, ",\"y\":");
    AppendInt(out, f.y);
    Key(out, ",\"z\":");
    AppendInt(out, f.z);
    Key(out, ",\"rx\":");
    AppendInt(out, f.rx);
    Key(out, ",\"ry\":");
    AppendInt(out, f.ry);
    Key(out, ",\"s\":");
    AppendInt(out, f.s);
    out.push_back('}');
  }
  Key(out, "],\"rankStr\":");
  AppendString(out, d.rankStr);
  Key(out, ",\"rankIdx\":");
  AppendInt(out, d.rankIdx);
  Key(out, ",\"finishTime\":");
  AppendJsonFloat(out, d.finishTime);
  Key(out, ",\"screenWidth\":");
  AppendJsonFloat(out, d.screenWidth);
  Key(out, ",\"screenHeight\":");
  AppendJsonFloat(out, d.screenHeight);
  Key(out, ",\"controlTypeStr\":");
  AppendString(out, d.controlTypeStr);
  Key(out, ",\"controlType\":");
  AppendInt(out, d.controlType);
  Key(out, ",\"appVer\":");
  AppendString(out, d.appVer);
  // Copied verbatim, so d.inputs must already be one valid JSON value. An empty one leaves the key
  // out, because a key with no value would break the text.
  if (!d.inputs.empty()) {
    Key(out, ",\"inputs\":");
    out.append(d.inputs);
  }
  out.push_back('}');
}

std::string DemoJson(const DemoData& d) {
  std::string s;
  WriteDemoJson(d, s);
  return s;
}

// ---- reading

namespace {

// Bounds the recursion of Reader::Skip, so deeply nested text ends in an error and not in an
// exhausted stack.
constexpr int kMaxDepth = 64;

// A cursor over JSON text. Methods that read a required token return false with `error` set, while
// the probing ones (Eat, Null, FastFrame) return false without an error so the caller can try
// something else. The text must outlive the reader and the key views it hands out. SetBase has to
// run before Offset or Fail, which measure from it.
class Reader {
 public:
  Reader(std::string_view t) : p_(t.data()), end_(t.data() + t.size()) {}
  std::string error;

  bool Fail(std::string e) {
    // Keeps the first error: the innermost failure is reported first and names the exact spot, and
    // later calls while unwinding must not hide it. Callers that want to add context change
    // `error` directly.
    if (error.empty()) error = std::move(e) + " (at byte " + std::to_string(offset_base_ + Offset()) + ")";
    return false;
  }
  void SetBase(const char* b) { base_ = b; }
  size_t Offset() const { return size_t(p_ - base_); }

  void Ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  // Consumes c after optional whitespace. On a mismatch the whitespace stays consumed, which is
  // harmless between tokens.
  bool Eat(char c) {
    Ws();
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }
  bool Expect(char c) {
    if (Eat(c)) return true;
    if (p_ >= end_) return Fail(std::string("unexpected end of the text, expected '") + c + "'");
    return Fail(std::string("expected '") + c + "'");
  }
  bool AtEnd() {
    Ws();
    return p_ >= end_;
  }
  // Gives the next significant byte without consuming it, or NUL at the end, which matches none of
  // the characters callers test for. It leaves the cursor on the value itself, past any
  // whitespace.
  char Peek() {
    Ws();
    return p_ < end_ ? *p_ : '\0';
  }

  // A JSON string into out (escapes decoded, invalid UTF-8 replaced).
  bool String(std::string& out) {
    // The loop copies a run of plain ASCII, then deals with the one byte that stopped it: closing
    // quote, control character, non-ASCII byte or escape.
    if (!Expect('"')) return false;
    out.clear();
    for (;;) {
      const char* q = p_;
      while (q < end_) {
        const auto c = static_cast<unsigned char>(*q);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++q;
      }
      out.append(p_, size_t(q - p_));
      p_ = q;
      if (p_ >= end_) return Fail("unterminated string");
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      // JSON requires these to be escaped, so a raw line break inside a string is an error.
      if (c < 0x20) return Fail("control character in a string");
      if (c >= 0x80) {
        const std::string_view rest(p_, size_t(end_ - p_));
        const size_t n = Utf8Len(rest, 0);
        if (n == 0) {
          out.append(kReplacement);
          ++p_;
        } else {
          out.append(p_, n);
          p_ += n;
        }
        continue;
      }
      // Escape.
      ++p_;
      if (p_ >= end_) return Fail("unterminated string");
      const char e = *p_++;
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t cp = 0;
          if (!Hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t lo = 0;
            // Six bytes are needed for a whole second escape; with fewer, or with other text next,
            // the lone surrogate is replaced and the cursor stays put.
            if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
              p_ += 2;
              if (!Hex4(lo)) return false;
              if (lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                AppendCp(out, cp);
              } else {
                out.append(kReplacement);
                AppendCp(out, (lo >= 0xD800 && lo <= 0xDFFF) ? 0xFFFD : lo);
              }
            } else {
              out.append(kReplacement);
            }
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            // A low surrogate with no high one before it.
            out.append(kReplacement);
          } else {
            AppendCp(out, cp);
          }
          break;
        }
        default: return Fail("bad escape in a string");
      }
    }
  }

  // An object key: a view into the text when it holds no escape or non-ASCII byte
  // (the usual case), else decoded into `scratch`.
  bool Key(std::string_view& out, std::string& scratch) {
    // The result points into the text or into scratch, so it is good only until scratch is next
    // written. The fast attempt moves the cursor only on success, so String can start again from
    // the opening quote and report any error.
    Ws();
    if (p_ < end_ && *p_ == '"') {
      const char* q = p_ + 1;
      while (q < end_ && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20 &&
             static_cast<unsigned char>(*q) < 0x80)
        ++q;
      if (q < end_ && *q == '"') {
        out = std::string_view(p_ + 1, size_t(q - p_ - 1));
        p_ = q + 1;
        return true;
      }
    }
    if (!String(scratch)) return false;
    out = scratch;
    return true;
  }

  // A JSON number's text; `integral` tells whether it has no fraction or exponent.
  bool NumberText(std::string_view& text, bool& integral) {
    // Follows the JSON grammar strictly: ".5", "+1" and "1." are refused. A leading zero ends the
    // integer part, so "012" yields "0" and the caller trips over the "12". The cursor moves only
    // on success, so an error offset points at the start of the number.
    Ws();
    const char* s = p_;
    const char* q = p_;
    integral = true;
    if (q < end_ && *q == '-') ++q;
    if (q >= end_ || !IsDigit(*q)) return Fail("expected a number");
    if (*q == '0') {
      ++q;
    } else {
      while (q < end_ && IsDigit(*q)) ++q;
    }
    if (q < end_ && *q == '.') {
      integral = false;
      ++q;
      if (q >= end_ || !IsDigit(*q)) return Fail("bad number");
      while (q < end_ && IsDigit(*q)) ++q;
    }
    if (q < end_ && (*q == 'e' || *q == 'E')) {
      integral = false;
      ++q;
      if (q < end_ && (*q == '+' || *q == '-')) ++q;
      if (q >= end_ || !IsDigit(*q)) return Fail("bad number");
      while (q < end_ && IsDigit(*q)) ++q;
    }
    text = std::string_view(s, size_t(q - s));
    p_ = q;
    return true;
  }

  // An integer field: any JSON number, truncated toward zero and saturated.
  bool Int(int32_t& out) {
    Ws();
    // Fast path: a short plain integer.
    const char* q = p_;
    bool neg = false;
    if (q < end_ && *q == '-') {
      neg = true;
      ++q;
    }
    const char* digits = q;
    int64_t v = 0;
    while (q < end_ && IsDigit(*q) && q - digits < 10) v = v * 10 + (*q++ - '0');
    // Ten digits cannot overflow v, and the clamp does the saturating: 3000000000 becomes
    // 2147483647. An eleventh digit, a fraction, an exponent or a leading zero fails this test and
    // goes through NumberText from the untouched cursor.
    if (q > digits && (q >= end_ || (!IsDigit(*q) && *q != '.' && *q != 'e' && *q != 'E')) &&
        !(*digits == '0' && q - digits > 1)) {
      p_ = q;
      if (neg) v = -v;
      out = int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
      return true;
    }
    std::string_view text;
    bool integral;
    if (!NumberText(text, integral)) return false;
    double d = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    if (r.ec == std::errc::result_out_of_range) d = text[0] == '-' ? -1e300 : 1e300;
    else if (r.ec != std::errc()) return Fail("bad number");
    // The upper limit is settled before the conversion, so FloatToInt is not handed a value at or
    // above it.
    out = d >= 2147483647.0 ? INT32_MAX : engine::math::FloatToInt(d);
    return true;
  }

  bool Float(float& out) {
    std::string_view text;
    bool integral;
    if (!NumberText(text, integral)) return false;
    float f = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), f);
    // from_chars reports both too small and too large this way. Reading again as a double tells
    // them apart: 1e-50 narrows to 0 and is accepted, while 1e40 does not fit and is refused.
    if (r.ec == std::errc::result_out_of_range) {
      double d = 0;
      std::from_chars(text.data(), text.data() + text.size(), d);
      f = float(d);
      if (!std::isfinite(f)) return Fail("number out of the 32-bit float range");
    } else if (r.ec != std::errc()) {
      return Fail("bad number");
    }
    out = f;
    return true;
  }

  // A frame exactly as our writer lays it out ({"t":..,"x":..,"y":..,"z":..,
  // "rx":..,"ry":..,"s":..}, no spaces, plain numbers) read in one pass; false,
  // with the position unchanged and no error, for anything else (the caller then
  // reads it the general way).
  bool FastFrame(DemoFrame& f) {
    // All parsing moves the local q, and p_ is set only after the closing brace has matched. The
    // fields of f may be partly filled on failure, so the caller must reset them. The cursor must
    // already be on the '{', as no whitespace is skipped here.
    const char* q = p_;
    if (!Lit(q, "{\"t\":")) return false;
    {
      const char* d = q + (q < end_ && *q == '-' ? 1 : 0);
      const char* e = d;
      while (e < end_ && IsDigit(*e)) ++e;
      // The digits are checked by hand because from_chars does not enforce JSON's rules, such as
      // the ban on leading zeros. An exponent stops at the ',' test below and sends the frame to
      // the general reader.
      if (e == d || (*d == '0' && e - d > 1)) return false;
      if (e < end_ && *e == '.') {
        const char* frac = ++e;
        while (e < end_ && IsDigit(*e)) ++e;
        if (e == frac) return false;
      }
      if (e >= end_ || *e != ',') return false;
      float t = 0;
      auto r = std::from_chars(q, e, t);
      if (r.ec != std::errc() || r.ptr != e) return false;
      f.t = t;
      q = e;
    }
    // Each PlainInt stops on the ',' or '}' that the next literal begins with, so the chain
    // accepts no gaps and no other order than the one WriteDemoJson uses.
    if (!Lit(q, ",\"x\":") || !PlainInt(q, f.x) || !Lit(q, ",\"y\":") || !PlainInt(q, f.y) || !Lit(q, ",\"z\":") ||
        !PlainInt(q, f.z) || !Lit(q, ",\"rx\":") || !PlainInt(q, f.rx) || !Lit(q, ",\"ry\":") || !PlainInt(q, f.ry) ||
        !Lit(q, ",\"s\":") || !PlainInt(q, f.s) || !Lit(q, "}"))
      return false;
    p_ = q;
    return true;
  }

  bool Double(double& out) {
    std::string_view text;
    bool integral;
    if (!NumberText(text, integral)) return false;
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    // Stricter than Float: a value outside the double range is an error in both directions.
    if (r.ec != std::errc() || !std::isfinite(out)) return Fail("bad number");
    return true;
  }

  // Consumes a null if there is one. The demo readers use it to let a null member keep the value
  // it already has.
  bool Null() {
    Ws();
    if (end_ - p_ >= 4 && std::memcmp(p_, "null", 4) == 0) {
      p_ += 4;
      return true;
    }
    return false;
  }

  // Moves past one value of any kind while checking its syntax. It serves unknown keys, which are
  // thereby tolerated, and finds the end of "inputs". Callers pass the depth they are already at,
  // and each array or object adds one.
  bool Skip(int depth) {
    if (depth > kMaxDepth) return Fail("nesting deeper than " + std::to_string(kMaxDepth));
    const char c = Peek();
    if (c == '"') {
      // Decoded only to validate it and find its end; the result is dropped.
      std::string tmp;
      return String(tmp);
    }
    if (c == '{') {
      ++p_;
      if (Eat('}')) return true;
      std::string k;
      do {
        if (!String(k) || !Expect(':') || !Skip(depth + 1)) return false;
      } while (Eat(','));
      return Expect('}');
    }
    if (c == '[') {
      ++p_;
      if (Eat(']')) return true;
      do {
        if (!Skip(depth + 1)) return false;
      } while (Eat(','));
      return Expect(']');
    }
    // Peek has already moved the cursor onto the first letter. Anything that is not one of these
    // words must be a number, and NumberText reports the error if it is not.
    for (const char* w : {"true", "false", "null"}) {
      const size_t n = std::strlen(w);
      if (size_t(end_ - p_) >= n && std::memcmp(p_, w, n) == 0) {
        p_ += n;
        return true;
      }
    }
    std::string_view text;
    bool integral;
    return NumberText(text, integral);
  }

 private:
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  // The fixed text l at q (advanced past it).
  template <size_t N>
  bool Lit(const char*& q, const char (&l)[N]) const {
    // The length is tested before the compare, so a literal cut off by the end of the text cannot
    // read past it. q is left alone on a mismatch.
    if (size_t(end_ - q) < N - 1 || std::memcmp(q, l, N - 1) != 0) return false;
    q += N - 1;
    return true;
  }
  // A plain integer at q followed by ',' or '}', saturated as Int does.
  bool PlainInt(const char*& q, int32_t& out) const {
    const bool neg = q < end_ && *q == '-';
    const char* d = q + (neg ? 1 : 0);
    const char* e = d;
    int64_t v = 0;
    while (e < end_ && IsDigit(*e) && e - d < 10) v = v * 10 + (*e++ - '0');
    // The number must end right at a separator within ten digits. Anything else, such as "1.5",
    // "07" or eleven digits, returns false and leaves the judgement to Int.
    if (e == d || (*d == '0' && e - d > 1) || e >= end_ || (*e != ',' && *e != '}')) return false;
    out = int32_t(std::clamp<int64_t>(neg ? -v : v, INT32_MIN, INT32_MAX));
    q = e;
    return true;
  }
  bool Hex4(uint32_t& cp) {
    if (end_ - p_ < 4) return Fail("bad \\u escape");
    cp = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = *p_++;
      cp <<= 4;
      if (h >= '0' && h <= '9') cp |= uint32_t(h - '0');
      else if (h >= 'a' && h <= 'f') cp |= uint32_t(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') cp |= uint32_t(h - 'A' + 10);
      else return Fail("bad \\u escape");
    }
    return true;
  }
  // Encodes one code point as UTF-8: 0xE9 becomes C3 (0xC0 | 3) and A9 (0x80 | 0x29). Callers
  // replace surrogates beforehand, and a surrogate pair gives at most 0x10FFFF, so four bytes are
  // enough.
  static void AppendCp(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }

  const char* p_;
  const char* end_;
  const char* base_ = nullptr;
  size_t offset_base_ = 0;
};

// The general frame reader, used when FastFrame declines. Keys may come in any order, missing or
// null ones keep their defaults, unknown ones are skipped, and a repeated key overwrites the
// earlier value. f should therefore arrive freshly reset.
bool ReadFrame(Reader& r, DemoFrame& f, std::string& scratch) {
  if (!r.Expect('{')) return false;
  if (r.Eat('}')) return true;
  std::string_view key;
  do {
    if (!r.Key(key, scratch) || !r.Expect(':')) return false;
    if (r.Null()) continue;
    bool ok = true;
    if (key.size() == 1) {
      switch (key[0]) {
        case 't': ok = r.Float(f.t); break;
        case 'x': ok = r.Int(f.x); break;
        case 'y': ok = r.Int(f.y); break;
        case 'z': ok = r.Int(f.z); break;
        case 's': ok = r.Int(f.s); break;
        default: ok = r.Skip(2);
      }
    } else if (key == "rx") {
      ok = r.Int(f.rx);
    } else if (key == "ry") {
      ok = r.Int(f.ry);
    } else {
      ok = r.Skip(2);
    }
    if (!ok) {
      // Written directly because Fail would keep the existing text. The key view is still good
      // here, as none of the value readers touch scratch.
      r.error = "\"" + std::string(key) + "\": " + r.error;
      return false;
    }
  } while (r.Eat(','));
  return r.Expect('}');
}

}  // namespace

// Reads one demo object. Unknown members are skipped and missing or null ones keep their defaults,
// so texts with more or fewer keys still load; a known key with the wrong type is an error.
bool ParseDemoJson(std::string_view text, DemoData& out, std::string& error, bool allowBom) {
  out = DemoData{};
  if (text.size() > kMaxDemoBytes) {
    error = "demo text larger than " + std::to_string(kMaxDemoBytes >> 20) + " MiB";
    return false;
  }
  if (text.starts_with("\xEF\xBB\xBF")) {
    if (!allowBom) {
      error = "demo text starts with a byte-order mark";
      return false;
    }
    text.remove_prefix(3);
  }
  Reader r(text);
  // Set after the byte-order mark is removed, so Offset counts in the trimmed view, which the
  // substr for "inputs" relies on. Error positions leave the mark out too.
  r.SetBase(text.data());
  // An empty argument means that the reader's own error is passed on.
  auto fail = [&](const std::string& what) {
    error = what.empty() ? r.error : what;
    out = DemoData{};
    return false;
  };
  if (r.Peek() != '{') return fail(text.empty() ? "empty demo text" : "demo text is not a JSON object");
  r.Expect('{');
  std::string key, fkey;
  if (!r.Eat('}')) {
    do {
      if (!r.String(key) || !r.Expect(':')) return fail("");
      // Tested before the type checks, so null is accepted for any member, "frames" and "inputs"
      // included.
      if (r.Null()) continue;
      // The first byte of the value decides whether its type fits the key, which gives an error
      // naming the key before the value is parsed.
      const char c = r.Peek();
      auto str = [&](std::string& s) {
        if (c != '"') return r.Fail("\"" + key + "\" must be a string");
        return r.String(s);
      };
      auto num = [&](int32_t& v) {
        if (c != '-' && (c < '0' || c > '9')) return r.Fail("\"" + key + "\" must be a number");
        return r.Int(v);
      };
      auto flt = [&](float& v) {
        if (c != '-' && (c < '0' || c > '9')) return r.Fail("\"" + key + "\" must be a number");
        return r.Float(v);
      };
      bool ok;
      if (key == "nick") ok = str(out.nick);
      else if (key == "mapname") ok = str(out.mapname);
      else if (key == "flagId") ok = str(out.flagId);
      else if (key == "avatarId") ok = num(out.avatarId);
      else if (key == "knifeId") ok = num(out.knifeId);
      else if (key == "capeId") ok = num(out.capeId);
      else if (key == "gloveId") ok = num(out.gloveId);
      else if (key == "effectId") ok = num(out.effectId);
      else if (key == "time") ok = num(out.time);
      else if (key == "len") ok = num(out.len);
      else if (key == "distance") ok = num(out.distance);
      else if (key == "rankStr") ok = str(out.rankStr);
      else if (key == "rankIdx") ok = num(out.rankIdx);
      else if (key == "finishTime") ok = flt(out.finishTime);
      else if (key == "screenWidth") ok = flt(out.screenWidth);
      else if (key == "screenHeight") ok = flt(out.screenHeight);
      else if (key == "controlTypeStr") ok = str(out.controlTypeStr);
      else if (key == "controlType") ok = num(out.controlType);
      else if (key == "appVer") ok = str(out.appVer);
      else if (key == "inputs") {
        // Kept as text: its syntax is checked here, its meaning by ParseDemoInputs.
        if (c != '{') return fail("\"inputs\" must be an object");
        // Peek has left the cursor on the '{' and Skip stops right after the matching '}', so the
        // kept text carries no surrounding whitespace.
        const size_t from = r.Offset();
        if (!r.Skip(1)) return fail("\"inputs\": " + r.error);
        out.inputs.assign(text.substr(from, r.Offset() - from));
        ok = true;
      }
      else if (key == "frames") {
        if (c != '[') return fail("\"frames\" must be an array");
        r.Expect('[');
        out.frames.clear();
        if (!r.Eat(']')) {
          // A frame is at least 7 bytes of text ("{}" and a comma … a real one ~60).
          out.frames.reserve(std::min(kMaxDemoFrames, text.size() / 64 + 1));
          do {
            // Tested before the list grows, so exactly kMaxDemoFrames frames pass and the next one
            // is refused.
            if (out.frames.size() >= kMaxDemoFrames)
              return fail("more than " + std::to_string(kMaxDemoFrames) + " frames");
            // Peek also skips whitespace before the frame, which FastFrame would not accept.
            if (r.Peek() != '{') return fail("frames[" + std::to_string(out.frames.size()) + "] is not an object");
            DemoFrame& f = out.frames.emplace_back();
            if (r.FastFrame(f)) continue;
            // The failed fast attempt may have stored some fields; without the reset they would
            // stay where the general reader finds no key for them.
            f = DemoFrame{};
            if (!ReadFrame(r, f, fkey)) return fail("frames[" + std::to_string(out.frames.size() - 1) + "]: " + r.error);
          } while (r.Eat(','));
          if (!r.Expect(']')) return fail("");
        }
        ok = true;
      } else ok = r.Skip(1);
      if (!ok) return fail("");
    } while (r.Eat(','));
    if (!r.Expect('}')) return fail("");
  }
  // Trailing whitespace is fine; a second value or stray bytes are not.
  if (!r.AtEnd()) return fail("data after the demo object");
  return true;
}

// ---- the input stream

namespace {

// Like AppendJsonFloat but without the added ".0", so 2 is written as "2". The digits are the
// shortest that read back as the same double.
void AppendDouble(std::string& out, double v) {
  if (!std::isfinite(v)) v = 0;
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void AppendFloats(std::string& out, const float* v, size_t n) {
  out.push_back('[');
  for (size_t k = 0; k < n; ++k) {
    if (k) out.push_back(',');
    AppendJsonFloat(out, v[k]);
  }
  out.push_back(']');
}

// [lead, keys, look_x, look_y, analog_x, analog_y, tapX] without trailing zeros
// (at least lead and keys).
void AppendSample(std::string& out, const std::string& lead, const InputSample& s) {
  // Order gives the values their meaning, so only zeros at the end can go. With dt 0.5, keys 5 and
  // look_x 0.25 alone set, n drops from 5 to 1 and the text is [0.5,5,0.25]. ReadSample fills the
  // rest with zeros.
  const float v[5] = {s.look_x, s.look_y, s.analog_x, s.analog_y, s.tapX};
  size_t n = 5;
  while (n > 0 && v[n - 1] == 0) --n;
  out.push_back('[');
  out.append(lead);
  if (!lead.empty()) out.push_back(',');
  AppendInt(out, s.keys);
  for (size_t k = 0; k < n; ++k) {
    out.push_back(',');
    AppendJsonFloat(out, v[k]);
  }
  out.push_back(']');
}

std::string IntText(int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

// Writes compact JSON in a fixed order, though ParseDemoInputs takes the members in any. The key
// names and array positions used here must match that parser and ReadStart, since unknown keys are
// skipped silently.
std::string EncodeDemoInputs(const DemoInputs& in) {
  std::string out;
  out.reserve(512 + in.frames.size() * 24);
  const RunStartState& s = in.start;
  Key(out, "{\"v\":");
  AppendInt(out, in.version);
  Key(out, ",\"sens\":");
  AppendJsonFloat(out, in.sens);
  Key(out, ",\"control\":");
  AppendInt(out, in.control);
  Key(out, ",\"jumpForce\":");
  AppendJsonFloat(out, in.jumpForce);
  Key(out, ",\"analogBunny\":");
  AppendJsonFloat(out, in.analogBunny);
  Key(out, ",\"start\":{\"gameTime\":");
  AppendDouble(out, s.gameTime);
  Key(out, ",\"fixedTime\":");
  AppendDouble(out, s.fixedTime);
  Key(out, ",\"acc\":");
  AppendDouble(out, s.accumulator);
  Key(out, ",\"levelLoad\":");
  AppendDouble(out, s.levelLoadTime);
  Key(out, ",\"frame\":");
  out.append(IntText(s.frameCount));
  Key(out, ",\"timer\":");
  AppendJsonFloat(out, s.timerStart);
  Key(out, ",\"pos\":");
  AppendFloats(out, s.pos, 3);
  Key(out, ",\"rot\":");
  AppendFloats(out, s.rot, 4);
  Key(out, ",\"cam\":");
  AppendFloats(out, s.cam, 4);
  Key(out, ",\"vel\":");
  AppendFloats(out, s.vel, 3);
  Key(out, ",\"angVel\":");
  AppendFloats(out, s.angVel, 3);
  Key(out, ",\"lookBody\":");
  AppendFloats(out, s.lookBody, 4);
  Key(out, ",\"lookCam\":");
  AppendFloats(out, s.lookCam, 4);
  Key(out, ",\"flags\":[");
  // Stored by position, so the order must stay the one ReadStart uses.
  const bool flags[] = {s.kinematic, s.controlEnabled};
  for (size_t k = 0; k < std::size(flags); ++k) {
    if (k) out.push_back(',');
    out.push_back(flags[k] ? '1' : '0');
  }
  Key(out, "]},\"frames\":[");
  // Reused for all frames, so its storage is not set up anew for each one.
  std::string dt;
  for (size_t k = 0; k < in.frames.size(); ++k) {
    if (k) out.push_back(',');
    dt.clear();
    AppendJsonFloat(dt, in.frames[k].dt);
    AppendSample(out, dt, in.frames[k].in);
  }
  // The sparse lists share one shape, [frame,value] pairs: a value of 0.5 from frame 120 on is
  // written as [120,0.5].
  auto values = [&](const std::vector<FrameValue>& list) {
    for (size_t k = 0; k < list.size(); ++k) {
      if (k) out.push_back(',');
      out.push_back('[');
      AppendInt(out, list[k].frame);
      out.push_back(',');
      AppendJsonFloat(out, list[k].value);
      out.push_back(']');
    }
  };
  Key(out, "],\"scale\":[");
  values(in.scale);
  Key(out, "],\"traps\":[");
  values(in.traps);
  Key(out, "],\"sensAt\":[");
  values(in.sensAt);
  Key(out, "]}");
  return out;
}

namespace {

// A JSON array of up to `max` numbers into v; fewer leave the rest as they are.
bool ReadFloats(Reader& r, float* v, size_t max, size_t* count = nullptr) {
  if (!r.Expect('[')) return false;
  size_t n = 0;
  if (!r.Eat(']')) {
    do {
      // Checked before the store, which keeps v[n++] inside the caller's array. On a later failure
      // the numbers read so far stay in v.
      if (n >= max) return r.Fail("more than " + std::to_string(max) + " numbers");
      if (!r.Float(v[n++])) return false;
    } while (r.Eat(','));
    if (!r.Expect(']')) return false;
  }
  if (count) *count = n;
  return true;
}

// [lead?, keys, look_x, look_y, analog_x, analog_y, tapX], trailing values optional.
bool ReadSample(Reader& r, bool withLead, float& lead, InputSample& s) {
  // The zeros stand in for the values that AppendSample leaves off the end.
  float v[7] = {0, 0, 0, 0, 0, 0, 0};
  size_t n = 0;
  // Shifts the positions by one when a lead is present: with it a sample has two to seven numbers,
  // without it one to six.
  const size_t first = withLead ? 1 : 0;
  if (!ReadFloats(r, v, 6 + first, &n)) return false;
  if (n < first + 1) return r.Fail("a sample needs its keys");
  lead = v[0];
  const float keys = v[first];
  // Nine key bits give at most 511. The range is phrased as a negated test so that a NaN would
  // fail it too, and it must hold before the narrowing to uint16_t.
  if (!(keys >= 0 && keys < 512) || keys != std::floor(keys)) return r.Fail("keys must be an integer in [0, 512)");
  s.keys = uint16_t(keys);
  s.look_x = v[first + 1];
  s.look_y = v[first + 2];
  s.analog_x = v[first + 3];
  s.analog_y = v[first + 4];
  s.tapX = v[first + 5];
  return true;
}

bool FrameIndex(Reader& r, float f, int32_t& out) {
  // A float holds whole numbers exactly up to 16,777,216, far above the limit of 216,000, so
  // reading the index as a float loses nothing.
  if (!(f >= 0 && f < float(kMaxInputFrames)) || f != std::floor(f)) return r.Fail("a frame index out of range");
  out = int32_t(f);
  return true;
}

// Reads an array by handing each new element to `item`, which must consume one entry and set an
// error when it returns false. Clearing first makes a repeated key replace the earlier list, and
// the limit is tested before the list grows.
template <class T, class F>
bool ReadList(Reader& r, std::vector<T>& list, size_t max, F item) {
  if (!r.Expect('[')) return false;
  list.clear();
  if (r.Eat(']')) return true;
  do {
    if (list.size() >= max) return r.Fail("more than " + std::to_string(max) + " entries");
    if (!item(list.emplace_back())) return r.Fail("entry " + std::to_string(list.size() - 1));
  } while (r.Eat(','));
  return r.Expect(']');
}

// Fills s from the "start" object; missing members and the tail of short arrays keep what s
// already holds. Unlike in the demo object, null is not accepted for a known key.
bool ReadStart(Reader& r, RunStartState& s, std::string& scratch) {
  if (!r.Expect('{')) return false;
  if (r.Eat('}')) return true;
  std::string_view key;
  do {
    if (!r.Key(key, scratch) || !r.Expect(':')) return false;
    bool ok = true;
    if (key == "gameTime") ok = r.Double(s.gameTime);
    else if (key == "fixedTime") ok = r.Double(s.fixedTime);
    else if (key == "acc") ok = r.Double(s.accumulator);
    else if (key == "levelLoad") ok = r.Double(s.levelLoadTime);
    else if (key == "frame") {
      double f = 0;
      ok = r.Double(f);
      // The limit is 2^53, up to which a double holds all whole numbers exactly; negative and
      // fractional counts are refused.
      if (ok && !(f >= 0 && f <= 9007199254740992.0 && f == std::floor(f))) ok = r.Fail("frame must be a count");
      s.frameCount = int64_t(f);
    } else if (key == "timer") ok = r.Float(s.timerStart);
    else if (key == "pos") ok = ReadFloats(r, s.pos, 3);
    else if (key == "rot") ok = ReadFloats(r, s.rot, 4);
    else if (key == "cam") ok = ReadFloats(r, s.cam, 4);
    else if (key == "vel") ok = ReadFloats(r, s.vel, 3);
    else if (key == "angVel") ok = ReadFloats(r, s.angVel, 3);
    else if (key == "lookBody") ok = ReadFloats(r, s.lookBody, 4);
    else if (key == "lookCam") ok = ReadFloats(r, s.lookCam, 4);
    else if (key == "flags") {
      // Starts from the same defaults as RunStartState, so [1] sets kinematic and leaves control
      // enabled.
      float f[2] = {0, 1};
      ok = ReadFloats(r, f, 2);
      s.kinematic = f[0] != 0;
      s.controlEnabled = f[1] != 0;
    } else ok = r.Skip(2);
    if (!ok) {
      r.error = "start." + std::string(key) + ": " + r.error;
      return false;
    }
  } while (r.Eat(','));
  return r.Expect('}');
}

}  // namespace

// Reads the text kept in DemoData::inputs. An empty text fails at the first '{', so callers should
// test for a run without inputs beforehand.
bool ParseDemoInputs(std::string_view text, DemoInputs& out, std::string& error) {
  out = DemoInputs{};
  Reader r(text);
  r.SetBase(text.data());
  auto fail = [&](const std::string& where) {
    error = where.empty() ? r.error : where + ": " + r.error;
    out = DemoInputs{};
    return false;
  };
  if (!r.Expect('{')) return fail("");
  std::string scratch;
  // Needed because out.version starts out as the current version, so a text without "v" would
  // otherwise pass as a match.
  bool sawVersion = false;
  if (!r.Eat('}')) {
    std::string_view key;
    do {
      if (!r.Key(key, scratch) || !r.Expect(':')) return fail("");
      // A copy, because the view may point into scratch, which ReadStart overwrites, and the name
      // is still needed for the error text.
      const std::string k(key);
      bool ok = true;
      if (k == "v") {
        ok = r.Int(out.version);
        sawVersion = true;
      } else if (k == "sens") ok = r.Float(out.sens);
      else if (k == "control") ok = r.Int(out.control);
      else if (k == "jumpForce") ok = r.Float(out.jumpForce);
      else if (k == "analogBunny") ok = r.Float(out.analogBunny);
      else if (k == "start") ok = ReadStart(r, out.start, scratch);
      else if (k == "frames") {
        // Assumes about eight bytes of text per frame and caps the guess at the limit: 2,400,000
        // bytes would give 300,001 and so reserve 216,000.
        out.frames.reserve(std::min(kMaxInputFrames, text.size() / 8 + 1));
        ok = ReadList(r, out.frames, kMaxInputFrames, [&](InputFrame& f) { return ReadSample(r, true, f.dt, f.in); });
      } else if (k == "scale" || k == "traps" || k == "sensAt") {
        ok = ReadList(r, k == "scale" ? out.scale : k == "traps" ? out.traps : out.sensAt, kMaxInputEvents, [&](FrameValue& v) {
          float pair[2] = {0, 0};
          size_t n = 0;
          if (!ReadFloats(r, pair, 2, &n)) return false;
          // Both numbers are required; without this test [5] would pass as frame 5 with the value
          // 0.
          if (n != 2) return r.Fail("a [frame, value] pair");
          v.value = pair[1];
          return FrameIndex(r, pair[0], v.frame);
        });
      } else ok = r.Skip(1);
      if (!ok) return fail(k);
    } while (r.Eat(','));
    if (!r.Expect('}')) return fail("");
  }
  if (!r.AtEnd()) {
    error = "data after the inputs object";
    out = DemoInputs{};
    return false;
  }
  // Tested after the whole object has been read, because "v" may stand anywhere in it.
  if (!sawVersion || out.version != DemoInputs::kVersion) {
    error = "inputs version " + std::to_string(out.version) + " is not " + std::to_string(DemoInputs::kVersion);
    out = DemoInputs{};
    return false;
  }
  return true;
}

}  // namespace game
