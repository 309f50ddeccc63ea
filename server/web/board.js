// The board page: every map's board of today and of all time.
import { VERIFIED_KEY, dayText, el, getJson, viewerHref } from "./common.js";

function entryRow(e, place, map, showDay) {
  const verified = e[VERIFIED_KEY] === true;
  return el(
    "tr",
    { className: place === 1 ? "first" : "" },
    el("td", { className: "place" }, place),
    el("td", { className: "flag" }, typeof e.flag === "string" ? e.flag.toUpperCase() : ""),
    el("td", { className: "nick" }, typeof e.nick === "string" ? e.nick : ""),
    el("td", { className: "time" }, typeof e.time === "string" ? e.time : ""),
    el("td", { className: "mark" }, verified ? el("span", { className: "verified", title: "verified: the services replayed this run's inputs" }, "\u2713") : ""),
    showDay ? el("td", { className: "day" }, dayText(e.day)) : null,
    el(
      "td",
      { className: "demo" },
      typeof e.demoFile === "string" && e.demoFile ? el("a", { href: viewerHref(e.demoFile, map), className: "replay", title: "watch the replay" }, "\u25B6 replay") : ""
    )
  );
}

function boardTable(title, board, players, map, showDay) {
  const rows = Array.isArray(board && board.scores) ? board.scores : [];
  const count = Number.isFinite(players) ? players : rows.length;
  const head = el("h3", {}, title, el("span", { className: "count" }, ` ${count} ${count === 1 ? "player" : "players"}`));
  if (rows.length === 0) return el("div", { className: "board" }, head, el("p", { className: "empty" }, "No runs yet"));
  return el(
    "div",
    { className: "board" },
    head,
    el("table", {}, el("tbody", {}, ...rows.map((e, i) => entryRow(e, i + 1, map, showDay))))
  );
}

// Fills `root` from the "/api/boards" document.
// Maps with runs come first, each group in the services' order.
export function renderBoards(root, doc) {
  const all = Array.isArray(doc && doc.maps) ? doc.maps : [];
  const played = (m) => [m.today, m.alltime].some((b) => b && Array.isArray(b.scores) && b.scores.length > 0);
  const maps = all.filter(played).concat(all.filter((m) => !played(m)));
  root.replaceChildren(
    ...maps.map((m) =>
      el(
        "section",
        { className: "map", dataset: { map: String(m.map) } },
        el("h2", {}, String(m.name || m.map), m.mode ? el("span", { className: "mode" }, ` ${m.mode}`) : null),
        el(
          "div",
          { className: "boards" },
          boardTable("Today", m.today, m.players && m.players.today, m.map, false),
          boardTable("All time", m.alltime, m.players && m.players.alltime, m.map, true)
        )
      )
    )
  );
  if (maps.length === 0) root.append(el("p", { className: "empty" }, "No maps"));
}

export async function main() {
  const root = document.getElementById("maps");
  const status = document.getElementById("status");
  try {
    const doc = await getJson("/api/boards");
    renderBoards(root, doc);
    status.textContent = `Today (UTC): ${dayText(doc.day)}`;
    document.body.dataset.ready = "1";
  } catch (err) {
    status.textContent = `Could not load the boards: ${err.message}`;
    document.body.dataset.ready = "error";
  }
}
