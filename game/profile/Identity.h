#pragma once
// How the player is shown to others (avatar, flag, registration date, the PIN that
// guards account deletion) and the generator of made-up identities that race ghosts
// wear. Pictures are named content resources ("art/Flags/flags_30"); screens turn
// the names into textures.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Instance.h"

namespace game {

// A made-up identity under which a ghost is shown in a race. Picture fields hold
// resource names; empty means the empty picture.
struct GhostInfoData {
  std::string rankSprite;
  std::string avatarSprite;
  std::string flagSprite;
  std::string nick;
  int rankId = 0;  // the rank index behind rankSprite
};

// The pictures the identity screens and the generator share.
struct IdentityArt {
  static constexpr const char* kEmptyFlag = "art/flag_empty";
  static constexpr const char* kFlagsFolder = "art/Flags";
  // Avatar pictures in list order ("art/avatars/avatar_{i}").
  static const std::vector<std::string>& Avatars();
  // Every flag picture of the "Flags" folder, by number ("flags_0", "flags_1" …).
  static const std::vector<std::string>& FlagNames();
  static std::string FlagPicture(const std::string& flagName);  // empty flag when unknown or ""
  static int RankPictureCount();
  static std::string RankPicture(int rankId);  // "art/ranks/rank_{i}"
  static std::string AvatarPicture(int index); // avatar 0 when out of range
};

// The player's avatar and flag choices, and what a change sets off.
struct Identity {
  static inline engine::Event<> OnPlayerAvatarChanged;
  static inline engine::Event<> OnPlayerFlagChanged;
  // Sends the player information to the room; set by the room client's wiring.
  static inline std::function<void()> sendPlayerInfo;
  // The room's players' avatar indices in list order; nullopt without a room
  // client. Set by the room client's wiring, which also raises the event below
  // whenever the room's player list changes.
  static inline std::function<std::optional<std::vector<int>>()> roomAvatarIds;
  static inline engine::Event<> OnRoomPlayersUpdated;

  // A fresh install draws its first avatar from 1 .. count-1 (never 0).
  static void EnsureAvatar();
  // Avatar tapped on the selection screen: stored, announced, sent in a level.
  static void On_AvatarSelectItemClicked(int avatarId);
  // Flag button tapped: stored by name ("" = no flag), announced, sent in a level.
  static void On_FlagClicked(const std::string& flagName);
};

// Registration date: written once per install as local "yyyyMMddHHmmssffff".
struct Kullanici {
  static inline std::string KayitTarihi;
  static void KayitKontrol();
  // The date text of a local time given in ten-thousandths of a second since the epoch.
  static std::string FormatKayitTarihi(int64_t localTicks);
  static std::function<int64_t()> Now;  // local wall time in those ticks (tests replace it)
};

// The PIN check before account deletion: only the exact decimal text of the stored PIN passes.
struct PinCheck {
  static bool Matches(const std::string& typed, int storedPin);
  // A stored PIN, creating one (100000 .. 999998) when none is stored.
  static int EnsurePin();
};

// The generator of made-up identities (one per scene that shows ghosts).
class GenAvatar : public engine::Component, public engine::Instance<GenAvatar> {
 public:
  static constexpr int kNicknameFiles = 90;
  static inline const std::vector<int> kFavouriteFlags = {30, 36, 46, 55, 57, 69, 74, 76, 86,
                                                          98, 100, 162, 163, 185, 191, 217, 222, 224};
  std::vector<std::string> flags;     // flag picture names ("flags_12")
  std::vector<std::string> avatars;   // avatar picture resource names
  int rankPictures = 0;
  std::vector<std::string> nicknames;
  int nicknameFile = -1;  // the file read (-1 before Awake)

  void Awake() override;
  void OnDestroy() override { ClearInstance(this); }

  // Reads "nicknames/{file}"; a missing or broken file leaves the list empty.
  bool LoadNicknames(int file);
  std::string GenNick() const;
  std::string GenFlag() const;  // a flag name, "" for no flag
  int GenRankId() const;        // 3 .. rankPictures-1; 0 with none
  std::string GenRank() const { return rankPictures > 0 ? IdentityArt::RankPicture(GenRankId()) : ""; }
  std::string GenAvatarSprite() const;
  std::string getRankSpriteFromId(int indexNo) const;
  GhostInfoData GetRandomGhostInfoData() const;
};

}  // namespace game
