// The official socket.io-client against our echo server (skarv-echo).
// usage: node echo_interop.js <path to skarv-echo> <case>
// Exit 0 = pass, 1 = fail, 77 = skipped (peers not installed).
"use strict";
const path = require("path");
const { spawn } = require("child_process");
const assert = require("assert/strict");

const nodeDir = path.join(__dirname, "..", "node", "node_modules");
let io;
try {
  io = require(path.join(nodeDir, "socket.io-client")).io;
} catch (e) {
  console.log("socket.io-client not installed (scripts/install-test-peers.sh): skipping");
  process.exit(77);
}

const [echoBin, caseName] = process.argv.slice(2);

function startEcho() {
  return new Promise((resolve, reject) => {
    const child = spawn(echoBin, ["--port", "0"], { stdio: ["ignore", "pipe", "inherit"] });
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/listening on port (\d+)/);
      if (m) resolve({ child, url: `http://127.0.0.1:${m[1]}` });
    });
    child.on("exit", (code) => reject(new Error("skarv-echo exited with " + code)));
  });
}

const once = (emitter, ev) => new Promise((resolve) => emitter.once(ev, (...a) => resolve(a)));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const sockets = [];
function client(url, opts = {}) {
  const s = io(url, { reconnection: false, forceNew: true, ...opts });
  sockets.push(s);
  return s;
}
async function connected(s) {
  const [auth] = await once(s, "auth");  // sent first on every connection
  if (!s.connected) await once(s, "connect");
  return auth;
}
async function roundTrip(s, ...args) {
  const back = once(s, "message-back");
  s.emit("message", ...args);
  return back;
}

const nested = { a: [1, 2.5, { b: null, c: [true, false, { d: "deep" }] }], e: {}, f: [] };
const unicode = "ÆØÅ æøå — 日本語 — 🐦🌊 — \u0000\u001e\\\"'";

