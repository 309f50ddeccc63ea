// Plain WebGL drawing of the viewer: the map's shapes lit by the map's light and
// faded into its fog, and coloured lines (the path, the view, the runner).
import { multiply, shapeTriangles, transformPoint } from "./scene.js";

// Per vertex: world position and normal, colour, the object-space position and
// normal (the map's "grid" and "checker" patterns lie in object space, 2 units a
// cell, as the game draws them) and the pattern (0 none, 1 grid, 2 checker).
const STRIDE = 17;
const SOLID_VS = `
attribute vec3 aPos; attribute vec3 aNormal; attribute vec4 aColor; attribute vec3 aObj; attribute vec3 aObjN;
attribute float aPattern;
uniform mat4 uViewProj; uniform mat4 uView;
varying vec3 vNormal; varying vec4 vColor; varying float vDepth; varying vec3 vObj; varying vec3 vObjN;
varying float vPattern;
void main() {
  vNormal = aNormal; vColor = aColor; vObj = aObj; vObjN = aObjN; vPattern = aPattern;
  vDepth = (uView * vec4(aPos, 1.0)).z;
  gl_Position = uViewProj * vec4(aPos, 1.0);
}`;
const SOLID_FS = `
precision mediump float;
uniform vec3 uLightDir; uniform vec3 uAmbient; uniform vec3 uLight; uniform vec3 uFog; uniform float uFogDensity;
varying vec3 vNormal; varying vec4 vColor; varying float vDepth; varying vec3 vObj; varying vec3 vObjN;
varying float vPattern;
float lines(vec2 c, float width) {
  vec2 g = abs(fract(c - 0.5) - 0.5);
  return 1.0 - step(width, min(g.x, g.y));
}
void main() {
  vec3 base = vColor.rgb;
  if (vPattern > 0.5) {
    vec3 an = abs(vObjN);
    vec3 p = vObj / 2.0;
    vec2 c = (an.y >= an.x && an.y >= an.z) ? p.xz : (an.x >= an.z ? p.zy : p.xy);
    float k = vPattern < 1.5 ? max(lines(c, 0.015), lines(c / 4.0, 0.007))
                             : mod(floor(c.x) + floor(c.y), 2.0);
    // faded with distance, where the lines would only shimmer
    base = mix(base, base * 0.6, k * clamp(1.5 - vDepth / 60.0, 0.0, 1.0));
  }
  vec3 n = normalize(vNormal);
  float diffuse = max(dot(n, -uLightDir), 0.0);
  vec3 col = base * (uAmbient + uLight * diffuse);
  float fog = 1.0 - exp(-uFogDensity * max(vDepth, 0.0));
  gl_FragColor = vec4(mix(col, uFog, clamp(fog, 0.0, 1.0)), vColor.a);
}`;
const LINE_VS = `
attribute vec3 aPos; attribute vec4 aColor; uniform mat4 uViewProj; varying vec4 vColor;
void main() { vColor = aColor; gl_Position = uViewProj * vec4(aPos, 1.0); }`;
const LINE_FS = `
precision mediump float; varying vec4 vColor; void main() { gl_FragColor = vColor; }`;

