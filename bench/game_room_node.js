// The game server's room rules on the official Socket.IO server (tests/interop/node
// peers), for bench/game_room.cpp to measure beside ours: "register" on connect,
// "joinroom" (16 a room, "dc" "ROOM_FULL" beyond) with the newcomer's greeting
// (room, server time, meta, an empty scoreboard, everyone's last position),
// "playerinfo" with its public fields only, "move" kept as the player's position,
// and every 100 ms each room gets the changed positions as one "playersPos" and,
// when anything changed or every 2 s, "playersinfo"; "servertime" to everyone every
// 2 s; "leaveroom" when a member goes. Moves are rate-limited per connection as ours
// are (20 at once, 15 a second). No store: moves and positions never touch it.
//   node game_room_node.js <port>
"use strict";
const path = require("path");
const { Server } = require(path.join(__dirname, "..", "tests", "interop", "node", "node_modules", "socket.io"));

const io = new Server(Number(process.argv[2] || 0), { serveClient: false });
const rooms = new Map(); // name -> { members: [socket], infoDirty, lastInfo }
const capacity = 16;

function bucket(burst, perSecond) {
  return { burst, perSecond, tokens: burst, last: 0 };
}
function take(b, now) {
  if (b.last !== 0) b.tokens = Math.min(b.burst, b.tokens + ((now - b.last) * b.perSecond) / 1000);
  b.last = now;
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}
function str(a, key, max) {
  const v = a[key];
  return typeof v === "string" ? [...v].slice(0, max).join("") : "";
}
function int(a, key, fallback) {
  const v = a[key];
  return typeof v === "number" && Number.isFinite(v) && Math.abs(v) <= 1e9 ? Math.trunc(v) : fallback;
}
const roomName = /^[A-Za-z0-9 _.+-]{1,64}$/;

function leave(s) {
  const name = s.data.room;
  if (!name) return;
  const r = rooms.get(name);
  if (r) {
    r.members = r.members.filter((m) => m !== s);
    r.infoDirty = true;
    if (r.members.length === 0) rooms.delete(name);
  }
  s.leave(name);
  io.to(name).emit("leaveroom", { id: s.id });
  s.data.room = "";
  s.data.pos = null;
  s.data.posDirty = false;
}

io.on("connection", (s) => {
  s.data.room = "";
  s.data.info = {};
  s.data.pos = null;
  s.data.posDirty = false;
  s.data.moves = bucket(20, 15);
  s.data.events = bucket(10, 5);
  s.emit("register", { id: s.id });
  s.on("joinroom", (a) => {
    if (!a || typeof a !== "object" || !take(s.data.events, Date.now())) return;
    const name = a.room;
    if (typeof name !== "string" || !roomName.test(name)) return;
    if (s.data.room === name) return s.emit("connectToRoom", { room: name });
    leave(s);
    let r = rooms.get(name);
    if (!r) rooms.set(name, (r = { members: [], infoDirty: true, lastInfo: 0 }));
    if (r.members.length >= capacity) {
      s.emit("dc", { msg: "ROOM_FULL" });
      setTimeout(() => s.disconnect(true), 1000);
      return;
    }
    s.data.room = name;
    r.members.push(s);
    r.infoDirty = true;
    s.join(name);
    s.emit("connectToRoom", { room: name });
    s.emit("servertime", { time: Date.now() / 1000 });
    s.emit("meta", { meta: "skarv" });
    s.emit("meta2", { meta2: "v" });
    s.emit("scores", { scores: [], limit: 10, count: 0, worstTime: -1 });
    const res = {};
    for (const m of r.members) if (m.data.pos) res[m.id] = m.data.pos;
    if (Object.keys(res).length) s.emit("playersPos", { res });
  });
  s.on("playerinfo", (a) => {
    if (!a || typeof a !== "object" || !take(s.data.events, Date.now())) return;
    s.data.info = {
      nick: str(a, "nick", 32), rank_str: str(a, "rank_str", 32), cape_str: str(a, "cape_str", 32),
      playereffect_str: str(a, "playereffect_str", 32), rank_id: int(a, "rank_id", 0), score: int(a, "score", 0),
      flag_id: str(a, "flag_id", 32), avatar_id: int(a, "avatar_id", -1), inv_value: int(a, "inv_value", -1),
      glove_id: int(a, "glove_id", -1), knife_id: int(a, "knife_id", -1), platform: int(a, "platform", 0),
      appversion: str(a, "appversion", 32), u_publicid: "",
    };
    const r = rooms.get(s.data.room);
    if (r) r.infoDirty = true;
  });
  s.on("move", (a) => {
    if (!a || typeof a !== "object" || !take(s.data.moves, Date.now())) return;
    if (!s.data.room || s.data.room === "menu") return;
    const p = {};
    for (const k of ["x", "y", "z", "lx", "ly", "lz", "ry", "rw"]) {
      const v = a[k];
      if (typeof v === "number" && Number.isFinite(v) && Math.abs(v) < 1e7) p[k] = v;
    }
    if (typeof a.pr === "string" && a.pr.length <= 64) p.pr = a.pr;
    s.data.pos = p;
    s.data.posDirty = true;
  });
  s.on("disconnect", () => leave(s));
});

let lastServerTime = 0;
setInterval(() => {
  const now = Date.now();
  if (now - lastServerTime >= 2000) {
    lastServerTime = now;
    io.emit("servertime", { time: now / 1000 });
  }
  for (const [name, r] of rooms) {
    if (name === "menu") continue;
    if (r.infoDirty || now - r.lastInfo >= 2000) {
      const res = {};
      for (const m of r.members) res[m.id] = m.data.info;
      io.to(name).emit("playersinfo", { res });
      r.infoDirty = false;
      r.lastInfo = now;
    }
    const res = {};
    let any = false;
    for (const m of r.members) {
      if (!m.data.posDirty) continue;
      m.data.posDirty = false;
      res[m.id] = m.data.pos;
      any = true;
    }
    if (any) io.to(name).emit("playersPos", { res });
  }
}, 100);

io.httpServer.on("listening", () => console.log("listening on port " + io.httpServer.address().port));
process.on("SIGTERM", () => process.exit(0));
