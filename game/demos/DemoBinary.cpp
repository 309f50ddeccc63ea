/*
 * Writes a demo record as an MS-NRBF stream and reads such a stream back. WriteDemoBinary appends
 * records through Writer, handing out object ids in the order the values are laid down.
 * ReadDemoBinary works in two passes: Parser turns the bytes into a table of objects keyed by id,
 * then Graph follows the ids from the root object and copies the named members into a DemoData.
 * The second pass starts once the whole stream is parsed, because a reference may point to an
 * object that comes later, as the frame list does here. Both passes report failure by returning
 * false and keep the first error message.
 */
#include "game/demos/DemoBinary.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/core/Math.h"

namespace game {

// Writer and Parser copy numbers as they lie in memory without swapping bytes, so a big-endian
// host would produce and expect reversed fields.
static_assert(std::endian::native == std::endian::little, "the stream is little-endian, as is this host");

namespace {

// Record types of MS-NRBF.
enum Rec : uint8_t {
  // These numbers are the record bytes in the stream itself, so they are fixed by the format.
  kHeader = 0,
  kClassWithId = 1,
  kSystemClassWithMembers = 2,
  kClassWithMembers = 3,
  kSystemClassWithMembersAndTypes = 4,
  kClassWithMembersAndTypes = 5,
  kObjectString = 6,
  kBinaryArray = 7,
  kMemberPrimitiveTyped = 8,
  kMemberReference = 9,
  kObjectNull = 10,
  kMessageEnd = 11,
  kLibrary = 12,
  kNullMultiple256 = 13,
  kNullMultiple = 14,
  kArraySinglePrimitive = 15,
  kArraySingleObject = 16,
  kArraySingleString = 17,
};
// Member kinds (BinaryTypeEnum).
enum Bt : uint8_t { kPrimitive = 0, kString = 1, kObject = 2, kSystemClass = 3, kClass = 4, kObjectArray = 5,
                    kStringArray = 6, kPrimitiveArray = 7 };
// Primitive types (PrimitiveTypeEnum).
enum Pt : uint8_t { kBoolean = 1, kByte = 2, kChar = 3, kDecimal = 5, kDouble = 6, kInt16 = 7, kInt32 = 8,
                    kInt64 = 9, kSByte = 10, kSingle = 11, kTimeSpan = 12, kDateTime = 13, kUInt16 = 14,
                    kUInt32 = 15, kUInt64 = 16, kNullPt = 17, kStringPt = 18 };

// ---------------------------------------------------------------- writing

class Writer {
 public:
  std::string out;
  void U8(uint8_t v) { out.push_back(char(v)); }
  void I32(int32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
  void F32(float v) { out.append(reinterpret_cast<const char*>(&v), 4); }
  // The length goes first in groups of 7 bits, lowest group first, with the top bit set while more
  // follow. A length of 300 becomes AC 02: 300 & 7F is 2C, marked with 80, and 300 >> 7 is 2. The
  // do-while makes an empty string still write its single zero byte.
  void Str(std::string_view s) {
    auto n = uint32_t(s.size());
    do {
      uint8_t b = n & 0x7F;
      n >>= 7;
      if (n) b |= 0x80;
      U8(b);
    } while (n);
    out.append(s);
  }
  void ObjString(int32_t id, std::string_view s) {
    U8(kObjectString);
    I32(id);
    Str(s);
  }
};

// Class records name the library by this id, so its record must come before them.
constexpr int32_t kLibraryId = 2;
// Used both as the type of the "frames" member and as the class name of the list record, so the
// two agree.
const std::string kListType = std::string("System.Collections.Generic.List`1[[DemoFrame, ") + kDemoLibraryName + "]]";

}  // namespace

std::string WriteDemoBinary(const DemoData& d) {
  Writer w;
  // A frame takes 42 bytes: 5 for its reference in the array, 9 for its class record header and 28
  // for seven 4-byte values. The 1024 is room for the rest; longer strings just make the buffer
  // grow.
  w.out.reserve(1024 + d.frames.size() * 42);
  // Header: root object 1, header id -1, version 1.0.
  w.U8(kHeader);
  w.I32(1);
  w.I32(-1);
  w.I32(1);
  w.I32(0);
  w.U8(kLibrary);
  w.I32(kLibraryId);
  w.Str(kDemoLibraryName);

  // One column of the class layout; `prim` is written only when `type` is kPrimitive, and kNullPt
  // fills the slot otherwise.
  struct Member {
    const char* name;
    Bt type;
    Pt prim;
  };
  // Values in the stream carry no names, so the writes further down must follow exactly this
  // order, and the member count written below must equal the number of entries.
  static const Member members[] = {
      {"nick", kString, kNullPt},         {"mapname", kString, kNullPt},     {"flagId", kString, kNullPt},
      {"avatarId", kPrimitive, kInt32},   {"knifeId", kPrimitive, kInt32},   {"capeId", kPrimitive, kInt32},
      {"gloveId", kPrimitive, kInt32},    {"effectId", kPrimitive, kInt32},  {"time", kPrimitive, kInt32},
      {"len", kPrimitive, kInt32},        {"distance", kPrimitive, kInt32},  {"frames", kSystemClass, kNullPt},
      {"rankStr", kString, kNullPt},      {"rankIdx", kPrimitive, kInt32},   {"finishTime", kPrimitive, kSingle},
      {"screenWidth", kPrimitive, kSingle}, {"screenHeight", kPrimitive, kSingle},
      {"controlTypeStr", kString, kNullPt}, {"controlType", kPrimitive, kInt32}, {"appVer", kString, kNullPt}};
  w.U8(kClassWithMembersAndTypes);
  w.I32(1);
  w.Str("DemoData");
  w.I32(20);
  // The format groups the layout: all names, then all type bytes, then the extra type information
  // for just those members that need it.
  for (auto& m : members) w.Str(m.name);
  for (auto& m : members) w.U8(m.type);
  for (auto& m : members) {
    if (m.type == kPrimitive) w.U8(m.prim);
    if (m.type == kSystemClass) w.Str(kListType);
  }
  w.I32(kLibraryId);

  // Ids 1 and 2 belong to the root and the library. The strings and containers take 3 to 10 from
  // here, which leaves 11 for the first frame.
  int32_t next = 3;
  w.ObjString(next++, d.nick);
  w.ObjString(next++, d.mapname);
  w.ObjString(next++, d.flagId);
  for (int32_t v : {d.avatarId, d.knifeId, d.capeId, d.gloveId, d.effectId, d.time, d.len, d.distance}) w.I32(v);
  // The list gets its id now but its record is written after the root's last member, so the member
  // holds only a reference to it.
  const int32_t listId = next++;
  w.U8(kMemberReference);
  w.I32(listId);
  w.ObjString(next++, d.rankStr);
  w.I32(d.rankIdx);
  w.F32(d.finishTime);
  w.F32(d.screenWidth);
  w.F32(d.screenHeight);
  w.ObjString(next++, d.controlTypeStr);
  w.I32(d.controlType);
  w.ObjString(next++, d.appVer);

  // The generic list: its element array, its size and its version.
  const int32_t arrayId = next++;
  w.U8(kSystemClassWithMembersAndTypes);
  w.I32(listId);
  w.Str(kListType);
  w.I32(3);
  w.Str("_items");
  w.Str("_size");
  w.Str("_version");
  w.U8(kClass);
  w.U8(kPrimitive);
  w.U8(kPrimitive);
  // A kClass member is described by its type name and library id, whereas a system class needs the
  // name alone.
  w.Str("DemoFrame[]");
  w.I32(kLibraryId);
  w.U8(kInt32);
  w.U8(kInt32);
  w.U8(kMemberReference);
  w.I32(arrayId);
  const auto n = int32_t(d.frames.size());
  // The count serves as both _size and _version; Graph::Frames reads the first and ignores the
  // second.
  w.I32(n);
  w.I32(n);

  w.U8(kBinaryArray);
  w.I32(arrayId);
  w.U8(0);  // single-dimensional
  w.I32(1);
  w.I32(n);
  w.U8(kClass);
  w.Str("DemoFrame");
  w.I32(kLibraryId);
  // Frame ids are consecutive, so the references can be written before the frames exist. With
  // three frames the array holds 11, 12 and 13, and frame k must then be written with id
  // firstFrame + k.
  const int32_t firstFrame = next;
  for (int32_t k = 0; k < n; ++k) {
    w.U8(kMemberReference);
    w.I32(firstFrame + k);
  }
  for (int32_t k = 0; k < n; ++k) {
    const DemoFrame& f = d.frames[size_t(k)];
    // Only the first frame spells out the class layout. Later ones name firstFrame as the source
    // of their metadata, so it has to precede them.
    if (k == 0) {
      w.U8(kClassWithMembersAndTypes);
      w.I32(firstFrame);
      w.Str("DemoFrame");
      w.I32(7);
      for (const char* m : {"t", "x", "y", "z", "rx", "ry", "s"}) w.Str(m);
      for (int j = 0; j < 7; ++j) w.U8(kPrimitive);
      // `t` is a float and the other six are integers, in the order of the names above and of the
      // values below.
      w.U8(kSingle);
      for (int j = 0; j < 6; ++j) w.U8(kInt32);
      w.I32(kLibraryId);
    } else {
      w.U8(kClassWithId);
      w.I32(firstFrame + k);
      w.I32(firstFrame);
    }
    w.F32(f.t);
    w.I32(f.x);
    w.I32(f.y);
    w.I32(f.z);
    w.I32(f.rx);
    w.I32(f.ry);
    w.I32(f.s);
  }
  w.U8(kMessageEnd);
  // A member of a local object is not moved implicitly, so without std::move the whole stream
  // would be copied.
  return std::move(w.out);
}

// ---------------------------------------------------------------- reading

namespace {

// Bounds the recursion between Record, Members and Elements, so a deeply nested stream gives an
// error rather than exhausting the stack.
constexpr int kMaxNesting = 32;
constexpr size_t kMaxElements = size_t(1) << 21;  // all arrays together (null runs cost no bytes)
constexpr size_t kMaxMembers = 4096;

// The layout of a class, shared by its instances. The three vectors have the same length, and
// index k means the same member in each and in Obj::vals.
struct ClassMeta {
  std::string name;
  std::vector<std::string> names;
  std::vector<uint8_t> types;  // BinaryTypeEnum
  std::vector<uint8_t> prims;  // PrimitiveTypeEnum for primitive members
};

// A member or element value.
struct Val {
  // Numbers of every primitive type are held as a double, which is exact for integers of up to 32
  // bits; 64-bit ones may be rounded beyond 2^53.
  double num = 0;
  int32_t ref = 0;
  // Null is the default, so slots skipped by a null run need no writing. Other marks a value that
  // was read past but not kept.
  enum Kind : uint8_t { Null, Number, Ref, Other } kind = Null;
  uint8_t prim = 0;
};

// `str` is filled for strings, `meta` for classes and `vals` for classes and arrays.
struct Obj {
  enum Kind : uint8_t { String, Class, Array } kind = String;
  std::string str;
  std::shared_ptr<const ClassMeta> meta;
  std::vector<Val> vals;
};

// Reads the records one after another from a bounded buffer. A false return leaves the position in
// the middle of a record, so callers pass it straight up and parsing ends there.
class Parser {
 public:
  explicit Parser(std::string_view b) : p_(reinterpret_cast<const uint8_t*>(b.data())), begin_(p_), end_(p_ + b.size()) {}
  std::string error;
  int32_t rootId = 0;
  // Owns the parsed objects. Graph keeps a reference to the parser and hands out pointers into
  // this table, so it must outlive the Graph and stay unchanged meanwhile.
  std::unordered_map<int32_t, Obj> objects;

