// platform/json/value.hpp - an ordered JSON value for documents that are kept whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::json {

class Value;
struct Member;

/// A JSON array: elements in document order.
using Array = std::vector<Value>;
/// A JSON object: members in the order their keys first appeared; `Value::set` keeps that rule.
using Object = std::vector<Member>;

/// One JSON value. Integers that fit stay integers (u64 for non-negative, i64 for negative);
/// every other number is a double. Objects keep member order and hold each key once.
class Value {
 public:
  enum class Kind : std::uint8_t { null, boolean, u64, i64, f64, string, array, object };

  Value();
  Value(std::nullptr_t);
  Value(bool b);
  Value(std::uint64_t n);
  /// A non-negative signed integer is kept as u64, as the reader keeps it, so equal numbers
  /// compare equal however they were made.
  Value(std::int64_t n);
  Value(std::uint32_t n);
  Value(int n);
  Value(double d);
  Value(std::string s);
  Value(std::string_view s);
  Value(const char* s);
  Value(Array a);
  Value(Object o);

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(v_.index()); }
  [[nodiscard]] bool is_null() const { return kind() == Kind::null; }

  /// Typed views; each returns nullptr when the value is of another kind.
  [[nodiscard]] const bool* as_bool() const { return std::get_if<bool>(&v_); }
  [[nodiscard]] const std::uint64_t* as_u64() const { return std::get_if<std::uint64_t>(&v_); }
  [[nodiscard]] const std::int64_t* as_i64() const { return std::get_if<std::int64_t>(&v_); }
  [[nodiscard]] const double* as_f64() const { return std::get_if<double>(&v_); }
  [[nodiscard]] const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  [[nodiscard]] std::string* as_string() { return std::get_if<std::string>(&v_); }
  [[nodiscard]] const Array* as_array() const { return std::get_if<Array>(&v_); }
  [[nodiscard]] Array* as_array() { return std::get_if<Array>(&v_); }
  [[nodiscard]] const Object* as_object() const { return std::get_if<Object>(&v_); }
  [[nodiscard]] Object* as_object() { return std::get_if<Object>(&v_); }

  /// The member under `key` of an object; nullptr for a missing key or a value that is no object.
  [[nodiscard]] const Value* find(std::string_view key) const;
  [[nodiscard]] Value* find(std::string_view key);

  /// Sets a member of an object (a null value becomes an empty object first): a key already present
  /// keeps its place and takes the new value, a new key is appended.
  Value& set(std::string key, Value value);

  friend bool operator==(const Value&, const Value&);

 private:
  // The reader builds values in place.
  friend class Reader;

  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               Object>
      v_;
};

/// One member of an object.
struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

// The constructors follow Member: building the variant needs the destructor of each alternative,
// and clang instantiates std::vector<Member>'s only for a complete Member.
inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : v_(b) {}
inline Value::Value(std::uint64_t n) : v_(n) {}
inline Value::Value(std::int64_t n) : v_(n) {
  if (n >= 0) v_ = static_cast<std::uint64_t>(n);
}
inline Value::Value(std::uint32_t n) : v_(std::uint64_t{n}) {}
inline Value::Value(int n) : Value(std::int64_t{n}) {}
inline Value::Value(double d) : v_(d) {}
inline Value::Value(std::string s) : v_(std::move(s)) {}
inline Value::Value(std::string_view s) : v_(std::string(s)) {}
inline Value::Value(const char* s) : v_(std::string(s)) {}
inline Value::Value(Array a) : v_(std::move(a)) {}
inline Value::Value(Object o) : v_(std::move(o)) {}

}  // namespace platform::json
