/*
 * Builds a JSON document from text while counting values and nesting, so parsing ends at the first
 * value past a limit. ParseBounded gives a BoundedDom to the library's SAX parser, whose events
 * return true to go on and false to stop. Scalars and containers alike are stored through Put;
 * Open adds the depth check and the push that the end events undo.
 */
#include "server/core/Json.h"

namespace server {
namespace {

// Builds the document from SAX events, refusing past the limits. The stack holds
// the open containers; a container's address stays valid while it is open because
// its parent gains no member until it closes.
class BoundedDom {
 public:
  BoundedDom(Json& root, const JsonLimits& limits) : root_(root), limits_(limits) {}

  bool null() { return Put(nullptr) != nullptr; }
  bool boolean(bool v) { return Put(v) != nullptr; }
  bool number_integer(Json::number_integer_t v) { return Put(v) != nullptr; }
  bool number_unsigned(Json::number_unsigned_t v) { return Put(v) != nullptr; }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return Put(v) != nullptr; }
  bool string(Json::string_t& v) { return Put(std::move(v)) != nullptr; }
  bool binary(Json::binary_t& v) { return Put(Json::binary(std::move(v))) != nullptr; }
  bool start_object(std::size_t) { return Open(Json::object()); }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_object() { return stack_.pop_back(), true; }
  bool end_array() { return stack_.pop_back(), true; }
  bool key(Json::string_t& k) {
    // Finds the member if the key repeats, so the last value wins; the value event that follows
    // fills the slot through Put.
    slot_ = &(*stack_.back())[k];
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const Json::exception&) {
    fault_ = JsonFault::NotJson;
    return false;
  }
  JsonFault Fault() const { return fault_; }

 private:
  bool Open(Json empty) {
    // Tested before the push: with maxDepth 100, a hundred containers may be open and the 101st is
    // refused.
    if (int(stack_.size()) >= limits_.maxDepth) {
      fault_ = JsonFault::TooDeep;
      return false;
    }
    Json* j = Put(std::move(empty));
    if (!j) return false;
    stack_.push_back(j);
    return true;
  }
  template <class V>
  Json* Put(V&& v) {
    // Containers come through here too, so [1,2] uses three values.
    if (++values_ > limits_.maxValues) {
      fault_ = JsonFault::TooManyValues;
      return nullptr;
    }
    if (stack_.empty()) {
      root_ = Json(std::forward<V>(v));
      return &root_;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      top.emplace_back(std::forward<V>(v));
      return &top.back();
    }
    *slot_ = Json(std::forward<V>(v));
    return slot_;
  }

  Json& root_;
  JsonLimits limits_;
  std::vector<Json*> stack_;
  Json* slot_ = nullptr;
  std::size_t values_ = 0;
  JsonFault fault_ = JsonFault::None;
};

}  // namespace

const char* ToString(JsonFault f) {
  switch (f) {
    case JsonFault::None: return "ok";
    case JsonFault::NotJson: return "not JSON";
    case JsonFault::TooDeep: return "nested too deeply";
    case JsonFault::TooManyValues: return "too many values";
    case JsonFault::WrongShape: return "wrong shape";
  }
  return "?";
}

Json ParseBounded(std::string_view text, const JsonLimits& limits, JsonFault* fault) {
  Json root;
  BoundedDom dom(root, limits);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &dom);
  JsonFault f = dom.Fault();
  if (!ok && f == JsonFault::None) f = JsonFault::NotJson;
  if (fault) *fault = f;
  // Drops a partly built root. The text "null" also returns null, but with fault None, so callers
  // tell the two apart by `fault`.
  if (f != JsonFault::None) return nullptr;
  return root;
}

}  // namespace server
