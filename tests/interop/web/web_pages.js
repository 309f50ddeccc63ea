// The web pages in a real browser (Debian's chromium, headless, driven by
// puppeteer-core) against the real services: a bot run of the game is posted as a
// player posts it (menu sign-in, room, "newscore", demo upload), the board page
// lists it under a hostile nick, and the replay viewer plays its demo, the scrubber
// putting the runner where the demo has it.
// usage: node web_pages.js <skarv-server> <skarv> <content dir> <screenshot dir>
// Exit 0 = pass, 1 = fail, 77 = skipped (no browser or no driver installed).
"use strict";
const path = require("path");
const fs = require("fs");
const os = require("os");
const zlib = require("zlib");
const { spawn, execFileSync } = require("child_process");
const assert = require("assert/strict");

const nodeDir = path.join(__dirname, "..", "node", "node_modules");
const browserPath = process.env.SKARV_CHROMIUM || "/usr/bin/chromium";
let puppeteer, io;
try {
  puppeteer = require(path.join(nodeDir, "puppeteer-core"));
  io = require(path.join(nodeDir, "socket.io-client")).io;
} catch (e) {
  console.log("puppeteer-core or socket.io-client not installed (scripts/install-test-peers.sh): skipping");
  process.exit(77);
}
if (!fs.existsSync(browserPath)) {
  console.log(`no browser at ${browserPath} (scripts/install-deps.sh installs chromium): skipping`);
  process.exit(77);
}

const [serverBin, gameBin, contentDir, shotDir] = process.argv.slice(2);
const MAP = "Speedrun-Launch";
const SCENE = "speedrun_launch";
// Markup, an entity and both quotes: shown as text or the page is at fault.
const NICK = `<img src=x onerror=pwn()>&amp;"'`;
const GUID = "WEBTESTGUIDAAAAAAAAAAA==";
const TOKEN = "webtesttoken0001";
const work = fs.mkdtempSync(path.join(os.tmpdir(), "skarv-web-"));
const children = [];
let browser;

