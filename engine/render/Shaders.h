/*
 * Holds the GLSL programs as string constants: a full lit path with per-pixel sun, shadow and
 * patterns, a cheaper lit path, two kinds of sky and a depth pass. A vertex source pairs with the
 * fragment source whose "in" names match its "out" names, so renaming a varying means editing both
 * strings, and a mismatch shows up when GL builds the program, not in the C++ build. The depth
 * pair has to fill the shadow map before kLitFs samples it. The ambient formula, plane choice and
 * fog curves exist in both lit paths, so a change to one needs the same change in the other to
 * keep quality levels alike.
 */
#pragma once
// GLSL 330 sources of the renderer. Internal to engine/render.

namespace engine::render::shaders {

// Feeds kLitFs with two sets of coordinates: world ones for lighting, shadow lookup and fog, and
// object ones for patterns. Multiplying by uObjScale turns a unit box scaled by 10 into vObj from
// -5 to 5, so with uScale 1 it shows ten cells rather than one stretched cell. Dividing the normal
// by the scale gives the true facing of stretched slopes: (0.6, 0.8, 0) at scale (1, 4, 1) becomes
// (0.6, 0.2, 0), which selects the x plane. The 1e-4 floor avoids dividing by zero on a flattened
// axis. Normals leave here unnormalised, as interpolation would shorten them anyway; kLitFs
// normalises them.
inline constexpr const char* kLitVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform mat3 uNormalMat;
uniform vec3 uObjScale;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
out vec3 vObj;
out vec3 vObjN;
void main() {
  vec4 w = uModel * vec4(aPos, 1.0);
  vWorld = w.xyz;
  vNormal = uNormalMat * aNormal;
  // Patterns live on the object, in world-sized units, so grid lines follow each
  // ramp's own edges whatever its rotation.
  vObj = aPos * uObjScale;
  vObjN = aNormal / max(abs(uObjScale), vec3(1e-4));
  vUv = aUv;
  gl_Position = uViewProj * w;
}
)";

// Compiled twice: with SHADOWS 1 and 0 (the cheap variant when no shadow map is used).
inline constexpr const char* kLitFs = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
in vec3 vObj;
in vec3 vObjN;
uniform vec4 uColor;
uniform vec4 uColor2;
uniform vec3 uEmission;
uniform int uPattern;
uniform float uScale;
uniform sampler2D uTex;
uniform int uHasTex;
uniform vec2 uTiling;
uniform int uUnlit;
uniform float uGloss;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uAmbient;
uniform vec3 uCamPos;
uniform int uFogMode;
uniform vec3 uFogColor;
uniform vec3 uFogParams;
uniform sampler2DShadow uShadow;
uniform mat4 uLightVP;
uniform int uShadowOn;
uniform int uPcf;
uniform float uShadowTexel;
uniform float uShadowStrength;
out vec4 frag;

float gridLine(vec2 c, float width) {
  vec2 g = abs(fract(c - 0.5) - 0.5) / (fwidth(c) * width);
  return 1.0 - min(min(g.x, g.y), 1.0);
}