  bool Run() {
    uint8_t rec;
    if (!U8(rec)) return false;
    if (rec != kHeader) return Fail("not a binary demo: the stream does not start with a serialization header");
    int32_t headerId, major, minor;
    if (!I32(rootId) || !I32(headerId) || !I32(major) || !I32(minor)) return false;
    if (major != 1 || minor != 0) return Fail("unsupported serialization version");
    for (;;) {
      if (!U8(rec)) return false;
      if (rec == kMessageEnd) return true;
      // A top-level record's value has no holder. What matters is that the record entered its
      // object in the table.
      Val v;
      if (!Record(rec, v, 0, false)) return false;
    }
  }

  bool Fail(const std::string& e) {
    // The innermost failure is reported first and is the most precise, so later messages do not
    // replace it.
    if (error.empty()) error = e + " (at byte " + std::to_string(p_ - begin_) + ")";
    return false;
  }

 private:
  bool Need(size_t n) {
    // Compares with the bytes left instead of advancing the pointer first, which could take it
    // beyond the buffer.
    if (size_t(end_ - p_) < n) return Fail("stream truncated");
    return true;
  }
  bool U8(uint8_t& v) {
    if (!Need(1)) return false;
    v = *p_++;
    return true;
  }
  bool I32(int32_t& v) {
    if (!Need(4)) return false;
    std::memcpy(&v, p_, 4);
    p_ += 4;
    return true;
  }
  bool Count(int32_t& v, const char* what) {
    if (!I32(v)) return false;
    // Counts are cast to size_t afterwards, where a negative one would turn into a huge size.
    if (v < 0) return Fail(std::string("negative ") + what);
    return true;
  }
  bool Str(std::string& s) {
    uint32_t n = 0;
    for (int shift = 0;; shift += 7) {
      uint8_t b;
      if (!U8(b)) return false;
      // The fifth byte may add only bits 28 to 30. The mask refuses larger values and the
      // continuation bit, so a length stays below 2^31 and the loop ends after five bytes at most.
      if (shift == 28 && (b & 0xF8)) return Fail("bad string length");
      n |= uint32_t(b & 0x7F) << shift;
      if (!(b & 0x80)) break;
    }
    if (n > size_t(end_ - p_)) return Fail("string length past the end of the data");
    s.assign(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return true;
  }
  bool Prim(uint8_t pt, Val& v) {
    v.kind = Val::Number;
    v.prim = pt;
    // The argument only selects the type; its value is overwritten from the stream.
    auto raw = [&](auto x) {
      if (!Need(sizeof x)) return false;
      std::memcpy(&x, p_, sizeof x);
      p_ += sizeof x;
      v.num = double(x);
      return true;
    };
    switch (pt) {
      case kBoolean: case kByte: return raw(uint8_t{});
      case kSByte: return raw(int8_t{});
      case kInt16: return raw(int16_t{});
      case kUInt16: return raw(uint16_t{});
      case kInt32: return raw(int32_t{});
      case kUInt32: return raw(uint32_t{});
      case kInt64: case kTimeSpan: case kDateTime: return raw(int64_t{});
      case kUInt64: return raw(uint64_t{});
      case kSingle: return raw(float{});
      case kDouble: return raw(double{});
      // A decimal is stored as length-prefixed text. It is consumed to keep the position right,
      // and its kind Other makes Graph refuse it as a number.
      case kDecimal: {
        std::string s;
        v.kind = Val::Other;
        return Str(s);
      }
      case kChar: {
        uint8_t lead;
        if (!U8(lead)) return false;
        // A char is stored in UTF-8, so the lead byte tells how many bytes follow: 41 has none, C3
        // one, E2 two and F0 three.
        const size_t more = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
        if (!Need(more)) return false;
        p_ += more;
        v.kind = Val::Other;
        return true;
      }
      default: return Fail("unknown primitive type " + std::to_string(pt));
    }
  }
  bool NewObject(int32_t id, Obj o) {
    if (id == 0) return Fail("object id 0");
    // emplace does not overwrite, so a repeated id is caught here instead of changing an object
    // already referred to.
    if (!objects.emplace(id, std::move(o)).second) return Fail("object id " + std::to_string(id) + " used twice");
    return true;
  }
  bool TypeInfo(ClassMeta& m, int32_t count) {
    m.types.resize(size_t(count));
    m.prims.assign(size_t(count), 0);
    // All type bytes come before any extra information, hence the two separate loops.
    for (auto& t : m.types) {
      if (!U8(t)) return false;
      if (t > kPrimitiveArray) return Fail("unknown member type " + std::to_string(t));
    }
    std::string skip;
    int32_t lib;
    for (size_t k = 0; k < m.types.size(); ++k) {
      switch (m.types[k]) {
        case kPrimitive:
        case kPrimitiveArray:
          if (!U8(m.prims[k])) return false;
          // A primitive member must have a type whose value has bytes in the stream, so null,
          // string and the unassigned codes are refused.
          if (m.types[k] == kPrimitive && (m.prims[k] == kNullPt || m.prims[k] == kStringPt || m.prims[k] == 0 ||
                                           m.prims[k] == 4 || m.prims[k] > kStringPt))
            return Fail("bad primitive member type");
          break;
        case kSystemClass:
          if (!Str(skip)) return false;
          break;
        case kClass:
          if (!Str(skip) || !I32(lib)) return false;
          break;
        default: break;
      }
    }
    return true;
  }
  bool ClassInfo(int32_t& id, ClassMeta& m) {
    int32_t count;
    if (!I32(id) || !Str(m.name) || !Count(count, "member count")) return false;
    // Each name takes at least its length byte, so a count above the bytes left cannot be met.
    // Checking first keeps a false count from sizing the vectors.
    if (size_t(count) > kMaxMembers || size_t(count) > size_t(end_ - p_)) return Fail("member count past the data");
    m.names.resize(size_t(count));
    for (auto& n : m.names)
      if (!Str(n)) return false;
    return true;
  }
  // Reads one value per member in layout order: primitives stand bare, while other values come as
  // a record of their own. The object enters the table only once its members are complete, after
  // those nested in it.
  bool Members(int32_t id, std::shared_ptr<const ClassMeta> meta, int depth) {
    Obj o;
    o.kind = Obj::Class;
    o.vals.resize(meta->types.size());
    for (size_t k = 0; k < meta->types.size(); ++k) {
      if (meta->types[k] == kPrimitive) {
        if (!Prim(meta->prims[k], o.vals[k])) return false;
      } else {
        uint8_t rec;
        if (!U8(rec)) return false;
        if (!Record(rec, o.vals[k], depth + 1, false)) return false;
      }
    }
    o.meta = std::move(meta);
    return NewObject(id, std::move(o));
  }
  bool Elements(int32_t id, size_t n, int depth) {
    // elements_ never exceeds the limit, so the subtraction cannot wrap. The bytes left are no
    // bound here, since a few bytes of null run can stand for many elements.
    if (n > kMaxElements - elements_) return Fail("array lengths past the limit");
    elements_ += n;
    Obj o;
    o.kind = Obj::Array;
    o.vals.resize(n);
    for (size_t k = 0; k < n;) {
      uint8_t rec;
      if (!U8(rec)) return false;
      if (rec == kNullMultiple256 || rec == kNullMultiple) {
        int32_t c = 0;
        if (rec == kNullMultiple256) {
          uint8_t b;
          if (!U8(b)) return false;
          c = b;
        } else if (!Count(c, "null count")) {
          return false;
        }
        // A run must end within the array. With 5 elements, one reference and then a run of 4
        // moves k from 0 to 1 to 5 and ends the loop.
        if (size_t(c) > n - k) return Fail("null run past the end of the array");
        k += size_t(c);
        continue;
      }
      if (!Record(rec, o.vals[k], depth + 1, true)) return false;
      ++k;
    }
    return NewObject(id, std::move(o));
  }
  bool PrimElements(int32_t id, size_t n, uint8_t pt) {
    if (n > kMaxElements - elements_) return Fail("array lengths past the limit");
    // Every primitive takes at least one byte, so the bytes left bound the length before memory is
    // set aside.
    if (n > size_t(end_ - p_)) return Fail("array length past the end of the data");
    elements_ += n;
    Obj o;
    o.kind = Obj::Array;
    o.vals.resize(n);
    for (auto& v : o.vals)
      if (!Prim(pt, v)) return false;
    return NewObject(id, std::move(o));
  }

  // One record, at top level or as a value; `v` becomes what a member holding it sees.
  bool Record(uint8_t rec, Val& v, int depth, bool inArray) {
    if (depth > kMaxNesting) return Fail("objects nested too deeply");
    (void)inArray;
    switch (rec) {
      case kObjectNull: v = Val{}; return true;
      case kMemberReference:
        // Only the id is kept; whether the object exists is checked by Graph::Get once everything
        // is read.
        v.kind = Val::Ref;
        return I32(v.ref);
      case kMemberPrimitiveTyped: {
        uint8_t pt;
        return U8(pt) && Prim(pt, v);
      }
      case kObjectString: {
        int32_t id;
        Obj o;
        if (!I32(id) || !Str(o.str)) return false;
        v.kind = Val::Ref;
        v.ref = id;
        return NewObject(id, std::move(o));
      }
      case kLibrary: {
        int32_t id;
        std::string name;
        // Neither the library's id nor its name is used, as classes are matched by name alone.
        if (!I32(id) || !Str(name)) return false;
        // Library records may stand before the object that names them.
        if (depth == 0) return true;
        uint8_t next;
        if (!U8(next)) return false;
        // Several libraries in a row are skipped by looping, so they do not use up nesting depth.
        while (next == kLibrary) {
          if (!I32(id) || !Str(name) || !U8(next)) return false;
        }
        return Record(next, v, depth + 1, inArray);
      }
      case kClassWithMembersAndTypes:
      case kSystemClassWithMembersAndTypes: {
        auto m = std::make_shared<ClassMeta>();
        int32_t id, lib;
        if (!ClassInfo(id, *m) || !TypeInfo(*m, int32_t(m->names.size()))) return false;
        if (rec == kClassWithMembersAndTypes && !I32(lib)) return false;
        // The layout is registered before the members are read, because an object nested in them
        // may already refer to it.
        metas_[id] = m;
        v.kind = Val::Ref;
        v.ref = id;
        return Members(id, m, depth);
      }
      case kClassWithId: {
        int32_t id, metaId;
        if (!I32(id) || !I32(metaId)) return false;
        auto it = metas_.find(metaId);
        if (it == metas_.end()) return Fail("class record refers to metadata " + std::to_string(metaId) + " not seen");
        v.kind = Val::Ref;
        v.ref = id;
        // Shares the earlier layout instead of copying it, which lets Graph::Frames recognise
        // frames of one class by pointer.
        return Members(id, it->second, depth);
      }
      case kClassWithMembers:
      case kSystemClassWithMembers:
        // Without member types the width of the values is not known, so reading cannot go on past
        // such a record.
        return Fail("class records without member types are not supported");
      case kArraySingleObject:
      case kArraySingleString: {
        int32_t id, len;
        if (!I32(id) || !Count(len, "array length")) return false;
        v.kind = Val::Ref;
        v.ref = id;
        return Elements(id, size_t(len), depth);
      }
      case kArraySinglePrimitive: {
        int32_t id, len;
        uint8_t pt;
        if (!I32(id) || !Count(len, "array length") || !U8(pt)) return false;
        v.kind = Val::Ref;
        v.ref = id;
        return PrimElements(id, size_t(len), pt);
      }
      case kBinaryArray: {
        int32_t id, rank;
        uint8_t arrayType, type;
        if (!I32(id) || !U8(arrayType) || !Count(rank, "array rank")) return false;
        if (arrayType > 5) return Fail("unknown array kind");
        if (rank < 1 || rank > 32) return Fail("bad array rank");
        size_t total = 1;
        for (int32_t k = 0; k < rank; ++k) {
          int32_t len;
          if (!Count(len, "array length")) return false;
          // Dimensions are flattened into one element count, so lengths 3 and 4 give 12. Testing
          // after each factor keeps the running product small enough for the next multiplication
          // in 64 bits.
          total *= size_t(len);
          if (total > kMaxElements) return Fail("array lengths past the limit");
        }
        // Array kinds 3 to 5 carry a lower bound per dimension; the bounds are read only to step
        // over them.
        if (arrayType >= 3)
          for (int32_t k = 0; k < rank; ++k) {
            int32_t lb;
            if (!I32(lb)) return false;
          }
        if (!U8(type)) return false;
        uint8_t pt = 0;
        std::string skip;
        int32_t lib;
        switch (type) {
          case kPrimitive: case kPrimitiveArray:
            if (!U8(pt)) return false;
            break;
          case kSystemClass:
            if (!Str(skip)) return false;
            break;
          case kClass:
            if (!Str(skip) || !I32(lib)) return false;
            break;
          default:
            if (type > kPrimitiveArray) return Fail("unknown array element type");
        }
        v.kind = Val::Ref;
        v.ref = id;
        // Primitive elements stand bare, while those of the other element types are records,
        // possibly null runs.
        if (type == kPrimitive) return PrimElements(id, total, pt);
        return Elements(id, total, depth);
      }
      case kNullMultiple256:
      case kNullMultiple:
        return Fail("a null run outside an array");
      case kHeader: return Fail("a second serialization header");
      case kMessageEnd: return Fail("message end inside an object");
      default: return Fail("unknown record type " + std::to_string(rec));
    }
  }

  const uint8_t* p_;
  const uint8_t* begin_;
  const uint8_t* end_;
  size_t elements_ = 0;
  std::unordered_map<int32_t, std::shared_ptr<const ClassMeta>> metas_;
};

// Accepts the bare name or one behind a namespace: "Game.DemoFrame" matches "DemoFrame", but
// "MyDemoFrame" does not, as no dot precedes the match.
bool NameIs(const std::string& full, std::string_view name) {
  if (full == name) return true;
  return full.size() > name.size() && full.ends_with(name) && full[full.size() - name.size() - 1] == '.';
}

// Turns the parsed graph into the record.
class Graph {
 public:
  Graph(const Parser& p, std::string& error) : p_(p), error_(error) {}

