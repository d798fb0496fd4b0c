/*
 * Object members are found and set by a linear scan of the member vector, which keeps
 * first-insertion order and one entry per key. Equality compares the variants, so member order
 * counts.
 */
#include "platform/json/value.hpp"

namespace platform::json {

const Value* Value::find(std::string_view key) const {
  const Object* object = as_object();
  if (object == nullptr) return nullptr;
  for (const Member& member : *object) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

Value* Value::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Value&>(*this).find(key));
}

Value& Value::set(std::string key, Value value) {
  // A null turns into an empty object; any other kind that is not an object makes std::get throw
  // std::bad_variant_access.
  if (is_null()) v_ = Object{};
  Object& object = std::get<Object>(v_);
  for (Member& member : object) {
    if (member.key == key) {
      member.value = std::move(value);
      return member.value;
    }
  }
  object.push_back(Member{std::move(key), std::move(value)});
  return object.back().value;
}

bool operator==(const Value& a, const Value& b) {
  return a.v_ == b.v_;
}

}  // namespace platform::json
