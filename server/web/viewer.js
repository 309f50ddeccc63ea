// The replay viewer: a stored demo (or a file the player opens) played over its
// map, with the path, the runner and the runner's view, a time scrubber, the
// speed read-out and play/pause.
import { el, getJson } from "./common.js";
import { Renderer } from "./gl.js";
import {
  KEY_BITS, clockText, demoSamples, expandMap, forward, inputTimeline, keysAt, lookAngles, perspective, rotation, sampleAt,
  viewMatrix,
} from "./scene.js";

const $ = (id) => document.getElementById(id);
const EYE = 0.6;  // the camera sits this far above the body's centre
const RUNNER = { size: [0.8, 1.6, 0.8], color: [1, 0.45, 0.1, 1] };

const state = {
  samples: [],
  duration: 0,
  time: 0,
  playing: false,
  rate: 1,
  camera: "chase",
  bounds: null,
  demo: null,
  renderer: null,
  lastFrame: 0,
  orbit: 0,  // degrees the player turned the chase and overview cameras by dragging
  zoom: 1,   // their distance, changed with the wheel
};

function setStatus(text, ready) {
  $("status").textContent = text;
  if (ready !== undefined) document.body.dataset.ready = ready;
}

// A demo file's text: gzip (the stored form) is inflated by the browser. The game
// writes its files with a byte-order mark, which the decoders drop.
async function demoText(bytes) {
  const b = new Uint8Array(bytes);
  if (b.length >= 2 && b[0] === 0x1f && b[1] === 0x8b) {
    if (typeof DecompressionStream === "undefined") throw new Error("this browser cannot inflate gzip; open the .json form");
    const stream = new Blob([b]).stream().pipeThrough(new DecompressionStream("gzip"));
    return new Response(stream).text();
  }
  return new TextDecoder().decode(b);
}

function parseDemo(text) {
  return JSON.parse(text.replace(/^\uFEFF/, ""));
}

async function fetchBytes(url) {
  const res = await fetch(url, { cache: "no-store" });
  if (!res.ok) throw new Error(`${url}: HTTP ${res.status}`);
  return res.arrayBuffer();
}

function boundsOf(items, samples) {
  const lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
  const add = (p) => {
    for (let i = 0; i < 3; i++) {
      lo[i] = Math.min(lo[i], p[i]);
      hi[i] = Math.max(hi[i], p[i]);
    }
  };
  for (const it of items) add([it.matrix[12], it.matrix[13], it.matrix[14]]);
  for (const s of samples) add(s.pos);
  return Number.isFinite(lo[0]) ? { lo, hi } : { lo: [-10, 0, -10], hi: [10, 5, 10] };
}

// Loads the map named by the demo (or by ?map=) and the demo's samples.
async function show(doc, mapName) {
  const samples = demoSamples(doc);
  if (samples.length === 0) throw new Error("the demo holds no samples");
  state.demo = doc;
  state.samples = samples;
  state.inputs = inputTimeline(doc);
  $("keys").hidden = !state.inputs;
  state.duration = samples[samples.length - 1].t;
  state.time = samples[0].t;
  state.playing = false;
  const name = mapName || (typeof doc.mapname === "string" ? doc.mapname : "");
  let items = [];
  let note = "";
  try {
    const catalogue = await getJson("/api/maps");
    const entry = (catalogue.maps || []).find((m) => m.map === name || m.scene === name);
    if (!entry) throw new Error(`no map file for "${name}"`);
    const mapDoc = await getJson(`/api/maps/${encodeURIComponent(entry.scene)}`);
    items = expandMap(mapDoc);
    state.renderer.setEnvironment(mapDoc.environment);
    $("rt-map").textContent = `on ${entry.name || entry.map}`;
  } catch (err) {
    note = ` (map not drawn: ${err.message})`;
    $("rt-map").textContent = name ? `on ${name}` : "";
  }
  state.renderer.setMap(items);
  state.renderer.setPath(samples);
  // The overview frames the route: a map's kill floor can be far larger than the course.
  state.bounds = boundsOf([], samples);
  state.mapObjects = items.length;
  $("rt-nick").textContent = typeof doc.nick === "string" ? doc.nick : "";
  const scrub = $("scrub");
  scrub.min = String(samples[0].t);
  scrub.max = String(state.duration);
  scrub.value = String(state.time);
  updateReadout();
  setStatus(`${samples.length} samples, ${clockText(state.duration)}${note}`, "1");
}

function overviewRadius() {
  const { lo, hi } = state.bounds;
  return Math.max(hi[0] - lo[0], hi[2] - lo[2], 10) * 0.75;
}

