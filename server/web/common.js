// Shared by the pages: element building that never parses text as HTML, the
// services' JSON, and the names of the keys the pages read.

// The board entry key that marks a run the services checked by simulating its
// inputs again. Entries without it (older clients) show no mark.
export const VERIFIED_KEY = "verified";

// el("td", {className: "nick"}, "text", otherNode): attributes are set as
// properties, children are nodes or plain text (text nodes, never markup).
export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === "dataset") Object.assign(node.dataset, v);
    else node[k] = v;
  }
  for (const c of children) {
    if (c === null || c === undefined || c === false) continue;
    node.append(c instanceof Node ? c : document.createTextNode(String(c)));
  }
  return node;
}

export async function getJson(url) {
  const res = await fetch(url, { cache: "no-store" });
  if (!res.ok) throw new Error(`${url}: HTTP ${res.status}`);
  return res.json();
}

// The viewer's address for one stored demo of a board.
export function viewerHref(demoFile, map) {
  const q = new URLSearchParams({ demo: demoFile });
  if (map) q.set("map", map);
  return `viewer.html?${q}`;
}

// "20260412" -> "2026-04-12"
export function dayText(day) {
  return typeof day === "string" && /^\d{8}$/.test(day) ? `${day.slice(0, 4)}-${day.slice(4, 6)}-${day.slice(6)}` : "";
}