void main() {
  vec3 n = normalize(vNormal);
  if (!gl_FrontFacing) n = -n;
  vec4 base = uColor;
  if (uHasTex == 1) base *= texture(uTex, vUv * uTiling);
  if (uPattern != 0) {
    vec3 on = normalize(vObjN);
    vec3 an = abs(on);
    vec3 p = vObj / uScale;
    // The plane the face looks along; flat faces (constant normal) use it alone.
    vec2 c = (an.y >= an.x && an.y >= an.z) ? p.xz : (an.x >= an.z ? p.zy : p.xy);
    bool curved = length(fwidth(on)) > 1e-3;
    if (uPattern == 1) {
      float minor, major;
      if (!curved) {
        minor = gridLine(c, 1.2);
        major = gridLine(c / 4.0, 2.0);
      } else {  // curved: blend the three planes so lines stay continuous
        vec3 w = pow(an, vec3(4.0));
        w /= (w.x + w.y + w.z);
        minor = gridLine(p.zy, 1.2) * w.x + gridLine(p.xz, 1.2) * w.y + gridLine(p.xy, 1.2) * w.z;
        major = gridLine(p.zy / 4.0, 2.0) * w.x + gridLine(p.xz / 4.0, 2.0) * w.y + gridLine(p.xy / 4.0, 2.0) * w.z;
      }
      base.rgb = mix(base.rgb, uColor2.rgb, clamp(minor * 0.55 + major, 0.0, 1.0) * uColor2.a);
    } else {
      vec2 f = floor(c);
      base.rgb = mix(base.rgb, uColor2.rgb, mod(f.x + f.y, 2.0) * uColor2.a);
    }
  }
  vec3 col;
  if (uUnlit == 1) {
    col = base.rgb;
  } else {
    vec3 L = -uSunDir;
    float ndl = max(dot(n, L), 0.0);
    float sh = 1.0;
#if SHADOWS
    if (uShadowOn == 1 && ndl > 0.0) {
      vec4 lp = uLightVP * vec4(vWorld + n * 0.04, 1.0);
      vec3 p = lp.xyz / lp.w * 0.5 + 0.5;
      if (p.x > 0.0 && p.x < 1.0 && p.y > 0.0 && p.y < 1.0 && p.z < 1.0) {
        float ref = p.z - 0.0012;
        float s = 0.0;
        float cnt = 0.0;
        if (uPcf == 0) {
          s = texture(uShadow, vec3(p.xy, ref));
          cnt = 1.0;
        } else if (uPcf == 1) {  // four filtered taps: a soft 3x3 footprint for a third of the cost
          for (int k = 0; k < 4; ++k) {
            vec2 o = vec2((k & 1) == 0 ? -0.75 : 0.75, k < 2 ? -0.75 : 0.75);
            s += texture(uShadow, vec3(p.xy + o * uShadowTexel, ref));
          }
          cnt = 4.0;
        } else {
          for (int x = -1; x <= 1; ++x)
            for (int y = -1; y <= 1; ++y) {
              s += texture(uShadow, vec3(p.xy + vec2(x, y) * 1.5 * uShadowTexel, ref));
              cnt += 1.0;
            }
        }
        sh = mix(1.0, s / cnt, uShadowStrength);
      }
    }
#endif
    vec3 V = normalize(uCamPos - vWorld);
    vec3 H = normalize(L + V);
    float specular = pow(max(dot(n, H), 0.0), mix(8.0, 96.0, uGloss)) * uGloss * 0.45;
    vec3 amb = uAmbient * (0.78 + 0.22 * n.y);
    col = base.rgb * (amb + uSunColor * ndl * sh) + uSunColor * specular * sh;
  }
  col += uEmission;
  if (uFogMode != 0) {
    float d = length(uCamPos - vWorld);
    float f;
    if (uFogMode == 1) f = (uFogParams.z - d) / max(uFogParams.z - uFogParams.y, 1e-4);
    else if (uFogMode == 2) f = exp(-uFogParams.x * d);
    else { float k = uFogParams.x * d; f = exp(-k * k); }
    col = mix(uFogColor, col, clamp(f, 0.0, 1.0));
  }
  frag = vec4(col, base.a);
}
)";

// Covers the screen with one triangle built from gl_VertexID, so a draw of three vertices needs no
// vertex attributes. IDs 0, 1 and 2 give (-1,-1), (3,-1) and (-1,3); the parts beyond 1 are
// clipped, and there is no diagonal seam as with two triangles. With z and w both 1 the sky lands
// on the far plane, so under the default depth range a strict "less" test against a buffer cleared
// to 1.0 would reject it.
inline constexpr const char* kSkyVs = R"(#version 330 core
out vec2 vNdc;
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2) * 2.0 - 1.0;
  vNdc = p;
  gl_Position = vec4(p, 1.0, 1.0);
}
)";