function camera(at, aspect) {
  const eye = [at.pos[0], at.pos[1] + EYE, at.pos[2]];
  const proj = perspective(70, aspect, 0.1, 2000);
  if (state.camera === "eyes") return { view: viewMatrix(eye, at.yaw, at.pitch), proj };
  if (state.camera === "overview") {
    const { lo, hi } = state.bounds;
    const c = [(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2];
    const r = overviewRadius() * state.zoom;
    const round = forward(45 + state.orbit, 0);
    const from = [c[0] - round[0] * r * 0.85, hi[1] + r * 0.9, c[2] - round[2] * r * 0.85];
    const a = lookAngles(from, c);
    return { view: viewMatrix(from, a.yaw, a.pitch), proj: perspective(60, aspect, 0.5, 5000) };
  }
  const back = forward(at.yaw + state.orbit, 0);
  const from = [eye[0] - back[0] * 5 * state.zoom, eye[1] + 2.2 * state.zoom, eye[2] - back[2] * 5 * state.zoom];
  const a = lookAngles(from, [eye[0] + back[0] * 2, eye[1], eye[2] + back[2] * 2]);
  return { view: viewMatrix(from, a.yaw, a.pitch), proj };
}

function draw() {
  const r = state.renderer;
  const aspect = r.resize();
  const at = sampleAt(state.samples, state.time);
  if (!at) {
    r.draw(viewMatrix([0, 5, -10], 0, 20), perspective(70, aspect, 0.1, 2000), [], []);
    return;
  }
  const { view, proj } = camera(at, aspect);
  const eye = [at.pos[0], at.pos[1] + EYE, at.pos[2]];
  const dir = forward(at.yaw, at.pitch);
  const lines = [[eye, [eye[0] + dir[0] * 4, eye[1] + dir[1] * 4, eye[2] + dir[2] * 4], [1, 0.9, 0.2, 1]]];
  if (state.camera !== "eyes") lines.push(...viewFrustum(eye, at));
  // From far above the runner is drawn larger, so it stays in sight.
  const grow = state.camera === "overview" ? Math.max(1, Math.min(4, overviewRadius() / 40)) : 1;
  const boxes = state.camera === "eyes" ? [] : [{ center: at.pos, size: RUNNER.size.map((v) => v * grow), color: RUNNER.color }];
  r.draw(view, proj, lines, boxes, state.camera !== "overview");
}

// The runner's field of view as a small pyramid from the eye.
function viewFrustum(eye, at) {
  const m = rotation([at.pitch, at.yaw, 0]);
  const right = [m[0], m[1], m[2]], up = [m[4], m[5], m[6]], fwd = [m[8], m[9], m[10]];
  const d = 2.5, h = d * Math.tan((35 * Math.PI) / 180), w = h * (16 / 9);
  const corner = (sx, sy) => [0, 1, 2].map((i) => eye[i] + fwd[i] * d + right[i] * w * sx + up[i] * h * sy);
  const c = [corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1)];
  const col = [1, 0.9, 0.2, 0.55];
  const out = [];
  for (let i = 0; i < 4; i++) out.push([eye, c[i], col], [c[i], c[(i + 1) % 4], col]);
  return out;
}

function updateReadout() {
  const at = sampleAt(state.samples, state.time);
  if (!at) return;
  $("rt-speed").textContent = String(Math.round(at.speed));
  $("rt-time").textContent = clockText(state.time);
  $("rt-pos").textContent = at.pos.map((v) => v.toFixed(2)).join("  ");
  $("clock").textContent = `${clockText(state.time)} / ${clockText(state.duration)}`;
  if (state.inputs) {
    // The input stream starts with the frame after the first sample.
    const held = keysAt(state.inputs, state.time - state.samples[0].t);
    for (const [name, bit] of KEY_BITS) $(`key-${name}`).classList.toggle("down", (held & bit) !== 0);
  }
  $("play").textContent = state.playing ? "Pause" : "Play";
}

function frame(now) {
  const dt = state.lastFrame ? Math.min((now - state.lastFrame) / 1000, 0.25) : 0;
  state.lastFrame = now;
  if (state.playing && state.samples.length) {
    state.time += dt * state.rate;
    if (state.time >= state.duration) {
      state.time = state.duration;
      state.playing = false;
    }
    $("scrub").value = String(state.time);
    updateReadout();
  }
  draw();
  requestAnimationFrame(frame);
}

function togglePlay() {
  if (!state.samples.length) return;
  if (!state.playing && state.time >= state.duration) state.time = state.samples[0].t;
  state.playing = !state.playing;
  updateReadout();
}

async function loadStored(file, map) {
  setStatus("Loading the demo\u2026", "0");
  const doc = parseDemo(await demoText(await fetchBytes(`/demos/${encodeURIComponent(file)}`)));
  await show(doc, map);
}

