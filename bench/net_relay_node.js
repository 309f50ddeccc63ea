// The same relay on the official Socket.IO server (tests/interop/node peers).
//   node net_relay_node.js <port>
"use strict";
const path = require("path");
const { Server } = require(path.join(__dirname, "..", "tests", "interop", "node", "node_modules", "socket.io"));
const io = new Server(Number(process.argv[2] || 0), { serveClient: false });
io.on("connection", (s) => {
  s.on("join", (room) => {
    if (typeof room !== "string") return;
    s.data.room = room;
    s.join(room);
  });
  s.on("pos", (...args) => {
    if (s.data.room) s.to(s.data.room).emit("pos", ...args);
  });
});
io.httpServer.on("listening", () => console.log("listening on port " + io.httpServer.address().port));
process.on("SIGTERM", () => process.exit(0));