  // Null has two meanings: the value is not a reference, which sets no error, or its target is
  // absent, which does. Callers test error_ to tell them apart and add their own message only in
  // the first case.
  const Obj* Get(const Val& v) {
    if (v.kind != Val::Ref) return nullptr;
    auto it = p_.objects.find(v.ref);
    if (it == p_.objects.end()) {
      Fail("reference to object " + std::to_string(v.ref) + ", which the stream does not hold");
      return nullptr;
    }
    return &it->second;
  }
  bool Fail(const std::string& e) {
    if (error_.empty()) error_ = e;
    return false;
  }
  bool String(const Val& v, const std::string& name, std::string& out) {
    // A null string is read as an empty one.
    if (v.kind == Val::Null) {
      out.clear();
      return true;
    }
    const Obj* o = Get(v);
    if (!o) return error_.empty() ? Fail(name + " is not a string") : false;
    if (o->kind != Obj::String) return Fail(name + " is not a string");
    out = o->str;
    return true;
  }
  bool Int(const Val& v, const std::string& name, int32_t& out) {
    if (v.kind != Val::Number || v.prim == kSingle || v.prim == kDouble) return Fail(name + " is not an integer");
    // Wider types are accepted, and values at or above the 32-bit maximum are clamped: an unsigned
    // 3000000000 becomes 2147483647.
    out = v.num >= 2147483647.0 ? INT32_MAX : engine::math::FloatToInt(v.num);
    return true;
  }
  bool Float(const Val& v, const std::string& name, float& out) {
    if (v.kind != Val::Number) return Fail(name + " is not a number");
    out = float(v.num);
    // Tested after narrowing, so a double too large for a float is refused along with NaN and
    // infinities.
    if (!std::isfinite(out)) return Fail(name + " is not a finite number");
    return true;
  }

