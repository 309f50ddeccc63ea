/*
 * Checks the rich text parser by flattening its runs into one short string per input and comparing
 * that with a table, so text, flags, colour and size are compared together.
 */
#include <gtest/gtest.h>

#include "engine/ui/Widgets.h"

using namespace engine;
using namespace engine::ui;

namespace {
// Compact form of runs for comparison: text|flags|colour|size per run.
std::string Describe(const std::vector<TextRun>& runs) {
  std::string out;
  for (auto& r : runs) {
    if (!out.empty()) out += " ; ";
    out += "'" + r.text + "'";
    if (r.bold) out += " b";
    if (r.italic) out += " i";
    if (r.hasColor) {
      char buf[32];
      // Adding .5 before the cast rounds to the nearest byte: 128/255 comes to about 128.5 and
      // prints as 80, where a bare cast could fall to 7F.
      std::snprintf(buf, sizeof buf, " #%02X%02X%02X%02X", int(r.color.r * 255 + .5f), int(r.color.g * 255 + .5f),
                    int(r.color.b * 255 + .5f), int(r.color.a * 255 + .5f));
      out += buf;
    }
    // A size of zero or less counts as not set.
    if (r.size > 0) out += " s" + std::to_string(int(r.size));
  }
  return out;
}
}  // namespace

TEST(RichText, TagsNestingAndMalformedInput) {
  struct Case { const char* in; const char* want; };
  // Closing an inner tag brings back the outer value: in the nested colour row, c is red again
  // after the green b. Six-digit colours gain an alpha of FF.
  const Case cases[] = {
    {"plain", "'plain'"},
    {"<b>bold</b> rest", "'bold' b ; ' rest'"},
    {"<color=#FF0000>red</color>", "'red' #FF0000FF"},
    {"<color=#00FF0080>half</color>", "'half' #00FF0080"},
    {"<color=\"#0000FF\">q</color>", "'q' #0000FFFF"},
    {"<color=yellow>y</color>", "'y' #FFEB04FF"},
    {"<size=50>big</size>", "'big' s50"},
    {"<b><i>both</i> b</b>", "'both' b i ; ' b' b"},
    {"<color=#FF0000>a<color=#00FF00>b</color>c</color>", "'a' #FF0000FF ; 'b' #00FF00FF ; 'c' #FF0000FF"},
    // Mismatched order: each kind closes its own.
    {"<b><i>x</b>y</i>", "'x' b i ; 'y' i"},
    // Unclosed tags run to the end.
    {"<b>open", "'open' b"},
    // Malformed or unknown tags stay as text.
    {"a < b > c", "'a < b > c'"},
    {"<color=#GG0000>x</color>", "'<color=#GG0000>x</color>'"},
    {"<color=>x", "'<color=>x'"},
    {"<size=-3>x</size>", "'<size=-3>x</size>'"},
    {"<size=abc>x", "'<size=abc>x'"},
    {"</b>stray", "'</b>stray'"},
    {"<u>under</u>", "'<u>under</u>'"},
    {"<b", "'<b'"},
    {"<<b>x</b>", "'<' ; 'x' b"},
    {"1 < 2 <b>and</b> 3 > 2", "'1 < 2 ' ; 'and' b ; ' 3 > 2'"},
    {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(Describe(ParseRichText(c.in)), c.want) << c.in;
  // Stripping follows the parser's rule: the unknown <x> is text and stays.
  EXPECT_EQ(StripRichText("<b>Hi</b> <color=#FFFFFF>there</color> <x>"), "Hi there <x>");
}