async function fillPicker(current) {
  const pick = $("pick");
  try {
    const list = (await getJson("/api/demos")).demos || [];
    pick.replaceChildren(el("option", { value: "" }, list.length ? "Stored demos\u2026" : "No stored demos"));
    for (const d of list) {
      const who = d.nick === null ? "(not on a board)" : `${d.nick} ${d.time}`;
      const mark = d.verify === "verified" ? " \u2713 verified" : d.verify === "rejected" ? " (rejected)" : "";
      pick.append(el("option", { value: d.file, selected: d.file === current, dataset: { map: d.map } }, `${d.map}: ${who}${mark}`));
    }
    return list;
  } catch {
    pick.replaceChildren(el("option", { value: "" }, "Stored demos unavailable"));
    return [];
  }
}

async function main() {
  try {
    state.renderer = new Renderer($("gl"));
  } catch (err) {
    setStatus(`Cannot draw: ${err.message}`, "error");
    return;
  }
  // The hook the browser test reads the runner and the drawn pixels through.
  window.skarvViewer = {
    state: () => {
      const at = sampleAt(state.samples, state.time);
      return { time: state.time, duration: state.duration, playing: state.playing, camera: state.camera,
               samples: state.samples.length, mapObjects: state.mapObjects || 0, position: at ? at.pos : null,
               speed: at ? at.speed : null, keys: state.inputs ? keysAt(state.inputs, state.time - state.samples[0].t) : null };
    },
    probe: (p) => {
      draw();
      return state.renderer.probe(p);
    },
  };
  requestAnimationFrame(frame);

  $("play").addEventListener("click", togglePlay);
  // Space plays and pauses; the arrows step one sample (with Shift, one second).
  document.addEventListener("keydown", (e) => {
    if ((e.target !== document.body && e.target !== $("scrub")) || !state.samples.length) return;
    if (e.code === "Space") {
      e.preventDefault();
      togglePlay();
    } else if (e.code === "ArrowLeft" || e.code === "ArrowRight") {
      e.preventDefault();
      const dir = e.code === "ArrowRight" ? 1 : -1;
      state.playing = false;
      if (e.shiftKey) {
        state.time = Math.min(Math.max(state.time + dir, state.samples[0].t), state.duration);
      } else {
        const at = sampleAt(state.samples, state.time);
        const here = state.samples[at.index].t < state.time && dir < 0 ? at.index : at.index + dir;
        state.time = state.samples[Math.min(Math.max(here, 0), state.samples.length - 1)].t;
      }
      $("scrub").value = String(state.time);
      updateReadout();
    }
  });
  $("scrub").addEventListener("input", (e) => {
    state.time = Number(e.target.value);
    updateReadout();
  });
  $("rate").addEventListener("change", (e) => (state.rate = Number(e.target.value) || 1));
  $("camera").addEventListener("change", (e) => (state.camera = e.target.value));
  // Dragging turns the chase and overview cameras round the runner or the map; the
  // wheel moves them nearer or further.
  const canvas = $("gl");
  let drag = null;
  canvas.addEventListener("pointerdown", (e) => {
    drag = e.clientX;
    canvas.setPointerCapture(e.pointerId);
  });
  canvas.addEventListener("pointermove", (e) => {
    if (drag === null) return;
    state.orbit = (state.orbit + (e.clientX - drag) * 0.4) % 360;
    drag = e.clientX;
  });
  canvas.addEventListener("pointerup", () => (drag = null));
  canvas.addEventListener("wheel", (e) => {
    e.preventDefault();
    state.zoom = Math.min(4, Math.max(0.3, state.zoom * Math.exp(e.deltaY * 0.001)));
  }, { passive: false });
  $("pick").addEventListener("change", (e) => {
    const opt = e.target.selectedOptions[0];
    if (!opt || !opt.value) return;
    const q = new URLSearchParams({ demo: opt.value, map: opt.dataset.map || "" });
    history.replaceState(null, "", `?${q}`);
    loadStored(opt.value, opt.dataset.map).catch((err) => setStatus(`Could not load the demo: ${err.message}`, "error"));
  });
  $("file").addEventListener("change", async (e) => {
    const f = e.target.files[0];
    if (!f) return;
    try {
      setStatus("Reading the file\u2026", "0");
      await show(parseDemo(await demoText(await f.arrayBuffer())), "");
    } catch (err) {
      setStatus(`Could not read ${f.name}: ${err.message}`, "error");
    }
  });

  const q = new URLSearchParams(location.search);
  const list = await fillPicker(q.get("demo"));
  const file = q.get("demo") || (list[0] && list[0].file);
  if (!file) {
    setStatus("No demo chosen: pick a stored demo or open a file", "empty");
    return;
  }
  try {
    await loadStored(file, q.get("map") || (list.find((d) => d.file === file) || {}).map);
  } catch (err) {
    setStatus(`Could not load the demo: ${err.message}`, "error");
  }
}

main();
