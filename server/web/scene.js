// Map files and demos turned into what the viewer draws, without WebGL: the
// world conventions of the game (left-handed, +Y up, +Z forward, Euler degrees
// applied Z, then X, then Y) and the map format's objects, repeats and children.

const DEG = Math.PI / 180;

// ---- 4x4 matrices, column-major (as WebGL takes them)

export function identity() {
  const m = new Float32Array(16);
  m[0] = m[5] = m[10] = m[15] = 1;
  return m;
}

export function multiply(a, b) {
  const o = new Float32Array(16);
  for (let c = 0; c < 4; c++)
    for (let r = 0; r < 4; r++) {
      let s = 0;
      for (let k = 0; k < 4; k++) s += a[k * 4 + r] * b[c * 4 + k];
      o[c * 4 + r] = s;
    }
  return o;
}

// The rotation of Euler angles [x, y, z] in degrees: Z first, then X, then Y.
export function rotation(euler) {
  const [ax, ay, az] = euler.map((d) => d * DEG);
  const cx = Math.cos(ax), sx = Math.sin(ax), cy = Math.cos(ay), sy = Math.sin(ay), cz = Math.cos(az), sz = Math.sin(az);
  const ry = [cy, 0, -sy, 0, 0, 1, 0, 0, sy, 0, cy, 0, 0, 0, 0, 1];
  const rx = [1, 0, 0, 0, 0, cx, sx, 0, 0, -sx, cx, 0, 0, 0, 0, 1];
  const rz = [cz, sz, 0, 0, -sz, cz, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
  return multiply(multiply(Float32Array.from(ry), Float32Array.from(rx)), Float32Array.from(rz));
}

// Translation * rotation * scale.
export function trs(position, euler, scale) {
  const m = rotation(euler);
  for (let c = 0; c < 3; c++) for (let r = 0; r < 3; r++) m[c * 4 + r] *= scale[c];
  m[12] = position[0];
  m[13] = position[1];
  m[14] = position[2];
  return m;
}

export function transformPoint(m, p) {
  const [x, y, z] = p;
  const w = m[3] * x + m[7] * y + m[11] * z + m[15] || 1;
  return [
    (m[0] * x + m[4] * y + m[8] * z + m[12]) / w,
    (m[1] * x + m[5] * y + m[9] * z + m[13]) / w,
    (m[2] * x + m[6] * y + m[10] * z + m[14]) / w,
  ];
}

// Projection for a camera that looks along +Z with +Y up, into GL clip space.
export function perspective(fovYDeg, aspect, near, far) {
  const f = 1 / Math.tan((fovYDeg * DEG) / 2);
  const m = new Float32Array(16);
  m[0] = f / aspect;
  m[5] = f;
  m[10] = (far + near) / (far - near);
  m[11] = 1;
  m[14] = (-2 * far * near) / (far - near);
  return m;
}

// The view matrix of a camera at `eye` turned by yaw (Y) and pitch (X), degrees.
export function viewMatrix(eye, yawDeg, pitchDeg) {
  const r = rotation([pitchDeg, yawDeg, 0]);
  const v = identity();
  for (let c = 0; c < 3; c++) for (let k = 0; k < 3; k++) v[k * 4 + c] = r[c * 4 + k];  // transpose
  const t = transformPoint(v, eye);
  v[12] = -t[0];
  v[13] = -t[1];
  v[14] = -t[2];
  return v;
}

// The direction a yaw and pitch look along (positive pitch looks down).
export function forward(yawDeg, pitchDeg) {
  const y = yawDeg * DEG, p = pitchDeg * DEG;
  return [Math.sin(y) * Math.cos(p), -Math.sin(p), Math.cos(y) * Math.cos(p)];
}

// Yaw and pitch that look from `from` toward `to`.
export function lookAngles(from, to) {
  const d = [to[0] - from[0], to[1] - from[1], to[2] - from[2]];
  const flat = Math.hypot(d[0], d[2]);
  return { yaw: Math.atan2(d[0], d[2]) / DEG, pitch: -Math.atan2(d[1], flat) / DEG };
}

// ---- map files

const MAX_OBJECTS = 20000;
const MAX_DEPTH = 32;

function vec3(v, fallback) {
  return Array.isArray(v) && v.length === 3 && v.every(Number.isFinite) ? v.slice() : fallback.slice();
}

export function parseColor(c) {
  if (typeof c === "string" && /^#[0-9a-fA-F]{6}$/.test(c))
    return [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16) / 255).concat(1);
  if (Array.isArray(c) && (c.length === 3 || c.length === 4) && c.every(Number.isFinite)) {
    const v = c.map((x) => Math.min(1, Math.max(0, x)));
    return v.length === 3 ? v.concat(1) : v;
  }
  return [0.8, 0.8, 0.8, 1];
}

const SHAPES = new Set(["box", "wedge", "ramp", "cylinder", "convex"]);

// The drawn objects of a map document: [{shape, matrix, size, radius, height, color,
// name}], world matrices included. Hidden, inactive and start-marker objects (and
// their children when inactive) are left out, as the game shows them at run start.
export function expandMap(doc) {
  const out = [];
  let count = 0;
  function walk(list, parent, depth) {
    if (!Array.isArray(list) || depth > MAX_DEPTH) return;
    for (const o of list) {
      if (!o || typeof o !== "object") continue;
      const rep = o.repeat && typeof o.repeat === "object" ? o.repeat : null;
      const n = rep && Number.isInteger(rep.count) && rep.count >= 1 ? Math.min(rep.count, 1000) : 1;
      const step = vec3(rep && rep.offset, [0, 0, 0]);
      const turn = vec3(rep && rep.rotate, [0, 0, 0]);
      const pos = vec3(o.position, [0, 0, 0]), rot = vec3(o.rotation, [0, 0, 0]), scale = vec3(o.scale, [1, 1, 1]);
      for (let i = 0; i < n; i++) {
        if (++count > MAX_OBJECTS) return;
        if (o.active === false) continue;
        const m = multiply(
          parent,
          trs([pos[0] + step[0] * i, pos[1] + step[1] * i, pos[2] + step[2] * i],
              [rot[0] + turn[0] * i, rot[1] + turn[1] * i, rot[2] + turn[2] * i], scale)
        );
        const shape = typeof o.shape === "string" ? o.shape : "none";
        if (SHAPES.has(shape) && o.visible !== false && o.tag !== "spawn")
          out.push({
            shape,
            matrix: m,
            size: vec3(o.size, [1, 1, 1]).map((x) => (x > 0 ? x : 1)),
            radius: Number.isFinite(o.radius) && o.radius > 0 ? o.radius : 0.5,
            height: Number.isFinite(o.height) && o.height > 0 ? o.height : 1,
            color: parseColor(o.color),
            pattern: o.pattern === "grid" || o.pattern === "checker" ? o.pattern : "",
            name: typeof o.name === "string" ? o.name : "",
          });
        walk(o.children, m, depth + 1);
      }
    }
  }
  walk(doc && doc.objects, identity(), 0);
  return out;
}

// Triangles of one shape in its own space: {positions, normals} (flat arrays).
export function shapeTriangles(item) {
  const P = [], N = [];
  const tri = (a, b, c) => {
    const u = [b[0] - a[0], b[1] - a[1], b[2] - a[2]], v = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
    const n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
    const l = Math.hypot(...n) || 1;
    for (const p of [a, b, c]) {
      P.push(...p);
      N.push(n[0] / l, n[1] / l, n[2] / l);
    }
  };
  const quad = (a, b, c, d) => {
    tri(a, b, c);
    tri(a, c, d);
  };
  const [w, h, l] = item.size.map((x) => x / 2);
  if (item.shape === "cylinder") {
    const r = item.radius, hh = item.height / 2, segs = 24;
    for (let k = 0; k < segs; k++) {
      const a0 = (k / segs) * 2 * Math.PI, a1 = ((k + 1) / segs) * 2 * Math.PI;
      const p0 = [Math.cos(a0) * r, Math.sin(a0) * r], p1 = [Math.cos(a1) * r, Math.sin(a1) * r];
      quad([p0[0], -hh, p0[1]], [p0[0], hh, p0[1]], [p1[0], hh, p1[1]], [p1[0], -hh, p1[1]]);
      tri([0, hh, 0], [p1[0], hh, p1[1]], [p0[0], hh, p0[1]]);
      tri([0, -hh, 0], [p0[0], -hh, p0[1]], [p1[0], -hh, p1[1]]);
    }
  } else if (item.shape === "wedge") {
    // A box cut on its diagonal, rising toward +Z.
    quad([-w, -h, -l], [-w, -h, l], [w, -h, l], [w, -h, -l]);
    quad([-w, -h, l], [-w, h, l], [w, h, l], [w, -h, l]);
    quad([-w, -h, -l], [w, -h, -l], [w, h, l], [-w, h, l]);
    tri([-w, -h, -l], [-w, h, l], [-w, -h, l]);
    tri([w, -h, -l], [w, -h, l], [w, h, l]);
  } else if (item.shape === "ramp") {
    // A triangle across X with its ridge on top, running along Z.
    quad([-w, -h, -l], [0, h, -l], [0, h, l], [-w, -h, l]);
    quad([w, -h, -l], [w, -h, l], [0, h, l], [0, h, -l]);
    quad([-w, -h, -l], [-w, -h, l], [w, -h, l], [w, -h, -l]);
    tri([-w, -h, -l], [w, -h, -l], [0, h, -l]);
    tri([-w, -h, l], [0, h, l], [w, -h, l]);
  } else {
    // box, and convex shapes drawn as their box
    quad([w, -h, -l], [w, h, -l], [w, h, l], [w, -h, l]);
    quad([-w, -h, l], [-w, h, l], [-w, h, -l], [-w, -h, -l]);
    quad([-w, h, -l], [-w, h, l], [w, h, l], [w, h, -l]);
    quad([-w, -h, l], [-w, -h, -l], [w, -h, -l], [w, -h, l]);
    quad([w, -h, l], [w, h, l], [-w, h, l], [-w, -h, l]);
    quad([-w, -h, -l], [-w, h, -l], [w, h, -l], [w, -h, -l]);
  }
  return { positions: P, normals: N };
}

// ---- demos

const MAX_FRAMES = 1 << 20;
const FIXED = 100000;  // positions and angles are stored times this

// The samples of a demo document: [{t, pos:[x,y,z], pitch, yaw, speed}] in time
// order; samples with missing or non-finite members are dropped.
export function demoSamples(doc) {
  const frames = doc && Array.isArray(doc.frames) ? doc.frames : [];
  const out = [];
  for (const f of frames.slice(0, MAX_FRAMES)) {
    if (!f || typeof f !== "object") continue;
    const v = [f.t, f.x, f.y, f.z, f.rx, f.ry, f.s];
    if (!v.every(Number.isFinite)) continue;
    if (out.length && f.t < out[out.length - 1].t) continue;
    out.push({ t: f.t, pos: [f.x / FIXED, f.y / FIXED, f.z / FIXED], pitch: f.rx / FIXED, yaw: f.ry / FIXED, speed: f.s });
  }
  return out;
}

function lerpAngle(a, b, k) {
  let d = ((b - a) % 360 + 540) % 360 - 180;
  return a + d * k;
}

// The runner at time t: positions and angles between the two samples around it.
export function sampleAt(samples, t) {
  if (samples.length === 0) return null;
  if (t <= samples[0].t) return { ...samples[0], index: 0 };
  const last = samples.length - 1;
  if (t >= samples[last].t) return { ...samples[last], index: last };
  let lo = 0, hi = last;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (samples[mid].t <= t) lo = mid;
    else hi = mid;
  }
  const a = samples[lo], b = samples[hi];
  const k = b.t > a.t ? (t - a.t) / (b.t - a.t) : 0;
  return {
    t,
    index: lo,
    pos: [0, 1, 2].map((i) => a.pos[i] + (b.pos[i] - a.pos[i]) * k),
    pitch: lerpAngle(a.pitch, b.pitch, k),
    yaw: lerpAngle(a.yaw, b.yaw, k),
    speed: k < 0.5 ? a.speed : b.speed,
  };
}