// Waits for a condition; the limit only keeps a broken run from hanging.
async function until(what, fn, limitMs = 15000) {
  const end = Date.now() + limitMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function startServices() {
  const args = ["--data", path.join(work, "data"), "--http-port", "0", "--game-port", "0", "--friends-port", "0",
                "--metrics-port", "-1", "--map-catalogue", path.join(contentDir, "maps", "catalogue.json")];
  const child = spawn(serverBin, args, { stdio: ["pipe", "pipe", "pipe"] });
  children.push(child);
  let log = "";
  return new Promise((resolve, reject) => {
    const t = setTimeout(() => reject(new Error(`skarv-server did not report its ports:\n${log}`)), 15000);
    const onData = (d) => {
      log += d;
      const game = log.match(/game and menu server on 127\.0\.0\.1:(\d+)/), http = log.match(/HTTP services on 127\.0\.0\.1:(\d+)/);
      if (game && http) {
        clearTimeout(t);
        resolve({ game: Number(game[1]), http: Number(http[1]) });
      }
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", onData);
    child.on("exit", (code) => reject(new Error(`skarv-server exited with ${code}:\n${log}`)));
  });
}

function connect(port) {
  const s = io(`http://127.0.0.1:${port}`, { reconnection: false, forceNew: true });
  children.push({ kill: () => s.close() });
  return s;
}
function next(socket, event, pred = () => true) {
  return new Promise((resolve, reject) => {
    const t = setTimeout(() => reject(new Error(`no "${event}" arrived`)), 10000);
    const on = (arg) => {
      if (!pred(arg)) return;
      clearTimeout(t);
      socket.off(event, on);
      resolve(arg);
    };
    socket.on(event, on);
  });
}

// The bot's run of the map, recorded by the game as a player's run is.
function recordRun() {
  const demoFile = path.join(work, "run.json.gz");
  const report = JSON.parse(execFileSync(gameBin, ["--headless", "--map", SCENE, "--bot", "--save-demo", demoFile, "--report"],
                                         { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }));
  assert.equal(report.finished, true, "the bot finishes the map");
  const gz = fs.readFileSync(demoFile);
  return { time: report.time, gz, demo: JSON.parse(zlib.gunzipSync(gz).toString("utf8").replace(/^\uFEFF/, "")) };
}

// Posts the run as the game does: sign in on the menu, join the map's room, send
// the score with the demo's token, then upload the demo.
async function postRun(ports, run) {
  const record = { guid: GUID, deviceid: "web-test", toplam_sure: 10, ServerNick: "web", version: "1.0" };
  const menu = connect(ports.game);
  const saved = next(menu, "savedata");
  menu.emit("joinroom", { room: "menu", v: "1.0", c: 3 });
  menu.emit("savedata", record);
  const key = (await saved).result.u_key;
  assert.ok(key, "the menu hands out an account key");
  menu.close();

  const room = connect(ports.game);
  await new Promise((resolve) => {
    room.once("connectToRoom", resolve);
    room.emit("joinroom", { room: MAP, v: "1.0" });
  });
  room.emit("savedata", { ...record, u_key: key });
  const board = next(room, "scores", (b) => b.count === 1);
  // The room handles a connection's events in order: savedata has bound it by now.
  room.once("info", (i) => console.error(`the room refused the score: ${JSON.stringify(i)}`));
  room.emit("newscore", { time: run.time, str_nick: NICK, flag: "no", rank: "Silver I", demoRandom: TOKEN });
  const b = await board;
  assert.equal(b.scores[0].nick, NICK);
  run.boardTime = b.scores[0].time;

  const form = new FormData();
  form.append("demoRandom", TOKEN);
  form.append("roomGuid", `${MAP}~${GUID}`);
  form.append("demoData", new Blob([run.gz]), "demo.json.gz");
  const res = await fetch(`http://127.0.0.1:${ports.http}/demoupload`, { method: "POST", body: form });
  const answer = await res.json();
  assert.equal(answer.status, "ok", JSON.stringify(answer));
  room.close();
  // The services check the run by playing its recorded inputs again.
  assert.equal(answer.verify, run.demo.inputs ? "pending" : "none", "a run with its inputs is checked");
  if (answer.verify === "pending") {
    const verdict = await until("the run check's verdict", async () => {
      const v = await (await fetch(`http://127.0.0.1:${ports.http}/demoverdict/${answer.fileName}`)).json();
      return v.verify === "pending" ? null : v;
    }, 30000);
    assert.equal(verdict.verify, "verified", JSON.stringify(verdict));
    console.log(`the services verified the run (${run.boardTime})`);
    run.verified = true;
  }
  return answer.fileName;
}

// The demo's recorded position at time t (the two samples around it, blended).
function recordedAt(demo, t) {
  const f = demo.frames;
  let i = 0;
  while (i + 1 < f.length && f[i + 1].t <= t) i++;
  const a = f[i], b = f[Math.min(i + 1, f.length - 1)];
  const k = b.t > a.t ? Math.min(Math.max((t - a.t) / (b.t - a.t), 0), 1) : 0;
  return ["x", "y", "z"].map((c) => (a[c] + (b[c] - a[c]) * k) / 100000);
}

async function shot(page, name) {
  fs.mkdirSync(shotDir, { recursive: true });
  await page.screenshot({ path: path.join(shotDir, name) });
}

async function main() {
  const run = recordRun();
  const ports = await startServices();
  const demoFile = await postRun(ports, run);
  const base = `http://127.0.0.1:${ports.http}`;

  browser = await puppeteer.launch({
    executablePath: browserPath,
    headless: true,
    userDataDir: path.join(work, "profile"),
    args: ["--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--window-size=1280,800",
           // nothing but loopback: every other host fails to resolve
           "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "--no-pings", "--disable-sync",
           "--disable-domain-reliability", "--disable-client-side-phishing-detection"],
    defaultViewport: { width: 1280, height: 800 },
  });
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => m.type() === "error" && problems.push(`console: ${m.text()}`));

  // ---- the board page
  await page.goto(`${base}/web/`);
  await page.waitForSelector("body[data-ready='1']", { timeout: 15000 });
  const boards = await page.evaluate((map) => {
    const section = document.querySelector(`section[data-map="${map}"]`);
    if (!section) return null;
    return [...section.querySelectorAll(".board")].map((b) => ({
      title: b.querySelector("h3").firstChild.textContent,
      rows: [...b.querySelectorAll("tr")].map((tr) => ({
        nick: tr.querySelector(".nick").textContent,
        time: tr.querySelector(".time").textContent,
        replay: tr.querySelector("a.replay") ? tr.querySelector("a.replay").getAttribute("href") : null,
        marks: tr.querySelectorAll(".verified").length,
      })),
    }));
  }, MAP);
  assert.ok(boards, "the map has its section");
  assert.deepEqual(boards.map((b) => b.title), ["Today", "All time"]);
  for (const b of boards) {
    assert.equal(b.rows.length, 1, b.title);
    assert.equal(b.rows[0].nick, NICK, `${b.title}: the nick reads as its own text`);
    assert.equal(b.rows[0].time, run.boardTime);
    assert.equal(b.rows[0].replay, `viewer.html?demo=${demoFile}&map=${MAP}`);
    // The bot's run carries its inputs, so the services checked it: marked on both boards.
    assert.equal(b.rows[0].marks, run.verified ? 1 : 0, `${b.title}: verified mark`);
  }
  const injected = await page.evaluate(() => ({ imgs: document.querySelectorAll("main img").length, ran: "pwned" in window }));
  assert.deepEqual(injected, { imgs: 0, ran: false }, "no markup of a nick reaches the page");
  await shot(page, "board.png");

  // The verified mark, from a fixture board: shown for a marked entry only.
  const marks = await page.evaluate(async () => {
    const { renderBoards } = await import("./board.js");
    const { VERIFIED_KEY } = await import("./common.js");
    const entry = (nick, mark) => ({ nick, flag: "no", time: "00:10.000", timef: 10, ...(mark === undefined ? {} : { [VERIFIED_KEY]: mark }) });
    const root = document.createElement("div");
    renderBoards(root, { maps: [{ map: "Fixture", name: "Fixture", today: { scores: [entry("a", true), entry("b", false), entry("c")], count: 3 },
                                  alltime: { scores: [entry("a", true)], count: 1 } }] });
    return [...root.querySelectorAll("tr")].map((tr) => tr.querySelectorAll(".verified").length);
  });
  assert.deepEqual(marks, [1, 0, 0, 1]);

  // The viewer's reading of map files, on a fixture: Euler order, parents, repeats,
  // and what is left out, each checked against the world place the game gives it.
  const placed = await page.evaluate(async () => {
    const { expandMap, transformPoint } = await import("./scene.js");
    const items = expandMap({ objects: [
      { name: "turned", shape: "box", position: [10, 0, 0], rotation: [0, 90, 0],
        children: [{ name: "child", shape: "box", position: [0, 0, 2], scale: [2, 2, 2],
                     children: [{ name: "grandchild", shape: "wedge", position: [1, 0, 0] }] }] },
      { name: "zx", shape: "box", rotation: [90, 0, 90] },
      { name: "row", shape: "ramp", position: [0, 1, 0], repeat: { count: 3, offset: [0, 0, 5], rotate: [0, 10, 0] } },
      { name: "hidden", shape: "box", visible: false, children: [{ name: "shown", shape: "cylinder" }] },
      { name: "off", shape: "box", active: false, children: [{ name: "offchild", shape: "box" }] },
      { name: "start", shape: "box", tag: "spawn" },
      { name: "marker", shape: "none" },
    ] });
    const round = (p) => p.map((v) => Math.round(v * 1000) / 1000 + 0);
    return items.map((it) => [it.name, round(transformPoint(it.matrix, [0, 0, 0])), round(transformPoint(it.matrix, [0, 0, 1]))]);
  });
  assert.deepEqual(placed, [
    ["turned", [10, 0, 0], [11, 0, 0]],          // yaw 90 turns +Z toward +X
    ["child", [12, 0, 0], [14, 0, 0]],           // in its parent's space, scaled by itself
    ["grandchild", [12, 0, -2], [14, 0, -2]],    // through both parents
    ["zx", [0, 0, 0], [0, -1, 0]],               // Z first, then X: +Z ends pointing down
    ["row", [0, 1, 0], [0, 1, 1]],
    ["row", [0, 1, 5], [0.174, 1, 5.985]],
    ["row", [0, 1, 10], [0.342, 1, 10.94]],
    ["shown", [0, 0, 0], [0, 0, 1]],             // an invisible parent still places its children
  ]);

  // Keys held over time from a fixture input stream (a pause between its frames).
  const held = await page.evaluate(async () => {
    const { inputTimeline, keysAt } = await import("./scene.js");
    const tl = inputTimeline({ inputs: { v: 1, frames: [[0.5, 4], [0.5, 20], [0.5, 0], [0.5]], scale: [[1, 0], [2, 1]] } });
    return [[0.25, 0.5, 0.75, 1.25, 9].map((t) => keysAt(tl, t)), inputTimeline({ inputs: { v: 2, frames: [] } })];
  });
  assert.deepEqual(held, [[4, 4, 0, 0, 0], null]);

  // ---- the replay viewer, opened from the board's link
  await Promise.all([page.waitForNavigation(), page.click(`section[data-map="${MAP}"] a.replay`)]);
  await page.waitForSelector("body[data-ready='1']", { timeout: 20000 });
  const loaded = await page.evaluate(() => window.skarvViewer.state());
  assert.equal(loaded.samples, run.demo.frames.length);
  assert.ok(loaded.mapObjects > 10, `the map is drawn (${loaded.mapObjects} objects)`);
  assert.equal(loaded.playing, false);
  await shot(page, "viewer-start.png");
  await page.select("#camera", "overview");

  // A click on the scrubber, then a drag of its thumb, move the runner to where the
  // demo has it at that time.
  const bar = await (await page.$("#scrub")).boundingBox();
  const at = (frac) => [bar.x + bar.width * frac, bar.y + bar.height / 2];
  const seen = [];
  for (const frac of [0.3, 0.75]) {
    if (frac === 0.3) {
      await page.mouse.click(...at(frac));
    } else {
      await page.mouse.move(...at(0.3));
      await page.mouse.down();
      for (const f of [0.4, 0.5, 0.6, 0.7, 0.75]) await page.mouse.move(...at(f));
      await page.mouse.up();
    }
    const s = await page.evaluate(() => window.skarvViewer.state());
    assert.ok(Math.abs(s.time / s.duration - frac) < 0.05, `the scrubber went to ${frac} (at ${s.time} of ${s.duration})`);
    const want = recordedAt(run.demo, s.time);
    for (let i = 0; i < 3; i++) assert.ok(Math.abs(s.position[i] - want[i]) < 1e-3, `position ${s.position} vs recorded ${want}`);
    const text = await page.$eval("#rt-pos", (e) => e.textContent);
    assert.deepEqual(text.split(/\s+/).map(Number), want.map((v) => Number(v.toFixed(2))));
    // The runner is drawn there: its orange where the body's centre projects.
    const px = await page.evaluate((p) => window.skarvViewer.probe(p), s.position);
    assert.ok(px, "the runner is in view");
    const [r, g, b] = px.rgba;
    assert.ok(r > 120 && r > g + 30 && r > b + 60, `runner colour at the runner's place: ${px.rgba}`);
    if (run.demo.inputs) {
      // A demo with its input stream shows the keys held; the bot holds forward all along.
      assert.ok(s.keys & 4, `forward held at ${s.time} (keys ${s.keys})`);
      assert.equal(await page.$eval("#key-forward", (e) => e.classList.contains("down")), true);
    } else {
      assert.equal(s.keys, null);
      assert.equal(await page.$eval("#keys", (e) => e.hidden), true);
    }
    seen.push(s.position);
    await shot(page, `viewer-${Math.round(frac * 100)}.png`);
  }
  assert.ok(Math.hypot(...[0, 1, 2].map((i) => seen[1][i] - seen[0][i])) > 5, "the runner moved along the path");
  // The arrow key steps to the next recorded sample, exactly.
  const before = await page.evaluate(() => window.skarvViewer.state());
  await page.keyboard.press("ArrowRight");
  const stepped = await page.evaluate(() => window.skarvViewer.state());
  const nextSample = run.demo.frames.find((f) => f.t > before.time);
  assert.equal(Math.fround(stepped.time), Math.fround(nextSample.t));
  assert.deepEqual(stepped.position, ["x", "y", "z"].map((c) => nextSample[c] / 100000));
  for (const cam of ["chase", "eyes"]) {
    await page.select("#camera", cam);
    await shot(page, `viewer-75-${cam}.png`);
  }

  // Play runs the clock on, pause stops it.
  const clockBefore = (await page.evaluate(() => window.skarvViewer.state())).time;
  await page.click("#play");
  await until("the replay to play on", async () => (await page.evaluate(() => window.skarvViewer.state())).time > clockBefore + 0.2);
  await page.click("#play");
  const paused = await page.evaluate(() => window.skarvViewer.state());
  assert.equal(paused.playing, false);
  assert.equal(await page.$eval("#play", (e) => e.textContent), "Play");
  assert.deepEqual(problems, []);
}

main()
  .then(() => {
    console.log("web pages: board, escaping, verified mark, viewer and scrubber all fine");
    return 0;
  }, (e) => {
    console.error(e && e.stack ? e.stack : e);
    return 1;
  })
  .then(async (code) => {
    if (browser) await browser.close().catch(() => {});
    for (const c of children) c.kill();
    fs.rmSync(work, { recursive: true, force: true });
    process.exit(code);
  });