const cases = {
  async "polling-then-upgrade"(url) {
    const s = client(url);
    const upgraded = once(s.io, "open").then(() => once(s.io.engine, "upgrade"));
    await connected(s);
    const [transport] = await upgraded;
    assert.equal(transport.name, "websocket");
    assert.equal(s.io.engine.transport.name, "websocket");
    // Still talking after the upgrade and across several heartbeats (300 ms + 200 ms).
    await sleep(1200);
    assert.ok(s.connected);
    const [x] = await roundTrip(s, { after: "upgrade" });
    assert.deepEqual(x, { after: "upgrade" });
  },

  async "events-both-ways"(url) {
    for (const transports of [["polling"], ["websocket"], ["polling", "websocket"]]) {
      const s = client(url, { transports });
      await connected(s);
      assert.deepEqual(await roundTrip(s, nested, unicode, 42, "two"), [nested, unicode, 42, "two"]);
      const large = { blob: "x".repeat(400000) + unicode, list: Array.from({ length: 2000 }, (_, i) => ({ i })) };
      const [back] = await roundTrip(s, large);
      assert.deepEqual(back, large, `large payload over ${transports}`);
      s.close();
    }
  },

  async "acks-both-ways"(url) {
    const s = client(url);
    await connected(s);
    const answer = await s.timeout(3000).emitWithAck("message-with-ack", nested, "b", 3);
    assert.deepEqual(answer, nested);  // emitWithAck resolves with the first argument
    const all = await new Promise((res) => s.emit("message-with-ack", 1, { two: 2 }, (...a) => res(a)));
    assert.deepEqual(all, [1, { two: 2 }]);
    // The server asks us for an ack and reports what we answered.
    s.on("ack-request", (...args) => {
      const cb = args.pop();
      cb({ seen: args }, "fine");
    });
    const got = once(s, "ack-response");
    s.emit("request-ack", "q", 7);
    assert.deepEqual(await got, [{ seen: ["q", 7] }, "fine"]);
  },

  async "binary-both-ways"(url) {
    for (const transports of [["polling"], ["websocket"]]) {
      const s = client(url, { transports });
      await connected(s);
      const bytes = Buffer.from(Array.from({ length: 3000 }, (_, i) => i % 256));
      const [a, b] = await roundTrip(s, bytes, { nested: [Buffer.from([0, 1, 0x1e, 255]), "text"] });
      assert.ok(Buffer.isBuffer(a), "top-level binary comes back as binary");
      assert.ok(a.equals(bytes));
      assert.ok(Buffer.from([0, 1, 0x1e, 255]).equals(b.nested[0]));
      assert.equal(b.nested[1], "text");
      const acked = await s.timeout(3000).emitWithAck("message-with-ack", Buffer.from("ack-bytes"));
      assert.equal(Buffer.from(acked).toString(), "ack-bytes");
      s.close();
    }
  },

  async "custom-namespace-auth"(url) {
    const s = client(url + "/custom", { auth: { token: "abc", n: 1 } });
    assert.deepEqual(await connected(s), { token: "abc", n: 1 });
    assert.deepEqual(await roundTrip(s, "in custom"), ["in custom"]);
    const root = client(url);
    assert.deepEqual(await connected(root), {});
    const bad = client(url + "/nowhere");
    const [err] = await once(bad, "connect_error");
    assert.equal(err.message, "Invalid namespace");
  },

  async "rooms"(url) {
    const [a, b, c] = [client(url), client(url), client(url)];
    await Promise.all([a, b, c].map(connected));
    await a.timeout(2000).emitWithAck("join", "r1");
    await b.timeout(2000).emitWithAck("join", "r1");
    const seen = { a: [], b: [], c: [] };
    const waiters = [];
    const seenAll = (k, n) => new Promise((resolve) => waiters.push({ k, n, resolve }));
    const record = (k, entry) => {
      seen[k].push(entry);
      for (const w of waiters) if (w.k === k && seen[k].length >= w.n) w.resolve();
    };
    for (const [k, s] of Object.entries({ a, b, c })) {
      s.on("room-message", (...args) => record(k, ["room", ...args]));
      s.on("broadcast-message", (...args) => record(k, ["all", ...args]));
    }
    a.emit("to-room", "r1", { hello: "room" });
    c.emit("broadcast", "everyone");
    await Promise.all([seenAll("a", 1), seenAll("b", 2)]);
    await b.timeout(2000).emitWithAck("leave", "r1");
    // What a sends after it reaches everyone before its "end" (one sender, one order).
    a.emit("to-room", "r1", "after leave");
    a.emit("broadcast", "end");
    await Promise.all([seenAll("b", 3), seenAll("c", 1)]);
    assert.deepEqual(seen.a, [["all", "everyone"]]);
    // The first two came from different senders: either order.
    assert.deepEqual(seen.b.slice(0, 2).map((e) => JSON.stringify(e)).sort(),
                     [["all", "everyone"], ["room", { hello: "room" }]].map((e) => JSON.stringify(e)).sort());
    assert.deepEqual(seen.b.slice(2), [["all", "end"]]);
    assert.deepEqual(seen.c, [["all", "end"]]);
  },

  async "key-order"(url) {
    // Keys come back in the order they were sent, nested ones too (string keys only:
    // JavaScript lists integer-like keys first whatever the order on the wire).
    const sent = { a: 1, s: { z: 1, b: [{ y: 0, c: 0 }], m: null }, o: "last" };
    const keyPaths = (v) =>
      v && typeof v === "object" && !Array.isArray(v)
        ? Object.entries(v).map(([k, x]) => [k, keyPaths(x)])
        : Array.isArray(v) ? v.map(keyPaths) : null;
    for (const transports of [["polling"], ["websocket"]]) {
      const s = client(url, { transports });
      await connected(s);
      const [back] = await roundTrip(s, sent);
      assert.deepEqual(keyPaths(back), keyPaths(sent), `key order over ${transports}`);
      const acked = await s.timeout(3000).emitWithAck("message-with-ack", sent);
      assert.deepEqual(keyPaths(acked), keyPaths(sent), `key order of an ack over ${transports}`);
      s.close();
    }
  },

  async "lone-surrogate"(url) {
    // JSON.stringify writes a lone surrogate as "\ud800": the session must survive it.
    for (const transports of [["polling"], ["websocket"]]) {
      const s = client(url, { transports });
      await connected(s);
      let dropped = false;
      s.on("disconnect", () => (dropped = true));
      const [back] = await roundTrip(s, { nick: "a\ud800b", list: ["\udfff", "\ud83d\ude00"] });
      assert.deepEqual(back, { nick: "a\ufffdb", list: ["\ufffd", "\ud83d\ude00"] }, `over ${transports}`);
      assert.deepEqual(await roundTrip(s, "after"), ["after"]);
      assert.ok(!dropped && s.connected, `still connected over ${transports}`);
      s.close();
    }
  },

  async "server-disconnect"(url) {
    const s = client(url);
    await connected(s);
    const [reason] = await (s.emit("disconnect-me"), once(s, "disconnect"));
    assert.equal(reason, "io server disconnect");
    const t = client(url, { transports: ["polling"] });
    await connected(t);
    const [reason2] = await (t.emit("close-me"), once(t, "disconnect"));
    assert.ok(["io server disconnect", "transport close"].includes(reason2), reason2);
  },
};

async function main() {
  const run = cases[caseName];
  if (!run) {
    console.error("unknown case " + caseName + "; cases: " + Object.keys(cases).join(", "));
    process.exit(1);
  }
  const { child, url } = await startEcho();
  const timer = setTimeout(() => {
    console.error(caseName + ": timed out");
    child.kill();
    process.exit(1);
  }, 20000);
  let code = 0;
  try {
    await run(url);
    console.log(caseName + ": ok");
  } catch (e) {
    console.error(caseName + ": FAILED\n" + (e.stack || e));
    code = 1;
  }
  clearTimeout(timer);
  sockets.forEach((s) => s.close());
  child.kill("SIGTERM");
  process.exit(code);
}
main();
