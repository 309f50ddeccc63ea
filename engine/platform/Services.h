#pragma once
// Desktop stand-ins for the platform services a phone would offer: sign-in,
// clipboard, opening links, the share sheet and local notifications. Each logs what
// it was asked and records it in PlatformRequests, so tests can read it. The window
// layer may replace the clipboard and open-URL with real ones through their hooks.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// One request made of a stand-in: service ("signin", "clipboard", "openurl",
// "share", "notifications") and what was asked, argument by argument.
struct PlatformRequest {
  std::string service;
  std::string action;
  std::vector<std::string> args;
};

class PlatformRequests {
 public:
  static std::vector<PlatformRequest> All();
  static std::vector<PlatformRequest> Of(std::string_view service);
  static void Clear();
  static void Record(PlatformRequest request);  // logs it too
};

// The platform's game-services account. On desktop the local user is always
// signed in once authenticated; the id is made once and kept in the data folder.
class SignIn {
 public:
  using Done = std::function<void(bool success, const std::string& message)>;
  static void Authenticate(const Done& done);  // calls done before returning
  static bool IsSignedIn();
  static std::string PlayerId();     // "local-<32 hex>", stable across runs
  static std::string DisplayName();  // $USER, else "Player"
  static void SignOut();
};

class Clipboard {
 public:
  struct Hook {
    std::function<void(const std::string&)> set;
    std::function<std::string()> get;
  };
  static void SetText(const std::string& text);
  static std::string GetText();
  static void SetHook(Hook hook);  // empty hook: back to the in-process clipboard
};

class Url {
 public:
  // Only http, https and mailto links are passed on; others are refused.
  static bool Open(std::string_view url);
  static void SetHook(std::function<bool(const std::string&)> open);
};

class ShareSheet {
 public:
  static void Share(const std::filesystem::path& file, std::string_view subject, std::string_view text);
};

struct LocalNotification {
  int id = 0;
  std::string title;
  std::string text;
  double delaySeconds = 0;
  std::string smallIcon;
  std::string largeIcon;
  std::string data;
};

class LocalNotifications {
 public:
  static void RequestPermission(const std::function<void(bool granted)>& done);
  static int Schedule(LocalNotification notification);  // returns its id
  static void CancelAll();
  static std::vector<LocalNotification> Scheduled();
};

}  // namespace engine