// Rebuilds each pixel's view direction by unprojecting it on the near and far planes; subtracting
// the two points cancels the camera position. uToSun must be unit length, since its dot product is
// compared with cosines of uSunSize. Layer order matters: clouds come after the sun so they can
// cover it, then fog, which is full at y -0.05 and gone at 0.28, and exposure scales the sum.
// uStars 1 lights about 0.4 percent of the cells, those hashing to 0.996 or more. Adding 0.12 to y
// keeps cloud coordinates finite at the horizon. uDetail 0 skips the costly fbm calls.
inline constexpr const char* kSkyFs = R"(#version 330 core
in vec2 vNdc;
uniform mat4 uInvViewProj;
uniform vec3 uTop;
uniform vec3 uHorizon;
uniform vec3 uBottom;
uniform vec3 uToSun;
uniform vec3 uSunColor;
uniform float uSunSize;
uniform float uClouds;
uniform vec3 uCloudColor;
uniform float uStars;
uniform float uExposure;
uniform int uKind;
uniform int uDetail;
uniform int uFog;
uniform vec3 uFogColor;
out vec4 frag;

float hash(vec3 p) { return fract(sin(dot(p, vec3(127.1, 311.7, 74.7))) * 43758.5453); }
float hash2(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float noise(vec2 p) {
  vec2 i = floor(p), f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  return mix(mix(hash2(i), hash2(i + vec2(1, 0)), u.x), mix(hash2(i + vec2(0, 1)), hash2(i + vec2(1, 1)), u.x), u.y);
}
float fbm(vec2 p) {
  float v = 0.0, a = 0.5;
  for (int i = 0; i < 5; ++i) { v += a * noise(p); p = p * 2.03 + vec2(1.7, 9.2); a *= 0.5; }
  return v;
}

void main() {
  vec4 a = uInvViewProj * vec4(vNdc, -1.0, 1.0);
  vec4 b = uInvViewProj * vec4(vNdc, 1.0, 1.0);
  vec3 d = normalize(b.xyz / b.w - a.xyz / a.w);
  float y = d.y;
  vec3 col = y > 0.0 ? mix(uHorizon, uTop, pow(clamp(y, 0.0, 1.0), 0.55))
                     : mix(uHorizon, uBottom, smoothstep(0.0, 0.25, -y));
  if (uKind == 1) {  // sunset: warm band toward the sun
    float toward = max(dot(normalize(vec3(d.x, 0.0, d.z)), normalize(vec3(uToSun.x, 0.0, uToSun.z))), 0.0);
    col += uSunColor * 0.35 * pow(toward, 3.0) * (1.0 - smoothstep(0.0, 0.45, abs(y)));
  }
  if (uDetail == 1 && uStars > 0.0 && y > 0.0) {
    vec3 cell = floor(d * 260.0);
    float h = hash(cell);
    float star = step(1.0 - 0.004 * uStars, h) * (0.5 + 0.5 * hash(cell + 3.1));
    col += vec3(star) * smoothstep(0.0, 0.2, y);
  }
  if (uKind == 4 && uDetail == 1) {  // nebula veils
    float n = fbm(d.xz * 2.5 + d.y * 1.7);
    col += uCloudColor * smoothstep(0.45, 0.9, n) * 0.6;
  }
  if (uSunSize > 0.0) {
    float cs = dot(d, uToSun);
    float disc = smoothstep(cos(uSunSize), cos(uSunSize * 0.8), cs);
    float glow = pow(max(cs, 0.0), 48.0) * 0.45 + pow(max(cs, 0.0), 6.0) * 0.12;
    col += uSunColor * (disc * 1.6 + glow);
  }
  if (uDetail == 1 && uClouds > 0.0 && uKind != 4 && y > 0.0) {
    vec2 uv = d.xz / (y + 0.12) * 0.9;
    float n = fbm(uv);
    float c = smoothstep(1.0 - uClouds - 0.15, 1.0 - uClouds + 0.35, n) * smoothstep(0.0, 0.18, y);
    float shade = 0.82 + 0.18 * fbm(uv * 2.0 + 4.0);
    col = mix(col, uCloudColor * shade, c * 0.88);
  }
  if (uFog == 1) col = mix(uFogColor, col, smoothstep(-0.05, 0.28, y));
  frag = vec4(col * uExposure, 1.0);
}
)";

