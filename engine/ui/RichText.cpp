/*
 * Splits text with b, i, color and size tags into runs of one style each. ParseRichText gathers
 * characters in a buffer and flushes it as a run when it meets something shaped like a tag;
 * ApplyTag then changes the style, or refuses and the tag stays in the text. StripRichText joins
 * the runs' text again.
 */
#include <algorithm>
#include <cctype>
#include <charconv>

#include "engine/render/Material.h"
#include "engine/ui/Widgets.h"

namespace engine::ui {
namespace {

struct NamedColor { const char* name; Vec4 c; };
// Names must be lower case here, since ParseColorValue lowers the input before comparing.
const NamedColor kNamed[] = {
  {"white", {1, 1, 1, 1}}, {"black", {0, 0, 0, 1}}, {"red", {1, 0, 0, 1}}, {"green", {0, 0.5f, 0, 1}},
  {"lime", {0, 1, 0, 1}}, {"blue", {0, 0, 1, 1}}, {"yellow", {1, 0.92f, 0.016f, 1}}, {"cyan", {0, 1, 1, 1}},
  {"magenta", {1, 0, 1, 1}}, {"orange", {1, 0.65f, 0, 1}}, {"grey", {0.5f, 0.5f, 0.5f, 1}},
  {"gray", {0.5f, 0.5f, 0.5f, 1}}, {"purple", {0.5f, 0, 0.5f, 1}},
};

bool ParseColorValue(std::string_view v, Vec4& out) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  if (!v.empty() && v[0] == '#') return render::ParseHexColor(v, out);
  std::string lower(v);
  // The cast matters: std::tolower is undefined for negative values, which bytes of UTF-8 text can
  // be as plain char.
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (auto& n : kNamed)
    if (lower == n.name) {
      out = n.c;
      return true;
    }
  return false;
}

bool ParseSize(std::string_view v, float& out) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  if (v.empty()) return false;
  float f = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), f);
  // The whole value must be a number, so "40" passes and "40px" fails. Writing !(f > 0) also
  // refuses NaN, which f <= 0 would let through.
  if (ec != std::errc() || p != v.data() + v.size() || !(f > 0) || f > 1000) return false;
  out = f;
  return true;
}

// Colours and sizes are stacks, so a closing tag brings back the enclosing value. Each kind is
// tracked on its own, so tags of different kinds may close in any order.
struct Style {
  std::vector<Vec4> colors;
  std::vector<float> sizes;
  int bold = 0, italic = 0;
};

// Applies one tag body ("b", "/color", "size=40") to the style; false if not a tag we know.
bool ApplyTag(std::string_view body, Style& st) {
  if (body == "b") { ++st.bold; return true; }
  if (body == "i") { ++st.italic; return true; }
  // A closing tag with nothing open is refused and so shows up as plain text.
  if (body == "/b") { if (!st.bold) return false; --st.bold; return true; }
  if (body == "/i") { if (!st.italic) return false; --st.italic; return true; }
  if (body == "/color") { if (st.colors.empty()) return false; st.colors.pop_back(); return true; }
  if (body == "/size") { if (st.sizes.empty()) return false; st.sizes.pop_back(); return true; }
  if (body.starts_with("color=")) {
    Vec4 c;
    if (!ParseColorValue(body.substr(6), c)) return false;
    st.colors.push_back(c);
    return true;
  }
  if (body.starts_with("size=")) {
    float s;
    if (!ParseSize(body.substr(5), s)) return false;
    st.sizes.push_back(s);
    return true;
  }
  return false;
}

}  // namespace

std::vector<TextRun> ParseRichText(std::string_view text) {
  std::vector<TextRun> runs;
  Style st;
  std::string cur;
  // Uses the style as it is at the call, so it has to run before a tag changes that style.
  auto flush = [&] {
    if (cur.empty()) return;
    TextRun r;
    r.text = std::move(cur);
    // A moved-from string has an unspecified value, so it is cleared before reuse.
    cur.clear();
    r.hasColor = !st.colors.empty();
    if (r.hasColor) r.color = st.colors.back();
    r.bold = st.bold > 0;
    r.italic = st.italic > 0;
    // Size 0 means that no size tag is open.
    r.size = st.sizes.empty() ? 0 : st.sizes.back();
    // Joins neighbours of equal style. An unknown tag between "a" and "b" flushes "a" first, then
    // stays as text, and this makes one run of it all again.
    if (!runs.empty()) {
      TextRun& last = runs.back();
      if (last.hasColor == r.hasColor && last.color == r.color && last.bold == r.bold && last.italic == r.italic &&
          last.size == r.size) {
        last.text += r.text;
        return;
      }
    }
    runs.push_back(std::move(r));
  };
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '<') {
      size_t close = text.find('>', i + 1);
      size_t nextOpen = text.find('<', i + 1);
      // A second opening bracket before the closing one makes the first plain text, so a lone
      // less-than sign does not swallow the tag after it.
      if (close != std::string_view::npos && (nextOpen == std::string_view::npos || close < nextOpen)) {
        std::string_view body = text.substr(i + 1, close - i - 1);
        Style before = st;
        flush();
        if (ApplyTag(body, st)) {
          i = close + 1;
          continue;
        }
        st = before;
      }
    }
    // After a refused tag only its opening bracket is copied here; the rest follows character by
    // character.
    cur.push_back(text[i]);
    ++i;
  }
  // Tags still open at the end need no closing; their style holds for the last run.
  flush();
  return runs;
}

std::string StripRichText(std::string_view text) {
  std::string out;
  for (auto& r : ParseRichText(text)) out += r.text;
  return out;
}

}  // namespace engine::ui