  // Accepts either a generic list object or a plain array, and null as no frames. Whatever the
  // form, `items` and `size` end up naming the elements to convert.
  bool Frames(const Val& v, std::vector<DemoFrame>& out) {
    if (v.kind == Val::Null) return true;
    const Obj* list = Get(v);
    if (!list) return error_.empty() ? Fail("frames is not a list") : false;
    const Obj* items = list;
    size_t size = 0;
    if (list->kind == Obj::Class) {
      if (!list->meta->name.starts_with("System.Collections.Generic.List`1")) return Fail("frames is not a list");
      const Val* itemsVal = nullptr;
      bool haveSize = false;
      for (size_t k = 0; k < list->vals.size(); ++k) {
        if (list->meta->names[k] == "_items") itemsVal = &list->vals[k];
        if (list->meta->names[k] == "_size") {
          int32_t s;
          if (!Int(list->vals[k], "frames._size", s)) return false;
          if (s < 0) return Fail("frames._size is negative");
          size = size_t(s);
          haveSize = true;
        }
      }
      if (!itemsVal || !haveSize) return Fail("frames list without _items or _size");
      if (itemsVal->kind == Val::Null) {
        if (size != 0) return Fail("frames._size past the element array");
        return true;
      }
      items = Get(*itemsVal);
      if (!items) return error_.empty() ? Fail("frames._items is not an array") : false;
      if (items->kind != Obj::Array) return Fail("frames._items is not an array");
      // The element array of a list may be longer than its _size, since it holds spare capacity.
      // Only the first _size elements are frames; the rest may be null and are not looked at.
      if (size > items->vals.size()) return Fail("frames._size past the element array");
    } else if (list->kind == Obj::Array) {
      size = list->vals.size();
    } else {
      return Fail("frames is not a list");
    }
    if (size > kMaxDemoFrames) return Fail("more than " + std::to_string(kMaxDemoFrames) + " frames");
    out.resize(size);
    // Member positions are looked up once per class layout.
    const ClassMeta* last = nullptr;
    int idx[7] = {-1, -1, -1, -1, -1, -1, -1};
    static const char* names[7] = {"t", "x", "y", "z", "rx", "ry", "s"};
    for (size_t k = 0; k < size; ++k) {
      const Obj* f = Get(items->vals[k]);
      const std::string at = "frames[" + std::to_string(k) + "]";
      if (!f) return error_.empty() ? Fail(at + " is null") : false;
      if (f->kind != Obj::Class || !NameIs(f->meta->name, "DemoFrame")) return Fail(at + " is not a DemoFrame");
      // Frames of one class normally share a layout object, so this runs for the first frame and
      // again only when the layout changes.
      if (f->meta.get() != last) {
        last = f->meta.get();
        for (int j = 0; j < 7; ++j) {
          idx[j] = -1;
          for (size_t m = 0; m < last->names.size(); ++m)
            if (last->names[m] == names[j]) idx[j] = int(m);
        }
      }
      DemoFrame& d = out[k];
      // An index of -1 means the class lacks that member, and the field keeps the value it got
      // from resize.
      if (idx[0] >= 0 && !Float(f->vals[size_t(idx[0])], at + ".t", d.t)) return false;
      // Must stay in the order of `names` from index 1 on, because names[j] is stored through
      // ints[j - 1].
      int32_t* ints[6] = {&d.x, &d.y, &d.z, &d.rx, &d.ry, &d.s};
      for (int j = 1; j < 7; ++j)
        if (idx[j] >= 0 && !Int(f->vals[size_t(idx[j])], at + "." + names[j], *ints[j - 1])) return false;
    }
    return true;
  }

