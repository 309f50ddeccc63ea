/*
 * Runs schema migrations and the database wrapper against a store from the fixture. The upgrade
 * tests start from an empty database, migrate to an older version, insert rows in that shape and
 * then migrate the rest of the way, so the data conversion itself is exercised. The others use the
 * fixture's db_ and check bound parameters, rollback and the types of values read back.
 */
#include "Fixture.h"

using namespace server;
using namespace server::test;

class StoreTest : public StoreFixture {};

TEST_P(StoreTest, SchemaIsVersionedAndMigrationIsIdempotent) {
  const int latest = SchemaVersion(*db_);
  EXPECT_GE(latest, 3);
  MigrateSchema(*db_);  // a second start changes nothing
  EXPECT_EQ(SchemaVersion(*db_), latest);
  // Each applied version leaves one row, so a step run twice by the second MigrateSchema would
  // push the count past the version number.
  EXPECT_EQ(db_->Query("SELECT COUNT(*) FROM schema_version")[0].Int(0), latest) << "one row per version";
}

TEST_P(StoreTest, UpgradeKeysStoredScoresByAccount) {
  auto db = OpenEmpty();
  // Stops at version 2 so that the rows below go in before scores are keyed by account.
  MigrateSchema(*db, 2);
  const char* insert =
      "INSERT INTO scores (map, day, guidsub, userid, nick, flag, rank, timef, created) VALUES (?,?,?,?,?,?,?,?,?)";
  for (const DbParams& row : std::vector<DbParams>{
           {"Surf-Deep", "20260101", "GUIDAAAAAAAA", "u1", "one", "tr", "r", 30.0, std::int64_t(1)},
           {"Surf-Deep", "20260101", "GUIDBBBBBBBB", "u2", "two", "tr", "r", 20.0, std::int64_t(2)},
           {"Surf-Deep", "20260102", "GUIDAAAAAAAA", "u1", "one", "tr", "r", 40.0, std::int64_t(3)},
           {"Surf-Deep", "20260101", "GUIDCCCCCCCC", "", "orphan", "tr", "r", 10.0, std::int64_t(4)}})
    db->Exec(insert, row);
  MigrateSchema(*db);
  auto rows = db->Query("SELECT userid, guidsub, day, timef FROM scores ORDER BY day, timef");
  // The row with an empty userid is dropped. Sorted by day and then time, the rest are u2 with 20,
  // u1 with 30 and u1 with 40 on the next day, which the index checks below rely on.
  ASSERT_EQ(rows.size(), 3u) << "a row without an account has no owner to keep it";
  EXPECT_EQ(rows[0].Text(0), "u2");
  EXPECT_EQ(rows[1].Text(1), "GUIDAAAAAAAA");
  EXPECT_EQ(rows[2].Real(3), 40.0);
  // Two accounts whose guids start alike now hold a row each.
  db->Exec(insert, {"Surf-Deep", "20260101", "GUIDBBBBBBBB", "u3", "three", "tr", "r", 25.0, std::int64_t(5)});
  // u2's migrated row and u3's new one share map, day and guidsub; the insert above would fail if
  // those three were still the key.
  EXPECT_EQ(db->Query("SELECT COUNT(*) FROM scores WHERE guidsub = 'GUIDBBBBBBBB'")[0].Int(0), 2);
}

TEST_P(StoreTest, UpgradeIndexesExistingNicksForTheSearch) {
  auto db = OpenEmpty();
  // Accounts are inserted at version 9, so their grams can only come from the migration that
  // follows and not from code that saves a nick.
  MigrateSchema(*db, 9);
  for (const auto& [pub, nick] : std::vector<std::pair<std::string, std::string>>{
           {"p1", "BunnyHop"}, {"p2", "Surfer"}, {"p3", "ab"}})
    db->Exec("INSERT INTO accounts (userid, guid, key_hash, u_publicid, nick, refcode, created, updated) "
             "VALUES (?, ?, 'h', ?, ?, ?, 0, 0)",
             {"u" + pub, "g" + pub, pub, nick, "R" + pub});
  MigrateSchema(*db);
  auto rows = db->Query("SELECT gram FROM nick_grams WHERE u_publicid = 'p1' ORDER BY gram");
  std::vector<std::string> grams;
  for (const auto& r : rows) grams.push_back(r.Text(0));
  // The nick is lower-cased and cut into every run of three letters: bunnyhop has 8 letters and
  // gives 8 - 2 = 6 grams, sorted here by the query.
  EXPECT_EQ(grams, (std::vector<std::string>{"bun", "hop", "nny", "nyh", "unn", "yho"}));
  // Two letters are too short for a single gram, so "ab" gets no rows.
  EXPECT_EQ(db->Query("SELECT COUNT(*) FROM nick_grams WHERE u_publicid = 'p3'")[0].Int(0), 0);
}

TEST_P(StoreTest, ParametersAreBoundNeverPasted) {
  // Holds a quote, a statement end, a comment mark and a question mark. The last one must stay
  // data as well and not be taken for another placeholder.
  const std::string hostile = "x'); DROP TABLE accounts; --?";
  db_->Exec("INSERT INTO room_codes (code, server, room, created) VALUES (?, ?, ?, ?)",
            {std::int64_t(123456), hostile, std::string("r?'"), std::int64_t(1)});
  auto rows = db_->Query("SELECT server, room FROM room_codes WHERE server = ?", {hostile});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Text(0), hostile);
  EXPECT_EQ(rows[0].Text(1), "r?'");
  EXPECT_NO_THROW(db_->Query("SELECT COUNT(*) FROM accounts"));
}

TEST_P(StoreTest, FailedTransactionLeavesNothing) {
  // The first insert succeeds by itself; the duplicate key in the second must undo it and still
  // let DbError reach the caller.
  EXPECT_THROW(db_->Transaction([&] {
    db_->Exec("INSERT INTO room_codes (code, server, room, created) VALUES (1, 's', 'r', 0)");
    db_->Exec("INSERT INTO room_codes (code, server, room, created) VALUES (1, 's2', 'r2', 0)");  // duplicate key
  }),
               DbError);
  EXPECT_EQ(db_->Query("SELECT COUNT(*) FROM room_codes")[0].Int(0), 0);
}

TEST_P(StoreTest, TypedValuesRoundTrip) {
  db_->Exec("INSERT INTO scores (map, day, guidsub, userid, nick, flag, rank, timef, created) VALUES (?,?,?,?,?,?,?,?,?)",
            {std::string("m"), std::string("d"), std::string("g"), std::string("u"), std::string("n"), std::string("f"),
             std::string("r"), 29.123456789, std::int64_t(1) << 40});
  // The time needs a column of double precision and 1 << 40 needs more than 32 bits. demo_file was
  // never set, and Text gives an empty string for it.
  auto r = db_->Query("SELECT timef, created, demo_file FROM scores")[0];
  EXPECT_DOUBLE_EQ(r.Real(0), 29.123456789);
  EXPECT_EQ(r.Int(1), std::int64_t(1) << 40);
  EXPECT_EQ(r.Text(2), "");
}

SKARV_STORE_SUITE(StoreTest);