function compile(gl, vs, fs) {
  const p = gl.createProgram();
  for (const [type, src] of [[gl.VERTEX_SHADER, vs], [gl.FRAGMENT_SHADER, fs]]) {
    const s = gl.createShader(type);
    gl.shaderSource(s, src);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
    gl.attachShader(p, s);
  }
  gl.linkProgram(p);
  if (!gl.getProgramParameter(p, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(p));
  return p;
}

function vec3Of(v, fallback) {
  return Array.isArray(v) && v.length === 3 && v.every(Number.isFinite) ? v : fallback;
}

export class Renderer {
  constructor(canvas) {
    const gl = canvas.getContext("webgl", { antialias: true, preserveDrawingBuffer: true });
    if (!gl) throw new Error("this browser has no WebGL");
    this.gl = gl;
    this.canvas = canvas;
    this.solid = compile(gl, SOLID_VS, SOLID_FS);
    this.line = compile(gl, LINE_VS, LINE_FS);
    this.mapBuffer = gl.createBuffer();
    this.mapVertices = 0;
    this.pathBuffer = gl.createBuffer();
    this.pathVertices = 0;
    this.dynBuffer = gl.createBuffer();
    this.dynSolid = gl.createBuffer();
    this.setEnvironment({});
  }

  setEnvironment(env) {
    const e = env && typeof env === "object" ? env : {};
    const dir = vec3Of(e.lightDirection, [0.3, -1, 0.6]);
    const l = Math.hypot(...dir) || 1;
    this.lightDir = dir.map((x) => x / l);
    this.ambient = vec3Of(e.ambient, [0.35, 0.38, 0.45]);
    this.light = vec3Of(e.lightColor, [1, 1, 1]).map((x) => x * 0.75);
    this.fog = vec3Of(e.fogColor, [0.55, 0.65, 0.8]);
    this.fogDensity = Number.isFinite(e.fogDensity) ? Math.min(Math.max(e.fogDensity, 0), 0.2) : 0.004;
  }

  // The vertices of every map shape, in world space.
  setMap(items) {
    const data = [];
    for (const it of items) appendShape(data, it, it.matrix, it.pattern === "grid" ? 1 : it.pattern === "checker" ? 2 : 0);
    const gl = this.gl;
    gl.bindBuffer(gl.ARRAY_BUFFER, this.mapBuffer);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(data), gl.STATIC_DRAW);
    this.mapVertices = data.length / STRIDE;
  }

  // The path, coloured from blue (slow) to orange (fast); a jump of more than a few
  // metres between two samples (a teleporter, a respawn) is not drawn as a line.
  setPath(samples) {
    let top = 1;
    for (const s of samples) top = Math.max(top, s.speed);
    const data = [];
    const vertex = (s) => {
      const k = Math.min(Math.max(s.speed / top, 0), 1);
      data.push(s.pos[0], s.pos[1] + 0.05, s.pos[2], 0.2 + 0.8 * k, 0.55 + 0.1 * k, 1 - 0.8 * k, 0.9);
    };
    for (let i = 1; i < samples.length; i++) {
      const a = samples[i - 1], b = samples[i];
      if (Math.hypot(b.pos[0] - a.pos[0], b.pos[1] - a.pos[1], b.pos[2] - a.pos[2]) > 8) continue;
      vertex(a);
      vertex(b);
    }
    const gl = this.gl;
    gl.bindBuffer(gl.ARRAY_BUFFER, this.pathBuffer);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(data), gl.STATIC_DRAW);
    this.pathVertices = data.length / 7;
  }

  resize() {
    const dpr = Math.min(window.devicePixelRatio || 1, 2);
    const w = Math.max(1, Math.round(this.canvas.clientWidth * dpr));
    const h = Math.max(1, Math.round(this.canvas.clientHeight * dpr));
    if (this.canvas.width !== w || this.canvas.height !== h) {
      this.canvas.width = w;
      this.canvas.height = h;
    }
    return w / h;
  }

  // view, proj: matrices; lines: [[from, to, rgba]]; boxes: [{center, size, color}];
  // fog: whether the map's fog applies (not from far above).
  draw(view, proj, lines, boxes, fog = true) {
    this.fogOn = fog;
    const gl = this.gl;
    gl.viewport(0, 0, this.canvas.width, this.canvas.height);
    gl.clearColor(this.fog[0], this.fog[1], this.fog[2], 1);
    gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
    gl.enable(gl.DEPTH_TEST);
    gl.enable(gl.BLEND);
    gl.blendFunc(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA);
    const viewProj = multiply(proj, view);
    this.viewProj = viewProj;

    const boxData = [];
    for (const b of boxes) {
      const m = new Float32Array([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, b.center[0], b.center[1], b.center[2], 1]);
      appendShape(boxData, { shape: "box", size: b.size, color: b.color }, m, 0);
    }
    gl.useProgram(this.solid);
    this.uniforms(this.solid, viewProj, view);
    this.drawSolid(this.mapBuffer, this.mapVertices);
    if (boxData.length) {
      gl.bindBuffer(gl.ARRAY_BUFFER, this.dynSolid);
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(boxData), gl.DYNAMIC_DRAW);
      this.drawSolid(this.dynSolid, boxData.length / STRIDE);
    }

    gl.useProgram(this.line);
    gl.uniformMatrix4fv(gl.getUniformLocation(this.line, "uViewProj"), false, viewProj);
    this.drawLines(this.pathBuffer, this.pathVertices, gl.LINES);
    const data = [];
    for (const [a, b, c] of lines) data.push(...a, ...c, ...b, ...c);
    if (data.length) {
      gl.bindBuffer(gl.ARRAY_BUFFER, this.dynBuffer);
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(data), gl.DYNAMIC_DRAW);
      gl.disable(gl.DEPTH_TEST);  // the view line reads through walls
      this.drawLines(this.dynBuffer, data.length / 7, gl.LINES);
      gl.enable(gl.DEPTH_TEST);
    }
  }

  uniforms(p, viewProj, view) {
    const gl = this.gl;
    const u = (n) => gl.getUniformLocation(p, n);
    gl.uniformMatrix4fv(u("uViewProj"), false, viewProj);
    gl.uniformMatrix4fv(u("uView"), false, view);
    gl.uniform3fv(u("uLightDir"), this.lightDir);
    gl.uniform3fv(u("uAmbient"), this.ambient);
    gl.uniform3fv(u("uLight"), this.light);
    gl.uniform3fv(u("uFog"), this.fog);
    gl.uniform1f(u("uFogDensity"), this.fogOn ? this.fogDensity : 0);
  }

  drawSolid(buffer, count) {
    if (!count) return;
    const gl = this.gl;
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    const attr = (name, size, offset) => {
      const loc = gl.getAttribLocation(this.solid, name);
      gl.enableVertexAttribArray(loc);
      gl.vertexAttribPointer(loc, size, gl.FLOAT, false, STRIDE * 4, offset);
    };
    attr("aPos", 3, 0);
    attr("aNormal", 3, 12);
    attr("aColor", 4, 24);
    attr("aObj", 3, 40);
    attr("aObjN", 3, 52);
    attr("aPattern", 1, 64);
    gl.drawArrays(gl.TRIANGLES, 0, count);
  }

  drawLines(buffer, count, mode) {
    if (!count) return;
    const gl = this.gl;
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    const pos = gl.getAttribLocation(this.line, "aPos"), col = gl.getAttribLocation(this.line, "aColor");
    gl.enableVertexAttribArray(pos);
    gl.vertexAttribPointer(pos, 3, gl.FLOAT, false, 28, 0);
    gl.enableVertexAttribArray(col);
    gl.vertexAttribPointer(col, 4, gl.FLOAT, false, 28, 12);
    gl.drawArrays(mode, 0, count);
  }

  // Where a world point lands on the canvas (CSS pixels from the top left), and
  // the colour drawn there in the last frame.
  probe(p) {
    if (!this.viewProj) return null;
    const m = this.viewProj;
    const x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    const y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    const w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    if (w <= 0) return null;
    const px = Math.round(((x / w + 1) / 2) * this.canvas.width);
    const py = Math.round(((y / w + 1) / 2) * this.canvas.height);
    const gl = this.gl;
    const rgba = new Uint8Array(4);
    if (px >= 0 && py >= 0 && px < this.canvas.width && py < this.canvas.height)
      gl.readPixels(px, py, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, rgba);
    const scale = this.canvas.clientWidth / this.canvas.width;
    return { x: px * scale, y: (this.canvas.height - py) * scale, rgba: Array.from(rgba) };
  }
}

