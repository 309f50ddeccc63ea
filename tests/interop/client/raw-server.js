// A bare Engine.IO 4 / Socket.IO 5 server written from the protocol rules, which
// records what a client does wrong. Used to check our client's wire behaviour.
// Usage: node raw-server.js [--port N] [--no-upgrade] [--max-payload N] [--ping-interval ms]
//                           [--after-connect TEXT]  (sent to the first session after its connect)
// Prints "LISTENING <port>". The event "report" is answered with
//   ["report", {violations:[...], handshakes, events:{name:count}, maxPost, posts}]
const http = require("http");
const { WebSocketServer } = require("ws");

const args = process.argv.slice(2);
const opt = (name, def) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : def;
};
const port = Number(opt("--port", "0"));
const upgrade = !args.includes("--no-upgrade");
const maxPayload = Number(opt("--max-payload", "1000000"));
const pingInterval = Number(opt("--ping-interval", "300"));
const afterConnect = opt("--after-connect", null);

const violations = [];
const events = {};
let handshakes = 0;
let maxPost = 0;
let posts = 0;
const sessions = new Map();
const v = (what) => violations.push(what);

function send(s, pkt) {
  if (s.closed) return;
  if (s.ws) s.ws.send(pkt);
  else {
    s.out.push(pkt);
    flush(s);
  }
}
function flush(s) {
  if (s.get && s.out.length) {
    const res = s.get;
    s.get = null;
    res.end(s.out.join("\x1e"));
    s.out = [];
  }
}

function handle(s, pkt) {
  if (typeof pkt !== "string") return; // binary attachments: not used here
  const type = pkt[0];
  if (type === "2") return v("client sent a ping: " + pkt);
  if (type === "3") return;
  if (type === "1") {
    s.closed = true;
    return;
  }
  if (type !== "4") return v("unexpected packet " + pkt);
  const sio = pkt.slice(1);
  if (sio[0] === "0") {
    if (s.connected) v("second CONNECT");
    s.connected = true;
    send(s, "40" + JSON.stringify({ sid: "n" + s.sid }));
    if (afterConnect !== null && s.index === 1) setTimeout(() => send(s, afterConnect), 50);
    return;
  }
  if (sio[0] === "1") return;
  if (sio[0] !== "2") return v("unexpected socket.io packet " + sio);
  if (!s.connected) v("event before the CONNECT answer");
  let data;
  try {
    data = JSON.parse(sio.slice(1).replace(/^\d+/, ""));
  } catch (e) {
    return v("bad event JSON");
  }
  const name = data[0];
  if (name === "report") {
    send(s, "42" + JSON.stringify(["report", { violations, handshakes, events, maxPost, posts }]));
    return;
  }
  events[name] = (events[name] || 0) + 1;
}

const server = http.createServer((req, res) => {
  const u = new URL(req.url, "http://x");
  if (u.pathname !== "/socket.io/" || u.searchParams.get("EIO") !== "4" || u.searchParams.get("transport") !== "polling") {
    res.writeHead(400);
    return res.end();
  }
  const sid = u.searchParams.get("sid");
  if (req.method === "GET" && !sid) {
    const s = { sid: "s" + ++handshakes, index: handshakes, out: [], get: null, ws: null, probing: false,
                postInFlight: false, connected: false, closed: false };
    sessions.set(s.sid, s);
    s.timer = setInterval(() => send(s, "2"), pingInterval);
    // A sticky-session cookie: every later request of the session must bring it back.
    res.setHeader("Set-Cookie", [`lb=${s.sid}; Path=/; HttpOnly`]);
    res.end("0" + JSON.stringify({ sid: s.sid, upgrades: upgrade ? ["websocket"] : [], pingInterval,
                                   pingTimeout: 1000, maxPayload }));
    return;
  }
  const s = sessions.get(sid);
  if (!s || s.closed) {
    res.writeHead(400);
    return res.end();
  }
  if (req.headers.cookie !== `lb=${s.sid}`) v(`${req.method} without the session cookie: ${req.headers.cookie}`);
  if (req.method === "GET") {
    if (s.ws) v("GET after the upgrade");
    if (s.get) v("second GET while one is pending");
    s.get = res;
    if (s.probing) {
      s.get = null;
      return res.end("6");
    }
    return flush(s);
  }
  if (req.method === "POST") {
    if (s.ws) v("POST after the upgrade");
    if (s.postInFlight) v("second POST while one is in flight");
    s.postInFlight = true;
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const body = Buffer.concat(chunks).toString();
      posts++;
      maxPost = Math.max(maxPost, Buffer.byteLength(body));
      if (Buffer.byteLength(body) > maxPayload) v("POST above maxPayload: " + body.length);
      // Answer a little later so that a POST is in flight while the upgrade goes on.
      setTimeout(() => {
        for (const p of body.split("\x1e")) handle(s, p);
        s.postInFlight = false;
        res.end("ok");
      }, 30);
    });
    return;
  }
  res.writeHead(400);
  res.end();
});

const wss = new WebSocketServer({ noServer: true });
server.on("upgrade", (req, socket, head) => {
  const u = new URL(req.url, "http://x");
  const s = sessions.get(u.searchParams.get("sid"));
  if (!s || u.searchParams.get("transport") !== "websocket") return socket.destroy();
  if (req.headers.cookie !== `lb=${s.sid}`) v(`upgrade without the session cookie: ${req.headers.cookie}`);
  wss.handleUpgrade(req, socket, head, (ws) => {
    ws.on("message", (data, isBinary) => {
      const t = isBinary ? null : data.toString();
      if (s.ws) return handle(s, isBinary ? data : t);
      if (t === "2probe") {
        if (s.probing) v("second probe");
        s.probing = true;
        ws.send("3probe");
        if (s.get) {
          const res = s.get;
          s.get = null;
          res.end("6");
        }
      } else if (t === "5") {
        if (!s.probing) v("upgrade without probe");
        if (s.postInFlight) v("upgrade while a POST is in flight");
        if (s.get) v("upgrade while a GET is pending");
        s.ws = ws;
        s.probing = false;
        for (const p of s.out) ws.send(p);
        s.out = [];
      } else {
        v("frame before the upgrade: " + t);
      }
    });
    ws.on("close", () => {
      s.closed = true;
      clearInterval(s.timer);
    });
  });
});

server.listen(port, "127.0.0.1", () => process.stdout.write(`LISTENING ${server.address().port}\n`));
process.on("SIGTERM", () => process.exit(0));