// The low quality levels' lit shader, for software rasterisers: lighting (ambient
// and sun, no specular, no shadows) per vertex, grid lines worked out from the
// distance to the nearest line and the size of a pixel on the face (no texture
// reads, no derivatives), and fog from the interpolated view vector (no square
// root for the squared-exponential fog the maps use). A software rasteriser runs
// both sides of a branch on a uniform, so the fragment shader is compiled per
// material kind: PATTERN (0 none, 1 grid, 2 checker), TEX (0, 1) and FOG (0 off,
// else the fog mode) are defined in front of it.
inline constexpr const char* kLitCheapVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform mat3 uNormalMat;
uniform vec3 uObjScale;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uAmbient;
uniform vec3 uCamPos;
uniform int uUnlit;
out vec3 vView;
out vec2 vUv;
out vec3 vObj;
out vec3 vLight;
flat out int vPlane;
void main() {
  vec4 w = uModel * vec4(aPos, 1.0);
  vView = w.xyz - uCamPos;
  vec3 n = normalize(uNormalMat * aNormal);
  vLight = uUnlit == 1 ? vec3(1.0) : uAmbient * (0.78 + 0.22 * n.y) + uSunColor * max(dot(n, -uSunDir), 0.0);
  vObj = aPos * uObjScale;
  vec3 an = abs(aNormal / max(abs(uObjScale), vec3(1e-4)));
  vPlane = (an.y >= an.x && an.y >= an.z) ? 0 : (an.x >= an.z ? 1 : 2);
  vUv = aUv;
  gl_Position = uViewProj * w;
}
)";

