// Official Socket.IO server our client is tested against.
// Usage: node peer-server.js [--port N] [--ping-interval ms] [--ping-timeout ms] [--polling-only]
// Prints "LISTENING <port>" once ready. Behaviour per event:
//   "echo"(...args)           -> emits "echo-back"(...args)
//   "ack-me"(...args, ack)    -> ack(...args)
//   "ask-me"(arg)             -> emits "server-ask"(arg) asking for an ack, then
//                                emits "server-got"(...ackArgs)
//   "bin"(...args)            -> emits "bin-back"(...args) and "bin-info"(byte lengths)
//   "freeze"                  -> stops sending pings and anything else on this connection
//   "kick"                    -> server-side disconnect of this socket
//   "whoami"                  -> emits "you"({transport, count}) (count = connections so far)
//   "lone"                    -> emits "lone-back" with lone surrogates in its strings
//                                (JSON.stringify writes them as "\ud800" escapes)
// Namespace "/custom" admits only auth {token:"good"} and first emits "auth"(handshake auth).
const { Server } = require("socket.io");
const http = require("http");

const args = process.argv.slice(2);
const opt = (name, def) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : def;
};
const port = Number(opt("--port", "0"));
const pingInterval = Number(opt("--ping-interval", "25000"));
const pingTimeout = Number(opt("--ping-timeout", "20000"));
const pollingOnly = args.includes("--polling-only");

const httpServer = http.createServer();
const io = new Server(httpServer, {
  pingInterval,
  pingTimeout,
  maxHttpBufferSize: 1e7,
  transports: pollingOnly ? ["polling"] : ["polling", "websocket"],
});

let connections = 0;
io.on("connection", (socket) => {
  connections++;
  socket.on("echo", (...a) => socket.emit("echo-back", ...a));
  socket.on("ack-me", (...a) => {
    const ack = a.pop();
    if (typeof ack === "function") ack(...a);
  });
  socket.on("ask-me", (arg) => {
    socket.emit("server-ask", arg, (...reply) => socket.emit("server-got", ...reply));
  });
  socket.on("bin", (...a) => {
    socket.emit("bin-back", ...a);
    socket.emit("bin-info", a.map((x) => (Buffer.isBuffer(x) ? x.length : -1)));
  });
  socket.on("freeze", () => {
    const conn = socket.conn;
    clearTimeout(conn.pingIntervalTimer);
    clearTimeout(conn.pingTimeoutTimer);
    conn.schedulePing = () => {};
    conn.sendPacket = () => {};
    conn.resetPingTimeout = () => {};
    conn.onPacket = () => {};
  });
  socket.on("kick", () => socket.disconnect(true));
  socket.on("lone", () => socket.emit("lone-back", "a\ud800b", { k: "\udfff", pair: "\ud83d\ude00" }));
  socket.on("whoami", () => socket.emit("you", { transport: socket.conn.transport.name, count: connections }));
});

const custom = io.of("/custom");
custom.use((socket, next) => {
  const auth = socket.handshake.auth || {};
  if (auth.token === "good") next();
  else next(Object.assign(new Error("bad token"), { data: { reason: "auth" } }));
});
custom.on("connection", (socket) => {
  socket.emit("auth", socket.handshake.auth);
  socket.on("echo", (...a) => socket.emit("echo-back", ...a));
});

httpServer.listen(port, "127.0.0.1", () => {
  process.stdout.write(`LISTENING ${httpServer.address().port}\n`);
});
process.on("SIGTERM", () => process.exit(0));
