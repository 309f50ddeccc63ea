/*
 * Answers platform service calls from one in-process state block and keeps a list of what was
 * asked. A call such as opening a link or scheduling a notification goes through
 * PlatformRequests::Record, which logs it and appends it under the shared mutex. That mutex is not
 * recursive, so code here lets go of it before calling Record, a hook or a caller's callback. Of
 * this state only the player id is written to disk, as a small file in the data folder.
 */
#include "engine/platform/Services.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>

#include "engine/core/Log.h"
#include "engine/platform/Application.h"

namespace fs = std::filesystem;

namespace engine {
namespace {

struct ServiceState {
  std::mutex mu;
  std::vector<PlatformRequest> requests;
  bool signedIn = false;
  fs::path playerIdFolder;  // folder the cached id was read from
  std::string playerId;
  std::string clipboardText;
  Clipboard::Hook clipboardHook;
  std::function<bool(const std::string&)> urlHook;
  std::vector<LocalNotification> scheduled;
  // CancelAll does not reset this, so the id of a cancelled notification is not handed out again.
  int nextNotificationId = 1;
};

// Built on the first call, which C++ makes thread-safe, so it is ready even for code that runs
// during static initialisation.
ServiceState& State() {
  static ServiceState s;
  return s;
}

// Accepts exactly 38 characters: the 6 of the prefix and 32 lower-case hex digits. Upper-case
// digits fail, and the caller then replaces the id.
bool ValidPlayerId(std::string_view id) {
  constexpr std::string_view prefix = "local-";
  if (id.size() != prefix.size() + 32 || id.substr(0, prefix.size()) != prefix) return false;
  return std::all_of(id.begin() + prefix.size(), id.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string NewPlayerId() {
  std::random_device rd;
  static constexpr char hex[] = "0123456789abcdef";
  std::string id = "local-";
  for (int i = 0; i < 8; ++i) {
    // Each draw gives four digits from its low 16 bits, lowest first: 0x1234abcd adds "dcba".
    // Eight draws make the 32 digits ValidPlayerId asks for.
    uint32_t v = rd();
    for (int n = 0; n < 4; ++n, v >>= 4) id += hex[v & 0xf];
  }
  return id;
}

// Reads the id kept in the data folder, making and saving one the first time.
std::string LoadOrCreatePlayerId(const fs::path& folder) {
  const fs::path file = folder / "local-player-id";
  std::string id;
  // A missing or empty file leaves id empty, which skips the warning below and goes straight to
  // making a new id.
  if (std::ifstream in(file); in) std::getline(in, id);
  if (ValidPlayerId(id)) return id;
  if (!id.empty())
    Log::Warning(fmt::format("SignIn: {} holds no valid player id; making a new one", file.string()));
  id = NewPlayerId();
  // Written beside and renamed over, so a crash never leaves half an id.
  const fs::path tmp = file.string() + ".tmp";
  std::error_code ec;
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << id << '\n';
    // Flushing here makes a failed write, such as on a full disk, show in the stream state before
    // it is tested. The end of the block then closes the file ahead of the rename.
    out.flush();
    if (!out) ec = std::make_error_code(std::errc::io_error);
  }
  // Skipped after a failed write, so a bad temporary file never replaces the existing one.
  if (!ec) fs::rename(tmp, file, ec);
  if (ec)
    Log::Error(fmt::format("SignIn: cannot save the player id to {}: {}; it lasts this session only",
                           file.string(), ec.message()));
  return id;
}

// Shortens text for log lines only, at 300 bytes; the recorded arguments stay whole.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  out.append(s.substr(0, 300));
  if (s.size() > 300) out += "...";
  out += '"';
  return out;
}

}  // namespace

std::vector<PlatformRequest> PlatformRequests::All() {
  auto& s = State();
  std::lock_guard lock(s.mu);
  return s.requests;
}

std::vector<PlatformRequest> PlatformRequests::Of(std::string_view service) {
  auto& s = State();
  std::lock_guard lock(s.mu);
  std::vector<PlatformRequest> out;
  for (const auto& r : s.requests)
    if (r.service == service) out.push_back(r);
  return out;
}

void PlatformRequests::Clear() {
  auto& s = State();
  std::lock_guard lock(s.mu);
  s.requests.clear();
}

// Takes the state mutex itself, so calling it with that mutex held would deadlock. The log line is
// built first because the request is moved into the list at the end.
void PlatformRequests::Record(PlatformRequest request) {
  std::string line = "Platform: " + request.service + " " + request.action;
  for (const auto& a : request.args) line += " " + Quote(a);
  Log::Info(line);
  auto& s = State();
  std::lock_guard lock(s.mu);
  s.requests.push_back(std::move(request));
}

void SignIn::Authenticate(const Done& done) {
  // Fetched before the block below because PlayerId locks the same mutex.
  std::string id = PlayerId();
  {
    auto& s = State();
    std::lock_guard lock(s.mu);
    s.signedIn = true;
  }
  PlatformRequests::Record({"signin", "authenticate", {id, DisplayName()}});
  if (done) done(true, "signed in as " + id);
}

bool SignIn::IsSignedIn() {
  auto& s = State();
  std::lock_guard lock(s.mu);
  return s.signedIn;
}

std::string SignIn::PlayerId() {
  const fs::path folder = Application::PersistentDataPath();
  auto& s = State();
  std::lock_guard lock(s.mu);
  // The cached id belongs to one folder. If the data path changes during the run, the next call
  // loads or creates the id of the new folder. The lock is held throughout, so two threads cannot
  // each create one.
  if (s.playerId.empty() || s.playerIdFolder != folder) {
    s.playerId = LoadOrCreatePlayerId(folder);
    s.playerIdFolder = folder;
  }
  return s.playerId;
}

std::string SignIn::DisplayName() {
  const char* user = std::getenv("USER");
  return user && *user ? std::string(user) : std::string("Player");
}

void SignIn::SignOut() {
  {
    auto& s = State();
    std::lock_guard lock(s.mu);
    // The cached player id stays, so signing in again gives the same id.
    s.signedIn = false;
  }
  PlatformRequests::Record({"signin", "signout", {}});
}

void Clipboard::SetText(const std::string& text) {
  PlatformRequests::Record({"clipboard", "set", {text}});
  auto& s = State();
  std::unique_lock lock(s.mu);
  // The hook is copied and run unlocked, so it may call back into Clipboard. While it is set, the
  // in-process text is left as it was.
  if (auto set = s.clipboardHook.set) {
    lock.unlock();
    set(text);
    return;
  }
  s.clipboardText = text;
}

std::string Clipboard::GetText() {
  auto& s = State();
  std::unique_lock lock(s.mu);
  if (auto get = s.clipboardHook.get) {
    lock.unlock();
    return get();
  }
  return s.clipboardText;
}

void Clipboard::SetHook(Hook hook) {
  auto& s = State();
  std::lock_guard lock(s.mu);
  s.clipboardHook = std::move(hook);
}

bool Url::Open(std::string_view url) {
  // Recorded before the scheme check, so refused links appear in the request list too.
  PlatformRequests::Record({"openurl", "open", {std::string(url)}});
  // substr stops at the end of the text, so a link shorter than the prefix compares unequal
  // instead of throwing.
  auto starts = [&](std::string_view p) { return url.substr(0, p.size()) == p; };
  if (!(starts("http://") || starts("https://") || starts("mailto:"))) {
    Log::Warning(fmt::format("Url: refused to open {} (only http, https and mailto links)", Quote(url)));
    return false;
  }
  std::function<bool(const std::string&)> hook;
  {
    auto& s = State();
    std::lock_guard lock(s.mu);
    hook = s.urlHook;
  }
  // With no hook installed nothing is opened, and an accepted link still reports true.
  return hook ? hook(std::string(url)) : true;
}

void Url::SetHook(std::function<bool(const std::string&)> open) {
  auto& s = State();
  std::lock_guard lock(s.mu);
  s.urlHook = std::move(open);
}

void ShareSheet::Share(const fs::path& file, std::string_view subject, std::string_view text) {
  PlatformRequests::Record({"share", "share", {file.string(), std::string(subject), std::string(text)}});
}

void LocalNotifications::RequestPermission(const std::function<void(bool granted)>& done) {
  PlatformRequests::Record({"notifications", "permission", {}});
  if (done) done(true);
}

// Takes the id under one lock and stores the entry under a second, because Record needs the mutex
// in between. Entries from two threads can therefore land out of id order. The delay is only
// stored; no timer is started here.
int LocalNotifications::Schedule(LocalNotification n) {
  auto& s = State();
  {
    std::lock_guard lock(s.mu);
    n.id = s.nextNotificationId++;
  }
  PlatformRequests::Record(
      {"notifications",
       "schedule",
       {n.title, n.text, std::to_string(n.delaySeconds), n.smallIcon, n.largeIcon, n.data}});
  std::lock_guard lock(s.mu);
  s.scheduled.push_back(n);
  return n.id;
}

void LocalNotifications::CancelAll() {
  PlatformRequests::Record({"notifications", "cancelall", {}});
  auto& s = State();
  std::lock_guard lock(s.mu);
  s.scheduled.clear();
}

std::vector<LocalNotification> LocalNotifications::Scheduled() {
  auto& s = State();
  std::lock_guard lock(s.mu);
  return s.scheduled;
}

}  // namespace engine