// "mm:ss.fff"
export function clockText(seconds) {
  const s = Math.max(0, seconds);
  const m = Math.floor(s / 60);
  const rest = s - m * 60;
  return `${String(m).padStart(2, "0")}:${rest.toFixed(3).padStart(6, "0")}`;
}

// ---- the input stream some demos carry ("inputs"): keys held over time

export const KEY_BITS = [
  ["left", 1], ["right", 2], ["forward", 4], ["back", 8], ["jump", 16], ["run", 32],
];
const MAX_INPUT_FRAMES = 216000;

// {times, keys}: when each recorded frame ended (seconds from the first, through the
// time scale in force) and the key bits it held; null for a demo without inputs.
export function inputTimeline(doc) {
  const inputs = doc && doc.inputs;
  if (!inputs || typeof inputs !== "object" || inputs.v !== 1 || !Array.isArray(inputs.frames)) return null;
  const frames = inputs.frames.slice(0, MAX_INPUT_FRAMES);
  const scale = Array.isArray(inputs.scale) ? inputs.scale.filter((s) => Array.isArray(s) && s.length >= 2 && s.every(Number.isFinite)) : [];
  const times = new Float64Array(frames.length), keys = new Int32Array(frames.length);
  let t = 0, k = 0, timeScale = 1;
  for (let i = 0; i < frames.length; i++) {
    while (k < scale.length && scale[k][0] <= i) timeScale = scale[k++][1];
    const f = frames[i];
    const dt = Array.isArray(f) && Number.isFinite(f[0]) && f[0] > 0 ? f[0] : 0;
    t += dt * timeScale;
    times[i] = t;
    keys[i] = Array.isArray(f) && Number.isInteger(f[1]) ? f[1] : 0;
  }
  return { times, keys };
}

// The key bits held at time t (seconds from the first recorded frame).
export function keysAt(timeline, t) {
  if (!timeline || timeline.times.length === 0) return 0;
  let lo = 0, hi = timeline.times.length - 1;
  if (t >= timeline.times[hi]) return timeline.keys[hi];
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (timeline.times[mid] < t) lo = mid + 1;
    else hi = mid;
  }
  return timeline.keys[lo];
}
