/*
 * Greets a returning player with a coin gift and keeps a reminder scheduled for the next one. At
 * start, the time since the previous start decides whether the greeting panel shows. A claim pays
 * the shown amount, notifies the claim endpoint, draws the next amount and schedules a new
 * reminder. Panel and reminder both read the stored NotificationNumber, so a draw has to come
 * before the scheduling that announces it.
 */
#include "game/menus/ReturnReward.h"
#include "game/ui/Lang.h"

#include <charconv>
#include <ctime>

#include <fmt/format.h>

#include "engine/audio/Audio.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/platform/PrefStore.h"
#include "engine/platform/Services.h"
#include "engine/platform/Settings.h"
#include "game/config/Util.h"
#include "game/menus/MenuClock.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"

namespace game {

namespace {
engine::PrefStore& Store() { return CachedPrefs::Store(); }
}  // namespace

bool NotificationsManager::TwoDaysPassed() {
  const int64_t now = MenuClock::Now();
  const std::string last = Store().GetString("last_start", "");
  if (last.empty()) {
    engine::Log::Info("last start not set");
    Store().SetString("last_start", std::to_string(now));
    DrawGiftAmount();
    return false;
  }
  // The new stamp is written before the old one is parsed, so an unreadable value is replaced and
  // the next start can measure again.
  Store().SetString("last_start", std::to_string(now));
  int64_t then = 0;
  auto [p, ec] = std::from_chars(last.data(), last.data() + last.size(), then);
  // from_chars stops at the first non-digit without an error; the pointer test is what refuses a
  // value such as "123abc".
  if (ec != std::errc() || p != last.data() + last.size()) {
    engine::Log::Warning("last_start is not a number; counting from now");
    return false;
  }
  const int64_t elapsed = now - then;
  engine::Log::Info(fmt::format("TotalDays: {:.2f}", double(elapsed) / 86400.0));
  // The greeting pays what the pending reminder announced; the claim draws the next amount.
  if (GiftAmount() <= 0) DrawGiftAmount();
  // Exactly two days counts: 172800 seconds give true, 172799 give false.
  return elapsed >= kTwoDays;
}

void NotificationsManager::DrawGiftAmount() {
  // kAmounts has four entries, indices 0 to 3; a longer or shorter list needs this bound changed
  // with it.
  Store().SetInt("NotificationNumber", kAmounts[engine::Random::Range(0, 4)]);
}

int NotificationsManager::GiftAmount() { return Store().GetInt("NotificationNumber", 0); }

void NotificationsManager::ScheduleReminder() {
  const int n = GiftAmount();
  engine::LocalNotifications::RequestPermission([](bool granted) {
    engine::Log::Info(std::string("On_RequestPermission ") + (granted ? "granted" : "denied"));
  });
  engine::LocalNotification note;
  note.title = "Collect " + std::to_string(n) + "SV Coin!";
  note.text = "Skarvane Sent You " + std::to_string(n) + "SV Coins. Collect Your Coins Now!";
  note.delaySeconds = double(kTwoDays);
  note.smallIcon = "icon_0";
  note.largeIcon = "icon_1";
  note.data = "NotificationClick";
  engine::LocalNotifications::CancelAll();  // one reminder at a time: this start's replaces the last
  engine::LocalNotifications::Schedule(note);
}

std::string NotificationsManager::ClaimUrl() {
  return engine::Settings::GetString("services.claim", "http://127.0.0.1:60007/claim/");
}

void NotificationsManager::Start() {
  // Runs first because it may draw the amount that the panel's OnEnable and the reminder then
  // read.
  const bool back = TwoDaysPassed();
  if (auto* p = notifyRewCanvas.get()) p->SetActive(back);
  ScheduleReminder();
}

// ---- the greeting panel

void NotificationRewardCanvas::OnEnable() {
  selectedNumber = NotificationsManager::GiftAmount();
  if (auto* t = txtAmount.get()) t->text = std::to_string(selectedNumber) + "SV";
  if (auto* b = btnClaim.get()) b->SetActive(true);
  for (auto* b : {btnReceived.get(), btnClose.get()})
    if (b) b->SetActive(false);
}

void NotificationRewardCanvas::On_Claim() {
  if (auto* b = btnClaim.get()) b->SetActive(false);  // one claim per greeting
  // Pays the number captured in OnEnable, which is the one on screen, rather than reading the
  // store again.
  Prefs::Setcoin(Prefs::coin() + selectedNumber);
  if (auto clip = engine::audio::AudioClip::Load("sounds/claim")) {
    if (auto* src = gameObject()->GetComponent<engine::audio::AudioSource>()) src->PlayOneShot(clip);
  }
  const std::time_t t = std::time_t(MenuClock::Now());
  std::tm utc{};
  gmtime_r(&t, &utc);
  char day[16];
  // The UTC day takes ten characters plus the terminator, so it fits the buffer.
  std::strftime(day, sizeof day, "%Y-%m-%d", &utc);
  net::http::Request www;
  www.url = NotificationsManager::ClaimUrl() + "?" + day;
  www.timeout = std::chrono::milliseconds(10000);
  GameHttp().Send(std::move(www));  // the answer is not read
  for (auto* b : {btnReceived.get(), btnClose.get()})
    if (b) b->SetActive(true);
  // The next gift: a new amount, announced by a new reminder.
  NotificationsManager::DrawGiftAmount();
  NotificationsManager::ScheduleReminder();
}

void NotificationRewardCanvas::On_Received() { gameObject()->SetActive(false); }

}  // namespace game