 private:
  const Parser& p_;
  std::string& error_;
};

}  // namespace

bool ReadDemoBinary(std::string_view bytes, DemoData& out, std::string& error) {
  // The output is reset first and assigned only at the very end, so after a failure the caller
  // holds an empty record, not a half-filled one.
  out = DemoData{};
  error.clear();
  if (bytes.size() > kMaxDemoBytes) {
    error = "binary demo larger than " + std::to_string(kMaxDemoBytes >> 20) + " MiB";
    return false;
  }
  Parser p(bytes);
  if (!p.Run()) {
    error = p.error;
    return false;
  }
  // `error` is still empty here, which Graph relies on when it tests whether a message was already
  // set.
  Graph g(p, error);
  auto root = p.objects.find(p.rootId);
  if (root == p.objects.end()) {
    error = "the stream holds no root object";
    return false;
  }
  const Obj& r = root->second;
  if (r.kind != Obj::Class || !NameIs(r.meta->name, "DemoData")) {
    error = "the root object is not a DemoData record";
    return false;
  }
  DemoData d;
  bool ok = true;
  // Members are matched by name, so their order does not matter. Unknown ones are ignored, absent
  // ones keep the DemoData defaults, and the first bad value ends the loop.
  for (size_t k = 0; k < r.vals.size() && ok; ++k) {
    const std::string& n = r.meta->names[k];
    const Val& v = r.vals[k];
    if (n == "nick") ok = g.String(v, n, d.nick);
    else if (n == "mapname") ok = g.String(v, n, d.mapname);
    else if (n == "flagId") ok = g.String(v, n, d.flagId);
    else if (n == "avatarId") ok = g.Int(v, n, d.avatarId);
    else if (n == "knifeId") ok = g.Int(v, n, d.knifeId);
    else if (n == "capeId") ok = g.Int(v, n, d.capeId);
    else if (n == "gloveId") ok = g.Int(v, n, d.gloveId);
    else if (n == "effectId") ok = g.Int(v, n, d.effectId);
    else if (n == "time") ok = g.Int(v, n, d.time);
    else if (n == "len") ok = g.Int(v, n, d.len);
    else if (n == "distance") ok = g.Int(v, n, d.distance);
    else if (n == "frames") ok = g.Frames(v, d.frames);
    else if (n == "rankStr") ok = g.String(v, n, d.rankStr);
    else if (n == "rankIdx") ok = g.Int(v, n, d.rankIdx);
    else if (n == "finishTime") ok = g.Float(v, n, d.finishTime);
    else if (n == "screenWidth") ok = g.Float(v, n, d.screenWidth);
    else if (n == "screenHeight") ok = g.Float(v, n, d.screenHeight);
    else if (n == "controlTypeStr") ok = g.String(v, n, d.controlTypeStr);
    else if (n == "controlType") ok = g.Int(v, n, d.controlType);
    else if (n == "appVer") ok = g.String(v, n, d.appVer);
  }
  if (!ok) return false;
  out = std::move(d);
  return true;
}

}  // namespace game