// Has no #version line, which must come first in the final source, ahead of the defines. uCamObj
// must share vObj's units, or the pixel size fw comes out wrong: 10 units away, 2 above the face,
// at uPixelAngle 0.001 and uScale 1, fw is 0.001 * 100 / 2 = 0.05 cells. The d2 * 0.004 floor
// treats the height as at least about 6 percent of the distance. In cover(), a minor line's middle
// at fw 0.1 gives 0.018 / 0.1 = 0.18; fading to the average starts at half a period and ends at a
// full one. The factor 1.442695 is 1 / ln 2, so exp2 matches exp in kLitFs.
inline constexpr const char* kLitCheapFs = R"(
in vec3 vView;
in vec2 vUv;
in vec3 vObj;
in vec3 vLight;
flat in int vPlane;
uniform vec4 uColor;
uniform vec4 uColor2;
uniform vec3 uEmission;
uniform int uPattern;
uniform float uScale;
uniform sampler2D uTex;
uniform int uHasTex;
uniform vec2 uTiling;
uniform vec3 uCamObj;       // the camera in the object's frame, in the units of vObj
uniform float uPixelAngle;  // radians a pixel of the view spans
uniform int uFogMode;
uniform vec3 uFogColor;
uniform vec3 uFogParams;
out vec4 frag;
#if PATTERN == 1
// Share of a pixel `fw` cells wide, `x` cells from a line's middle, that the line
// (`hw` cells either side) covers; where a pixel spans most of a `period`, only the
// lines' average share is left: distant grids fade instead of shimmering.
vec2 cover(vec2 x, float hw, float fw, float period) {
  vec2 o = max(min(x + 0.5 * fw, vec2(hw)) - max(x - 0.5 * fw, vec2(-hw)), 0.0) / fw;
  return mix(o, vec2(2.0 * hw / period), clamp(2.0 * fw / period - 1.0, 0.0, 1.0));
}
#endif
void main() {
  vec4 base = uColor;
#if TEX
  base *= texture(uTex, vUv * uTiling);
#endif
#if PATTERN != 0
  vec3 p = vObj / uScale;
  vec2 c = vPlane == 0 ? p.xz : (vPlane == 1 ? p.zy : p.xy);
#if PATTERN == 1
  // Cells a pixel spans here: distance squared over the camera's height above the
  // face (the face's slant), kept finite at grazing angles.
  vec3 rel = vObj - uCamObj;
  float d2 = dot(rel, rel);
  float h = vPlane == 0 ? rel.y : (vPlane == 1 ? rel.x : rel.z);
  float fw = max(uPixelAngle * d2 * inversesqrt(max(h * h, d2 * 0.004)) / uScale, 1e-4);
  // Thin lines on the cell edges, the major line every four cells.
  vec2 minor = cover(abs(fract(c - 0.5) - 0.5), 0.009, fw, 1.0);
  vec2 major = cover(abs(fract(c * 0.25 - 0.5) - 0.5) * 4.0, 0.0145, fw, 4.0);
  float k = clamp(max(minor.x, minor.y) * 0.55 + max(major.x, major.y), 0.0, 1.0);
#else
  vec2 fc = floor(c);
  float k = mod(fc.x + fc.y, 2.0);
#endif
  base.rgb = mix(base.rgb, uColor2.rgb, k * uColor2.a);
#endif
  vec3 col = base.rgb * vLight + uEmission;
#if FOG != 0
  float d2v = dot(vView, vView);
#if FOG == 3
  float f = exp2(-uFogParams.x * uFogParams.x * d2v * 1.442695);
#elif FOG == 2
  float f = exp2(-uFogParams.x * sqrt(d2v) * 1.442695);
#else
  float f = (uFogParams.z - sqrt(d2v)) / max(uFogParams.z - uFogParams.y, 1e-4);
#endif
  col = mix(uFogColor, col, clamp(f, 0.0, 1.0));
#endif
  frag = vec4(col, base.a);
}
)";

// The low levels' sky: a dome of directions whose colours were worked out on the
// CPU (SkyDome.h), drawn around the camera with the view's rotation only; the
// stars are points through the same program.
inline constexpr const char* kSkyDomeVs = R"(#version 330 core
layout(location = 0) in vec3 aDir;
layout(location = 1) in vec3 aColour;
uniform mat4 uRotViewProj;
out vec3 vColour;
void main() {
  vColour = aColour;
  vec4 p = uRotViewProj * vec4(aDir, 0.0);
  gl_Position = vec4(p.xy, 0.0, p.w);  // in front of the camera only; depth is not used
}
)";

// Writes the interpolated vertex colour unchanged. Unlike kSkyFs it applies no exposure or fog, so
// the values in aColour have to be final already, for the dome and the star points alike. A
// changed exposure or fog colour therefore shows here after the vertex colours are rebuilt, not
// through a uniform.
inline constexpr const char* kSkyDomeFs = R"(#version 330 core
in vec3 vColour;
out vec4 frag;
void main() { frag = vec4(vColour, 1.0); }
)";

inline constexpr const char* kDepthVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uModel;
uniform mat4 uLightVP;
void main() { gl_Position = uLightVP * uModel * vec4(aPos, 1.0); }
)";

// Left empty on purpose: the rasteriser writes the depth by itself, and that is all the shadow
// lookup reads. It declares no colour output, so a colour attachment drawn with it would get
// undefined values. With no texture read or discard, a see-through part of a textured mesh casts
// the same solid shadow as the rest.
inline constexpr const char* kDepthFs = R"(#version 330 core
void main() {}
)";

}  // namespace engine::render::shaders
