/*
 * Drives the widgets without a window: the tests build a small object tree, feed it clicks or
 * queued input, and read back rectangles, listener calls and vertex counts. Queued mouse, touch,
 * text and key events reach the widgets when a frame runs, while UI::SimulateClick acts at once.
 * Expected positions count from the bottom left with y growing upward. Runtime, input and screen
 * size are global, so the fixture sets them up anew for each of its tests. The final test checks
 * the line graph's point reduction alone and needs no fixture.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include <filesystem>

#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/platform/Services.h"
#include "engine/render/Components.h"
#include "engine/ui/LineGraph.h"
#include "engine/ui/UI.h"

using namespace engine;
using namespace engine::ui;

namespace {

// Some tests change the screen size and leave it changed, so SetUp has to set it every time;
// TearDown does not restore it.
struct WidgetTest : ::testing::Test {
  Canvas* canvas = nullptr;
  void SetUp() override {
    Runtime::Get().Reset();
    Input::Reset();
    Screen::width = 1920;
    Screen::height = 1080;
    UI::Install();
    GameObject* go = GameObject::Create("Canvas");
    canvas = go->AddComponent<Canvas>();
  }
  void TearDown() override {
    Runtime::Get().Reset();
    Input::Reset();
  }
  // Without a parent the widget goes directly on the canvas. Siblings created later lie on top, so
  // the order of calls decides which one a click meets first.
  GameObject* Widget(const char* name, Vec2 anchor, Vec2 pos, Vec2 size, Transform* parent = nullptr) {
    GameObject* go = GameObject::Create(name, parent ? parent : canvas->transform());
    go->AddComponent<RectTransform>()->Place(anchor, pos, size);
    go->AddComponent<Image>();
    return go;
  }
  static void Frame() { Runtime::Get().Frame(1.0f / 60); }
};

}  // namespace

TEST_F(WidgetTest, RectTransformAnchorsPivotAndCanvasScale) {
  // sizeDelta is added to the span between the anchors. In the second row the anchor is (0, 1080),
  // the offset puts the top edge at 1050, and a height of 80 gives y 970. In the stretched row the
  // span is 1920, so -40 leaves 1880, centred at x 20.
  struct Case { Vec2 aMin, aMax, pivot, pos, size; Rect want; };
  const Case cases[] = {
    {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 50}, {910, 515, 100, 50}},
    {{0, 1}, {0, 1}, {0, 1}, {20, -30}, {200, 80}, {20, 970, 200, 80}},
    {{1, 0}, {1, 0}, {1, 0}, {-10, 10}, {50, 50}, {1860, 10, 50, 50}},
    {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-40, -20}, {20, 10, 1880, 1060}},   // stretched with insets
    {{0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 100}, {0, 980, 1920, 100}},         // top bar
  };
  GameObject* go = GameObject::Create("w", canvas->transform());
  auto* rt = go->AddComponent<RectTransform>();
  for (auto& c : cases) {
    rt->anchorMin = c.aMin;
    rt->anchorMax = c.aMax;
    rt->pivot = c.pivot;
    rt->anchoredPosition = c.pos;
    rt->sizeDelta = c.size;
    Rect r = rt->WorldRect();
    EXPECT_NEAR(r.x, c.want.x, 1e-3f);
    EXPECT_NEAR(r.y, c.want.y, 1e-3f);
    EXPECT_NEAR(r.width, c.want.width, 1e-3f);
    EXPECT_NEAR(r.height, c.want.height, 1e-3f);
  }
  // Half the reference resolution: everything halves on screen, canvas units stay.
  Screen::width = 960;
  Screen::height = 540;
  // The last case left the pivot at (0.5, 1), yet the rectangle expected below starts exactly at
  // (100, 100), so Place has to set the pivot along with the anchor.
  rt->Place({0, 0}, {100, 100}, {200, 100});
  EXPECT_FLOAT_EQ(canvas->scaleFactor(), 0.5f);
  EXPECT_EQ(rt->WorldRect(), (Rect{100, 100, 200, 100}));
  EXPECT_EQ(rt->ScreenRect(), (Rect{50, 50, 100, 50}));
  // A wider screen matched half by width and half by height.
  Screen::width = 2560;
  Screen::height = 1080;
  // The ratios are 2560 / 1920 = 1.333 for width and 1080 / 1080 = 1 for height. They combine as a
  // geometric mean, giving about 1.155, not the plain average of 1.167.
  EXPECT_NEAR(canvas->scaleFactor(), std::sqrt(2560.0f / 1920.0f), 1e-4f);
  // Child of a child, and x scale for a progress bar shrinking toward its pivot.
  Screen::width = 1920;
  Screen::height = 1080;
  GameObject* bar = Widget("bar", {0, 0}, {0, 0}, {400, 40});
  bar->GetComponent<RectTransform>()->pivot = Vec2(0, 0);
  GameObject* fill = GameObject::Create("fill", bar->transform());
  auto* frt = fill->AddComponent<RectTransform>();
  frt->Stretch();
  // With the pivot on the left edge, the scale of 0.25 shrinks 400 to 100 while x stays 0. A
  // centred pivot would have moved the left edge to 150.
  frt->pivot = Vec2(0, 0.5f);
  fill->transform()->SetLocalScale({0.25f, 1, 1});
  EXPECT_EQ(frt->WorldRect(), (Rect{0, 0, 100, 40}));
}

TEST_F(WidgetTest, ClickReachesTheVisibleButtonNotItsHiddenSibling) {
  GameObject* a = Widget("A", {0.5f, 0.5f}, {0, 0}, {300, 100});
  GameObject* b = Widget("B", {0.5f, 0.5f}, {0, 0}, {300, 100});  // drawn later, on top
  auto* ba = a->AddComponent<Button>();
  auto* bb = b->AddComponent<Button>();
  int clicksA = 0, clicksB = 0;
  ba->onClick.AddListener([&] { ++clicksA; });
  bb->onClick.AddListener([&] { ++clicksB; });
  Vec2 centre(960, 540);

  EXPECT_TRUE(UI::SimulateClick(centre));
  EXPECT_EQ(clicksB, 1);  // the top one takes it
  EXPECT_EQ(clicksA, 0);

  b->SetActive(false);  // a hidden panel catches nothing
  EXPECT_TRUE(UI::SimulateClick(centre));
  EXPECT_EQ(clicksA, 1);
  EXPECT_EQ(clicksB, 1);

  ba->interactable = false;  // not interactable: nothing fires
  // The result tells whether a click was taken, not whether something lay under the pointer: A is
  // still there and visible.
  EXPECT_FALSE(UI::SimulateClick(centre));
  EXPECT_EQ(clicksA, 1);
  ba->interactable = true;

  EXPECT_FALSE(UI::SimulateClick({10, 10}));  // empty space
  // A itself is active and interactable again, so only its hidden parent can explain the miss.
  canvas->gameObject()->SetActive(false);     // the whole canvas hidden
  EXPECT_FALSE(UI::SimulateClick(centre));
  EXPECT_EQ(clicksA, 1);
}

TEST_F(WidgetTest, MouseAndTouchPressesFollowFramesAndReleaseInside) {
  GameObject* go = Widget("Btn", {0.5f, 0.5f}, {0, 0}, {300, 100});
  auto* btn = go->AddComponent<Button>();
  int clicks = 0, downs = 0, ups = 0;
  btn->onClick.AddListener([&] { ++clicks; });
  btn->onPointerDown.AddListener([&] { ++downs; });
  btn->onPointerUp.AddListener([&] { ++ups; });

  // Mouse: press inside, release inside -> one click.
  Input::QueueMouseMove({960, 540});
  // The press and the release get a frame each, which lets the test see the pressed state in
  // between and shows that the click belongs to the release.
  Input::QueueMouseButton(0, true);
  Frame();
  EXPECT_TRUE(btn->pressed());
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(clicks, 0);
  Input::QueueMouseButton(0, false);
  Frame();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(ups, 1);

  // Mouse: press inside, slide out, release outside -> no click.
  Input::QueueMouseButton(0, true);
  Frame();
  Input::QueueMouseMove({100, 100});
  // The move and the release arrive in the same frame, so the release must be judged at the new
  // position. onPointerUp still fires, which gives whatever began on the press its end even when
  // no click follows.
  Input::QueueMouseButton(0, false);
  Frame();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(ups, 2);

  // A finger: began and ended on the button.
  Input::QueueTouchDown(3, {950, 530});
  Frame();
  EXPECT_TRUE(btn->pressed());
  // The finger lifts five units away from where it landed. Such a small shift must still count as
  // a tap, and the id 3 ties this release to its press.
  Input::QueueTouchUp(3, {955, 535});
  Frame();
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(btn->pressed());
}

TEST_F(WidgetTest, ToggleSliderAndTint) {
  GameObject* tg = Widget("Toggle", {0.5f, 0.5f}, {0, 300}, {80, 80});
  auto* toggle = tg->AddComponent<Toggle>();
  GameObject* check = Widget("Check", {0.5f, 0.5f}, {0, 0}, {40, 40}, tg->transform());
  toggle->graphic = check->GetComponent<Image>();
  std::vector<bool> seen;
  toggle->onValueChanged.AddListener([&](bool v) { seen.push_back(v); });
  // The toggle's centre is at 540 + 300 = 840. The check mark is its child and lies on top there,
  // so the click has to find its way from the child to the Toggle.
  UI::SimulateClick({960, 840});
  UI::SimulateClick({960, 840});
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  EXPECT_FALSE(check->GetComponent<Image>()->enabled());
  // Setting the state silently skips the listeners but must still update the check mark, or the
  // picture and the state would disagree.
  toggle->SetIsOnWithoutNotify(true);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(check->GetComponent<Image>()->enabled());

  GameObject* sg = Widget("Slider", {0, 0}, {0, 0}, {1000, 40});
  sg->GetComponent<RectTransform>()->pivot = Vec2(0, 0);
  auto* slider = sg->AddComponent<Slider>();
  slider->minValue = 0;
  slider->maxValue = 10;
  slider->wholeNumbers = true;
  std::vector<float> values;
  slider->onValueChanged.AddListener([&](float v) { values.push_back(v); });
  Input::QueueMouseMove({250, 20});
  // The track is 1000 wide for values 0 to 10, so x 250 means 2.5, which becomes 3. The release
  // frame adds no third entry because the value is still 10 by then.
  Input::QueueMouseButton(0, true);
  Frame();
  Input::QueueMouseMove({5000, 20});  // dragged past the end: clamped
  Frame();
  Input::QueueMouseButton(0, false);
  Frame();
  EXPECT_EQ(values, (std::vector<float>{3, 10}));  // 2.5 rounds half away from zero
  // NaN compares false with everything, so comparing against the two limits may not catch it. The
  // slider has to end on a real number, here 0.
  slider->SetValue(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(slider->value(), 0);

  // Tint by state: disabled buttons draw with the disabled colour.
  auto* b = Widget("B", {0.5f, 0.5f}, {0, -300}, {100, 100})->AddComponent<Button>();
  EXPECT_EQ(b->CurrentTint(), b->colors.normal);
  b->interactable = false;
  EXPECT_EQ(b->CurrentTint(), b->colors.disabled);
}

TEST_F(WidgetTest, InputFieldFocusTypingFiltersAndClipboard) {
  GameObject* go = Widget("Field", {0.5f, 0.5f}, {0, 0}, {400, 60});
  auto* field = go->AddComponent<InputField>();
  GameObject* tgo = GameObject::Create("Text", go->transform());
  tgo->AddComponent<RectTransform>()->Stretch();
  auto* text = tgo->AddComponent<Text>();
  field->textComponent = text;
  field->characterLimit = 6;
  std::vector<std::string> ended;
  field->onEndEdit.AddListener([&](const std::string& s) { ended.push_back(s); });

  Input::QueueText("ignored");  // not focused yet
  Frame();
  EXPECT_EQ(field->text(), "");
  UI::SimulateClick({960, 540});
  EXPECT_TRUE(field->isFocused());
  // The six characters kept take nine bytes in UTF-8, so a limit counted in bytes would have cut
  // the name short.
  Input::QueueText("Çağrı<b>!");  // multi-byte letters count as one each; limit 6
  Frame();
  EXPECT_EQ(field->text(), "Çağrı<");
  Input::QueueKey(KeyCode::Backspace, true);
  Frame();
  EXPECT_EQ(field->text(), "Çağrı");
  EXPECT_FALSE(text->richText);  // typed tags show as typed
  Input::QueueKey(KeyCode::Backspace, false);
  Input::QueueKey(KeyCode::Return, true);
  Frame();
  EXPECT_FALSE(field->isFocused());
  // Return ends the editing and reports the final text once, without the character that was
  // deleted.
  EXPECT_EQ(ended, std::vector<std::string>{"Çağrı"});

  // Filters by content type; paste goes through the same filter.
  struct Case { ContentType type; const char* typed; const char* want; };
  // A minus survives only in first place and a decimal point only once: "-12a3-" loses its last
  // minus and "3.1.4x" its second point.
  const Case cases[] = {
    {ContentType::IntegerNumber, "-12a3-", "-123"},
    {ContentType::DecimalNumber, "3.1.4x", "3.14"},
    {ContentType::Alphanumeric, "ab c_1!", "abc1"},
    {ContentType::Standard, "a\nb\tc", "abc"},
  };
  // Zero lifts the limit; at six, the eleven characters pasted further down would not fit.
  field->characterLimit = 0;
  for (auto& c : cases) {
    field->contentType = c.type;
    field->SetText("");
    field->Type(c.typed);
    EXPECT_EQ(field->text(), c.want) << c.typed;
  }
  field->contentType = ContentType::Standard;
  field->SetText("");
  // A pasted line break becomes a space, which keeps the words apart, while a typed one in the
  // table above is simply dropped.
  Clipboard::SetText("pasted\ntext");
  field->Paste();
  EXPECT_EQ(field->text(), "pasted text");
  field->contentType = ContentType::Password;
  // Update writes the shown text into the text component. In password mode that is one star per
  // character, eleven for "pasted text".
  field->Update();
  EXPECT_EQ(text->text, "***********");

  // Clicking elsewhere ends editing.
  UI::SimulateClick({960, 540});
  EXPECT_TRUE(field->isFocused());
  UI::SimulateClick({10, 10});
  EXPECT_FALSE(field->isFocused());
}

TEST_F(WidgetTest, ScrollListClipsScrollsAndGoesBackToTop) {
  GameObject* view = Widget("View", {0.5f, 0.5f}, {0, 0}, {400, 300});
  auto* scroll = view->AddComponent<ScrollRect>();
  GameObject* content = GameObject::Create("Content", view->transform());
  auto* crt = content->AddComponent<RectTransform>();
  // Anchors and pivot on the top edge make the content grow downward, so anchoredPosition.y is the
  // distance scrolled from the top.
  crt->anchorMin = {0, 1};
  crt->anchorMax = {1, 1};
  crt->pivot = {0.5f, 1};
  crt->sizeDelta = {0, 0};
  auto* layout = content->AddComponent<VerticalLayoutGroup>();
  layout->spacing = 10;
  std::vector<Button*> rows;
  for (int i = 0; i < 10; ++i) {
    GameObject* row = Widget("Row", {0, 1}, {0, 0}, {0, 90}, content->transform());
    rows.push_back(row->AddComponent<Button>());
  }
  scroll->content = crt;
  // Arranging by hand sizes the content before any frame has run; the scroll range depends on that
  // height.
  layout->Arrange();
  EXPECT_FLOAT_EQ(crt->sizeDelta.y, 10 * 90 + 9 * 10);
  EXPECT_FLOAT_EQ(scroll->scrollRange(), 990 - 300);
  // The normalized position is 1 at the top and 0 at the bottom of the 690-unit range.
  EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 1);

  // Row 5 is below the view: clipped away, so a click there hits nothing.
  Rect row5 = rows[5]->GetComponent<RectTransform>()->ScreenRect();
  // Row 5 starts 500 units below the top of the content, while the view shows only the first 300.
  EXPECT_FALSE(UI::SimulateClick(row5.center()));
  // The wheel scrolls; then row 5 is reachable.
  Input::QueueMouseMove({960, 540});
  Input::QueueScroll({0, -8});
  Frame();
  EXPECT_LT(scroll->verticalNormalizedPosition(), 0.5f);
  int clicked = -1;
  // i is captured by value; by reference, the listeners would refer to a loop variable that no
  // longer exists when they run.
  for (int i = 0; i < 10; ++i) rows[size_t(i)]->onClick.AddListener([&, i] { clicked = i; });
  row5 = rows[5]->GetComponent<RectTransform>()->ScreenRect();
  EXPECT_TRUE(UI::SimulateClick(row5.center()));
  EXPECT_EQ(clicked, 5);
  scroll->ScrollToTop();
  EXPECT_FLOAT_EQ(crt->anchoredPosition.y, 0);
  // A huge step must stop at the end of the range instead of pushing the content out of the view.
  scroll->ScrollBy(1e9f);
  EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 0);

  // A finger drag on a row scrolls the list and does not click the row.
  scroll->ScrollToTop();
  clicked = -1;
  Input::QueueTouchDown(1, {960, 500});
  Frame();
  // The content follows the finger one to one, from 500 to 700, hence 200. The drag carries on
  // although 700 is already above the view's top edge at 690.
  Input::QueueTouchMove(1, {960, 700});
  Frame();
  Input::QueueTouchUp(1, {960, 700});
  Frame();
  EXPECT_EQ(clicked, -1);
  EXPECT_NEAR(crt->anchoredPosition.y, 200, 1);
}

TEST_F(WidgetTest, DrawListsHoldTextAndImagesHeadless) {
  GameObject* panel = Widget("Panel", {0.5f, 0.5f}, {0, 0}, {600, 200});
  panel->GetComponent<Image>()->cornerRadius = 12;
  GameObject* tgo = GameObject::Create("Label", panel->transform());
  tgo->AddComponent<RectTransform>()->Stretch();
  auto* text = tgo->AddComponent<Text>();
  text->text = "<b>Hello</b> <color=#FF0000>world</color>, a line that wraps inside the panel";
  UI::BuildDrawData();
  int withText = UI::lastVertexCount();
  // The two are the panel's image and the label's text; the canvas itself is not counted.
  EXPECT_EQ(UI::lastWidgetCount(), 2);
  text->text.clear();
  UI::BuildDrawData();
  // The text has 39 visible characters, or 156 vertices, so a margin of 120 holds without
  // depending on the exact count.
  EXPECT_LT(UI::lastVertexCount() + 120, withText);  // four vertices per visible glyph
  // Wrapping: narrower means taller.
  text->text = "one two three four five six seven eight";
  // A width of 0 means no wrapping, so wide has the height of a single line. More than twice that
  // height takes at least three lines.
  Vec2 wide = text->PreferredSize(0), narrow = text->PreferredSize(200);
  EXPECT_GT(narrow.y, wide.y * 2);
  EXPECT_LE(narrow.x, 200);
  // Malformed tags draw as text and do not crash.
  text->text = "<color=#zz>x</b><size=>y<";
  UI::BuildDrawData();
  // All 25 characters should show, which makes 100 vertices, and the panel adds its own. Had the
  // broken tags been swallowed, only a few glyphs would be left.
  EXPECT_GT(UI::lastVertexCount(), 100);
}

// A nick in a script outside the fixed ranges (Greek from DejaVu, CJK and Hangul
// from the wide font) shows from the next frame; a character no font has is asked
// for once, not rebuilt every frame.
TEST_F(WidgetTest, CharactersOutsideTheAtlasAreAddedForTheNextFrame) {
  const std::string wqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
  // Where this font is not installed, the test still covers the Greek letters and leaves out the
  // others.
  const bool haveWide = std::filesystem::exists(wqy);
  if (haveWide) UI::SetWideGlyphs(wqy, 0, {});
  GameObject* tgo = GameObject::Create("Nick", canvas->transform());
  tgo->AddComponent<RectTransform>()->Place({0.5f, 0.5f}, {0, 0}, {400, 60});
  auto* text = tgo->AddComponent<Text>();
  text->text = "\u03A9\u03BC\u03AD\u03B3\u03B1 \u65E5\u672C \uD55C \uFFFF";  // Ωμέγα 日本 한, a noncharacter
  const ImFont* font = UI::Font(false, false);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->FindGlyphNoFallback(0x03A9), nullptr);
  // Measuring meets the missing characters and the frame that follows has them added, so the
  // lookups come only after both.
  text->PreferredSize(0);
  Frame();
  // The font is fetched again because adding characters may replace it, and the earlier pointer
  // must not be used after that.
  font = UI::Font(false, false);
  EXPECT_NE(font->FindGlyphNoFallback(0x03A9), nullptr);
  EXPECT_NE(font->FindGlyphNoFallback(0x03B3), nullptr);
  if (haveWide) {
    EXPECT_NE(font->FindGlyphNoFallback(0x65E5), nullptr);
    EXPECT_NE(font->FindGlyphNoFallback(0xD55C), nullptr);
    EXPECT_NE(UI::Font(true, false)->FindGlyphNoFallback(0x672C), nullptr);  // the bold face too
  }
  EXPECT_EQ(font->FindGlyphNoFallback(0xFFFF), nullptr);
  const int generation = UI::fontGeneration();
  // U+FFFF is still missing, so a request repeated every frame would raise the generation during
  // these three rounds.
  for (int i = 0; i < 3; ++i) {
    text->PreferredSize(0);
    Frame();
  }
  EXPECT_EQ(UI::fontGeneration(), generation);
  // The wide font is a global setting; clearing it lets the next test start without it.
  UI::SetWideGlyphs("", 0, {});
}

TEST_F(WidgetTest, GridAndHorizontalLayoutsPlaceCellsInOrder) {
  GameObject* gridGo = Widget("Grid", {0, 1}, {0, 0}, {340, 0});
  gridGo->GetComponent<RectTransform>()->pivot = Vec2(0, 1);
  auto* grid = gridGo->AddComponent<GridLayoutGroup>();
  grid->cellSize = {100, 50};
  grid->spacing = {10, 5};
  std::vector<RectTransform*> cells;
  for (int i = 0; i < 7; ++i) cells.push_back(Widget("Cell", {0, 0}, {0, 0}, {1, 1}, gridGo->transform())->GetComponent<RectTransform>());
  cells[4]->gameObject()->SetActive(false);  // hidden cells take no place
  grid->Arrange();
  // 340 wide fits three 100-wide cells with 10 between.
  EXPECT_EQ(cells[0]->WorldRect(), (Rect{0, 1030, 100, 50}));
  EXPECT_EQ(cells[2]->WorldRect(), (Rect{220, 1030, 100, 50}));
  EXPECT_EQ(cells[3]->WorldRect(), (Rect{0, 975, 100, 50}));
  // Cell 5 moves into the place hidden cell 4 would have had, the second in its row. The y is 1080
  // - 50 - 5 - 50 = 975.
  EXPECT_EQ(cells[5]->WorldRect(), (Rect{110, 975, 100, 50}));
  // Six visible cells make two rows. Had the hidden one counted, there would be a third row and a
  // height of 160.
  EXPECT_FLOAT_EQ(gridGo->GetComponent<RectTransform>()->sizeDelta.y, 50 * 2 + 5);

  GameObject* rowGo = Widget("Row", {0, 0}, {0, 0}, {0, 60});
  rowGo->GetComponent<RectTransform>()->pivot = Vec2(0, 0);
  auto* row = rowGo->AddComponent<HorizontalLayoutGroup>();
  row->spacing = 4;
  auto* a = Widget("A", {0, 0}, {0, 0}, {30, 1}, rowGo->transform())->GetComponent<RectTransform>();
  auto* b = Widget("B", {0, 0}, {0, 0}, {50, 1}, rowGo->transform())->GetComponent<RectTransform>();
  // The children keep their own widths but take the row's height of 60. B starts at 30 + 4 = 34,
  // and the row's width becomes 34 + 50 = 84.
  row->Arrange();
  EXPECT_EQ(a->WorldRect(), (Rect{0, 0, 30, 60}));
  EXPECT_EQ(b->WorldRect(), (Rect{34, 0, 50, 60}));
  EXPECT_FLOAT_EQ(rowGo->GetComponent<RectTransform>()->sizeDelta.x, 84);
}

TEST_F(WidgetTest, CanvasGroupFadesLocksAndLetsThePointerThrough) {
  GameObject* back = Widget("Back", {0.5f, 0.5f}, {0, 0}, {300, 100});
  auto* backBtn = back->AddComponent<Button>();
  GameObject* panel = Widget("Panel", {0.5f, 0.5f}, {0, 0}, {400, 200});
  auto* group = panel->AddComponent<CanvasGroup>();
  GameObject* front = Widget("Front", {0.5f, 0.5f}, {0, 0}, {300, 100}, panel->transform());
  auto* frontBtn = front->AddComponent<Button>();
  int backClicks = 0, frontClicks = 0;
  backBtn->onClick.AddListener([&] { ++backClicks; });
  frontBtn->onClick.AddListener([&] { ++frontClicks; });
  Vec2 c(960, 540);
  UI::SimulateClick(c);
  EXPECT_EQ(frontClicks, 1);
  group->interactable = false;  // the panel still catches the pointer, but nothing fires
  // The button's own flag was never touched; the answer also takes in the group above it.
  EXPECT_FALSE(frontBtn->IsInteractable());
  UI::SimulateClick(c);
  EXPECT_EQ(frontClicks, 1);
  EXPECT_EQ(backClicks, 0);
  group->blocksRaycasts = false;  // now the click goes through to what is behind
  UI::SimulateClick(c);
  EXPECT_EQ(backClicks, 1);
  // A fully faded group draws nothing.
  group->alpha = 0;
  UI::BuildDrawData();
  // Back, Panel and Front are counted whether faded or not, so only the vertex count can show the
  // fade.
  EXPECT_EQ(UI::lastWidgetCount(), 3);
  int faded = UI::lastVertexCount();
  group->alpha = 1;
  UI::BuildDrawData();
  EXPECT_GT(UI::lastVertexCount(), faded);
}

TEST_F(WidgetTest, WorldSpaceLabelsFollowTheirObjectAndShrinkWithDistance) {
  GameObject* camGo = GameObject::Create("cam");
  camGo->tag = "MainCamera";
  auto* cam = camGo->AddComponent<render::Camera>();
  cam->fieldOfView = 90;
  GameObject* tag = GameObject::Create("NameTag");
  tag->transform()->SetPosition({0, 0, 10});
  auto* label = tag->AddComponent<Canvas>();
  label->renderMode = RenderMode::WorldSpace;
  label->referenceResolution = {200, 50};
  label->worldUnitsPerCanvasUnit = 0.01f;  // 2 m wide
  GameObject* bg = Widget("Bg", {0.5f, 0.5f}, {0, 0}, {200, 50}, tag->transform());
  auto* btn = bg->AddComponent<Button>();
  // The rectangle is worked out from the current positions when asked for, so no frame is needed
  // between moving the label and measuring it.
  Rect near = bg->GetComponent<RectTransform>()->ScreenRect();
  EXPECT_NEAR(near.center().x, 960, 0.5f);
  EXPECT_NEAR(near.center().y, 540, 0.5f);
  // At 10 m with a 90° view, 1 m is 1080 / 20 = 54 pixels: the 2 m label is 108 wide.
  EXPECT_NEAR(near.width, 108, 0.5f);
  tag->transform()->SetPosition({0, 0, 20});
  // Twice the distance halves the scale: the view is now 40 m high, 1 m is 27 pixels, and the 2 m
  // label is 54 wide.
  EXPECT_NEAR(bg->GetComponent<RectTransform>()->ScreenRect().width, 54, 0.5f);
  int clicks = 0;
  btn->onClick.AddListener([&] { ++clicks; });
  EXPECT_TRUE(UI::SimulateClick({960, 540}));
  tag->transform()->SetPosition({0, 0, -5});  // behind the camera: not drawn, not hit
  EXPECT_FALSE(label->InView());
  EXPECT_FALSE(UI::SimulateClick({960, 540}));
  EXPECT_EQ(clicks, 1);
}

// A long series is drawn from fewer points, but every peak and dip survives, in x
// order, with the ends kept.
TEST(LineGraph, ReductionKeepsTheEndsAndEveryExtreme) {
  std::vector<engine::Vec2> s;
  // The plain series stays between 100 and 106, so the two values planted below are its only real
  // peak and dip. Each is a single sample, which simple thinning would probably skip.
  for (int k = 0; k < 6000; ++k) s.emplace_back(float(k) * 0.1f, 100.0f + float(k % 7));
  s[1234].y = 900;
  s[4321].y = -50;
  const auto r = engine::ui::LineGraph::Reduce(s, {0, 599.9f}, 1024);
  ASSERT_LE(r.size(), 1024u);
  EXPECT_EQ(r.front(), s.front());
  EXPECT_EQ(r.back(), s.back());
  bool peak = false, dip = false;
  for (size_t k = 0; k < r.size(); ++k) {
    peak = peak || r[k] == s[1234];
    dip = dip || r[k] == s[4321];
    if (k) {
      // Strictly smaller, so this also rules out a point being kept twice.
      EXPECT_LT(r[k - 1].x, r[k].x);
    }
  }
  EXPECT_TRUE(peak && dip);
  // Fifty points are already under the limit of 1024, so there is nothing to reduce.
  const std::vector<engine::Vec2> shortOne(s.begin(), s.begin() + 50);
  EXPECT_EQ(engine::ui::LineGraph::Reduce(shortOne, {0, 5}, 1024), shortOne) << "short series stay as they are";
}