function appendShape(data, item, m, pattern) {
  const { positions, normals } = shapeTriangles(item);
  const nm = normalMatrix(m);
  const c = item.color;
  for (let i = 0; i < positions.length; i += 3) {
    const local = [positions[i], positions[i + 1], positions[i + 2]], ln = [normals[i], normals[i + 1], normals[i + 2]];
    const p = transformPoint(m, local);
    const n = applyNormal(nm, ln);
    data.push(p[0], p[1], p[2], n[0], n[1], n[2], c[0], c[1], c[2], c[3], ...local, ...ln, pattern);
  }
}

// Inverse-transpose of the upper 3x3 (normals under non-uniform scale).
function normalMatrix(m) {
  const a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
  const A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const det = a * A + b * B + c * C || 1;
  // rows of the inverse-transpose
  return [
    [A / det, B / det, C / det],
    [-(b * i - c * h) / det, (a * i - c * g) / det, -(a * h - b * g) / det],
    [(b * f - c * e) / det, -(a * f - c * d) / det, (a * e - b * d) / det],
  ];
}

function applyNormal(nm, n) {
  const r = nm.map((row) => row[0] * n[0] + row[1] * n[1] + row[2] * n[2]);
  const l = Math.hypot(...r) || 1;
  return r.map((x) => x / l);
}
