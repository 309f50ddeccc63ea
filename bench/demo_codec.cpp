// Demo codec: encode + gzip and gunzip + decode of a ten-minute demo (36,001
// frames), each against a ceiling measured in the same run on the same bytes
// (libdeflate for the gzip, simdjson for the JSON parse); and the replay step's
// cost per rendered frame.
//
//   build/bench/bench_demo_codec --benchmark_min_time=1
//   (--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true runs the
//   benchmarks interleaved, so the game's and the ceiling's see the same load)
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <simdjson.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "game/demos/DemoFiles.h"
#include "game/demos/DemoGzip.h"
#include "game/demos/DemoJson.h"
#include "game/demos/DemoPlayer.h"

namespace {

using game::DemoData;
using game::DemoFrame;

// A ten-minute run at 60 samples a second: a bunny-hopping body weaving along a
// course, numbers as the recorder stores them.
const DemoData& TenMinutes() {
  // The lambda runs on the first call and later calls return the same object by reference, so the
  // benchmarks here work on identical frames.
  static const DemoData d = [] {
    DemoData r;
    r.nick = "Player04711";
    r.mapname = "Surf-Deep";
    r.flagId = "flags_12";
    r.avatarId = 5;
    r.knifeId = 48;
    r.rankStr = "Gold Nova II";
    r.rankIdx = 7;
    r.finishTime = 600.0f;
    r.screenWidth = 1920;
    r.screenHeight = 1080;
    r.controlTypeStr = "Standart";
    r.controlType = 4;
    r.appVer = "0.1.0";
    float t = 0;
    // Both ends are included, which gives the 36,001 frames. The stored time is advanced before it
    // is saved, so frame 0 carries 1/60 s rather than 0. The motion uses s, computed afresh from k
    // in double, and so does not pick up the float sum's rounding error.
    for (int k = 0; k <= 36000; ++k) {
      t += 1.0f / 60;
      const double s = double(k) / 60;
      DemoFrame f;
      f.t = t;
      f.x = int32_t(std::sin(s * 0.05) * 4.0e7 + s * 12000);
      f.y = int32_t(std::abs(std::sin(s * 2.1)) * 1.2e5 + 2.0e5);
      f.z = int32_t(s * 9.0e5 - 1.0e8);
      // The angle swings between 335 and 365 degrees, so it crosses the wrap at 360. For sin(s) =
      // 1 the sum is 725, fmod leaves 5 and 500000 is stored; for sin(s) = 0 it is 710, leaving
      // 350 and storing 35000000.
      f.rx = int32_t(std::fmod(350.0 + std::sin(s) * 15 + 360, 360.0) * 1e5);
      f.ry = int32_t(std::fmod(s * 37.0, 360.0) * 1e5);
      f.s = int32_t(400 + 250 * std::sin(s * 0.3));
      r.frames.push_back(f);
    }
    r.len = int32_t(r.frames.size());
    return r;
  }();
  return d;
}

// The same run with its input stream (the member "inputs": one entry a rendered
// frame), as the game records it now.
const DemoData& TenMinutesWithInputs() {
  static const DemoData d = [] {
    // Starts from a copy of the plain run, so the frames are the same and only the input stream
    // differs between the two demos.
    DemoData r = TenMinutes();
    // Raw JSON text that stops inside the open "frames" array; the entries are appended below, and
    // the closing "]}" is what makes it valid.
    std::string in = R"({"v":1,"sens":1.0,"control":4,"jumpForce":1.0,"analogBunny":1.5,"start":{"gameTime":0.05,)"
                     R"("fixedTime":0.04,"acc":0.01,"levelLoad":0.016666668,"frame":3,"timer":0.04,"pos":[1.5,1.2,-12.0],)"
                     R"("rot":[0.0,0.0,0.0,1.0],"cam":[0.0,0.0,0.0,1.0],"vel":[0.0,0.0,0.0],"angVel":[0.0,0.0,0.0],)"
                     R"("lookBody":[0.0,0.0,0.0,1.0],"lookCam":[0.0,0.0,0.0,1.0],"flags":[0,1]},"frames":[)";
    // Entries come in two lengths, so the text is not one repeated record. For k = 0 the entry is
    // [0.016666668,0], for k = 1 it is [0.016666668,20,0.003000], and for k = 3 the third value is
    // left out again.
    for (int k = 0; k <= 36000; ++k) {
      if (k) in += ',';
      in += "[0.016666668," + std::to_string(k % 7 == 0 ? 0 : 20);
      if (k % 3) in += "," + std::to_string(std::sin(double(k) * 0.01) * 0.3).substr(0, 10);
      in += ']';
    }
    in += "]}";
    r.inputs = std::move(in);
    return r;
  }();
  return d;
}

// The uncompressed JSON, written once. Its size is the byte count behind the throughput figures in
// both directions, so encoder, decoder and ceiling rates can be compared directly.
const std::string& Text() {
  static const std::string t = game::DemoJson(TenMinutes());
  return t;
}
const std::string& Gz() {
  static const std::string g = game::GzipCompress(Text());
  return g;
}

// The JSON is written anew in each iteration, so the time covers both writing and compressing.
// BM_CeilingGzip times the compression alone.
void BM_EncodeGzip(benchmark::State& st) {
  const int level = int(st.range(0));
  for (auto _ : st) {
    std::string text = game::DemoJson(TenMinutes());
    std::string gz = game::GzipCompress(text, level);
    benchmark::DoNotOptimize(gz.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(Text().size()));
}

void BM_CeilingGzip(benchmark::State& st) {
  const int level = int(st.range(0));
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  // The bound is the worst-case output size for this input, so the call below cannot run out of
  // room; one buffer serves all iterations.
  std::string out(libdeflate_gzip_compress_bound(c, Text().size()), '\0');
  for (auto _ : st) {
    size_t n = libdeflate_gzip_compress(c, Text().data(), Text().size(), out.data(), out.size());
    benchmark::DoNotOptimize(n);
  }
  libdeflate_free_compressor(c);
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(Text().size()));
}

// What the game runs (download, local files).
void BM_GunzipDecode(benchmark::State& st) {
  for (auto _ : st) {
    std::string error;
    // A fresh DemoData per iteration puts the growth of its frame storage inside the measured
    // time.
    DemoData d;
    // A failed decode ends the program, since it would otherwise be timed as a very fast one.
    if (!game::DecodeGzipDemo(Gz(), d, error, false)) std::abort();
    benchmark::DoNotOptimize(d.frames.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(Text().size()));
}

// The same through zlib's streamed inflate (what the game ran before, and still
// runs for input whose trailer does not give the size).
void BM_GunzipDecodeStreamed(benchmark::State& st) {
  for (auto _ : st) {
    std::string text, error;
    DemoData d;
    // The whole text is inflated first and parsed second; the || keeps the parser from running on
    // the output of a failed inflate.
    if (!game::GzipDecompressStreamed(Gz(), text, error) || !game::ParseDemoJson(text, d, error)) std::abort();
    benchmark::DoNotOptimize(d.frames.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(Text().size()));
}

const std::string& GzInputs() {
  static const std::string g = game::GzipCompress(game::DemoJson(TenMinutesWithInputs()));
  return g;
}

void BM_GunzipDecodeWithInputs(benchmark::State& st) {
  for (auto _ : st) {
    std::string error;
    DemoData d;
    if (!game::DecodeGzipDemo(GzInputs(), d, error, false)) std::abort();
    benchmark::DoNotOptimize(d.frames.data());
  }
}

void BM_CeilingGunzipParseWithInputs(benchmark::State& st) {
  // Only the length is kept, to size the output buffer. Being static, it is worked out once even
  // though the library may call this function several times while it settles the iteration count.
  static const size_t textSize = game::DemoJson(TenMinutesWithInputs()).size();
  libdeflate_decompressor* dc = libdeflate_alloc_decompressor();
  simdjson::dom::parser parser;
  // padded_string allocates spare bytes past its length, which simdjson needs because it may read
  // beyond the end of the input.
  simdjson::padded_string buf(textSize);
  for (auto _ : st) {
    size_t n = 0;
    if (libdeflate_gzip_decompress(dc, GzInputs().data(), GzInputs().size(), buf.data(), buf.size(), &n) !=
        LIBDEFLATE_SUCCESS)
      std::abort();
    // The false says that the padding is already there, so the parser does not copy the text
    // first. That holds only while buf is a padded_string.
    auto doc = parser.parse(buf.data(), n, false);
    if (doc.error()) std::abort();
    // value_unsafe skips the error check, so it must come after the test of doc.error().
    benchmark::DoNotOptimize(doc.value_unsafe());
  }
  libdeflate_free_decompressor(dc);
}

// Stops at simdjson's generic document and fills no DemoFrame, so it does less work than
// BM_GunzipDecode. Parser and buffers are reused from one iteration to the next, which keeps most
// allocation out of the time.
void BM_CeilingGunzipParse(benchmark::State& st) {
  libdeflate_decompressor* dc = libdeflate_alloc_decompressor();
  simdjson::dom::parser parser;
  simdjson::padded_string buf(Text().size());
  for (auto _ : st) {
    size_t n = 0;
    if (libdeflate_gzip_decompress(dc, Gz().data(), Gz().size(), buf.data(), buf.size(), &n) != LIBDEFLATE_SUCCESS)
      std::abort();
    auto doc = parser.parse(buf.data(), n, false);
    if (doc.error()) std::abort();
    benchmark::DoNotOptimize(doc.value_unsafe());
  }
  libdeflate_free_decompressor(dc);
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(Text().size()));
}

// The parts alone, to see where the time goes.
void BM_JsonWriteOnly(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(game::DemoJson(TenMinutes()).size());
}
void BM_JsonParseOnly(benchmark::State& st) {
  for (auto _ : st) {
    DemoData d;
    std::string error;
    if (!game::ParseDemoJson(Text(), d, error)) std::abort();
    benchmark::DoNotOptimize(d.frames.data());
  }
}
void BM_GunzipOnly(benchmark::State& st) {
  for (auto _ : st) {
    std::string text, error;
    if (!game::GzipDecompress(Gz(), text, error)) std::abort();
    benchmark::DoNotOptimize(text.data());
  }
}
void BM_GunzipStreamedOnly(benchmark::State& st) {
  for (auto _ : st) {
    std::string text, error;
    if (!game::GzipDecompressStreamed(Gz(), text, error)) std::abort();
    benchmark::DoNotOptimize(text.data());
  }
}
void BM_CeilingGunzipOnly(benchmark::State& st) {
  libdeflate_decompressor* dc = libdeflate_alloc_decompressor();
  // A plain string is enough here because nothing parses the result.
  std::string buf(Text().size(), '\0');
  for (auto _ : st) {
    size_t n = 0;
    if (libdeflate_gzip_decompress(dc, Gz().data(), Gz().size(), buf.data(), buf.size(), &n) != LIBDEFLATE_SUCCESS)
      std::abort();
    benchmark::DoNotOptimize(buf.data());
  }
  libdeflate_free_decompressor(dc);
}
void BM_CeilingParseOnly(benchmark::State& st) {
  simdjson::dom::parser parser;
  // Copies the text into padded storage once, before the timing starts, so the loop measures
  // parsing alone.
  simdjson::padded_string buf(Text());
  for (auto _ : st) {
    auto doc = parser.parse(buf);
    if (doc.error()) std::abort();
    benchmark::DoNotOptimize(doc.value_unsafe());
  }
}

// One playback step per rendered frame, through the whole demo.
void BM_ReplayStep(benchmark::State& st) {
  engine::Runtime::Get().Reset();
  auto* go = engine::GameObject::Create("DemoPlayer");
  auto* p = go->AddComponent<game::DemoPlayer>();
  p->player = go->transform();
  // The player gets its own copy of the demo, made before the loop and so not timed.
  p->demoData = std::make_shared<DemoData>(TenMinutes());
  p->StartDemo();
  for (auto _ : st) {
    // The library may ask for more steps than the demo lasts, so playback starts over whenever it
    // has ended; those restarts are part of the measured time.
    if (!p->playing()) p->StartDemo();
    p->Step(1.0f / 60);
  }
  st.SetItemsProcessed(int64_t(st.iterations()));
  engine::Runtime::Get().Reset();
}

}  // namespace

// Wall-clock time: the game's encoder and decoder use worker threads.
BENCHMARK(BM_EncodeGzip)->Arg(game::kDemoGzipLevel)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// Takes the same two levels as BM_EncodeGzip, so each encoder row has a ceiling row to be read
// against.
BENCHMARK(BM_CeilingGzip)->Arg(game::kDemoGzipLevel)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GunzipDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GunzipDecodeStreamed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CeilingGunzipParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GunzipDecodeWithInputs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CeilingGunzipParseWithInputs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JsonWriteOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JsonParseOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GunzipOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GunzipStreamedOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CeilingGunzipOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CeilingParseOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReplayStep);
BENCHMARK_MAIN();
