// platform/json/record.hpp - records read from and written to JSON by one table of fields each.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json/found_kind.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/scan_internal.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

namespace platform::json {

/// When a member is left out of the write form: never, when an optional holds none, or when a text
/// or list is empty.
enum class Omit : std::uint8_t { never, when_none, when_empty };

/// One row of a record's table: the JSON key, the member, whether the key must occur, whether a
/// JSON null gives the member's absent value (empty text, false, empty list, none) instead of
/// failing, the write rule, and the text that describes the member in the record's JSON Schema.
/// The member's type decides what JSON it takes: a text, a signed 64-bit or an unsigned 32-bit
/// integer, a flag, a list, a nested record, an optional of one of these, a kept `Value`, or a
/// type that reads itself (`json_read`, below).
template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  bool required = false;
  bool null_as_absent = false;
  Omit omit = Omit::never;
  std::string_view description = {};
};

/// A type with a table: `json_fields(const R*)` returning a tuple of `Field`s in declaration order
/// and `json_name(const R*)` the record's name ("Issue"; failure texts call it "struct Issue"),
/// both found by argument-dependent lookup.
template <class R>
concept Record = requires(const R* r) {
  json_fields(r);
  { json_name(r) } -> std::convertible_to<std::string_view>;
};

/// Text that must occur; null fails.
template <class R>
constexpr Field<R, std::string> required_text(std::string_view key, std::string R::*m) {
  return {key, m, true, false, Omit::never};
}
/// Text, empty when absent; null fails.
template <class R>
constexpr Field<R, std::string> text(std::string_view key, std::string R::*m,
                                     Omit omit = Omit::never) {
  return {key, m, false, false, omit};
}
/// Text, empty when absent or null.
template <class R>
constexpr Field<R, std::string> text_or_empty(std::string_view key, std::string R::*m) {
  return {key, m, false, true, Omit::never};
}
/// Text or none (absent or null); left out of the write form when none.
template <class R>
constexpr Field<R, std::optional<std::string>> optional_text(std::string_view key,
                                                             std::optional<std::string> R::*m) {
  return {key, m, false, true, Omit::when_none};
}
/// A signed 64-bit integer, 0 when absent; null fails.
template <class R>
constexpr Field<R, std::int64_t> integer(std::string_view key, std::int64_t R::*m) {
  return {key, m, false, false, Omit::never};
}
/// A signed 64-bit integer or none (absent or null); written as null when none unless `omit`.
template <class R>
constexpr Field<R, std::optional<std::int64_t>> optional_int(std::string_view key,
                                                             std::optional<std::int64_t> R::*m,
                                                             Omit omit = Omit::never) {
  return {key, m, false, true, omit};
}
/// true or false, false when absent; null fails.
template <class R>
constexpr Field<R, bool> flag(std::string_view key, bool R::*m) {
  return {key, m, false, false, Omit::never};
}
/// true or false, false when absent or null.
template <class R>
constexpr Field<R, bool> flag_or_false(std::string_view key, bool R::*m) {
  return {key, m, false, true, Omit::never};
}
/// A JSON array of E, empty when absent; null fails.
template <class R, class E>
constexpr Field<R, std::vector<E>> list(std::string_view key, std::vector<E> R::*m,
                                        Omit omit = Omit::never) {
  return {key, m, false, false, omit};
}
/// A JSON array of E, empty when absent or null.
template <class R, class E>
constexpr Field<R, std::vector<E>> list_or_empty(std::string_view key, std::vector<E> R::*m) {
  return {key, m, false, true, Omit::never};
}
/// A nested record, all absent values when absent; null fails.
template <class R, Record N>
constexpr Field<R, N> record(std::string_view key, N R::*m) {
  return {key, m, false, false, Omit::never};
}
/// A nested record or none (absent or null); written as null when none.
template <class R, Record N>
constexpr Field<R, std::optional<N>> optional_record(std::string_view key, std::optional<N> R::*m) {
  return {key, m, false, true, Omit::never};
}
/// Any JSON value kept whole; null when absent.
template <class R>
constexpr Field<R, Value> any_value(std::string_view key, Value R::*m) {
  return {key, m, false, true, Omit::never};
}

/// Reads one whole JSON text (white space around it, nothing after it: "trailing characters")
/// into T: a record, `std::vector` of records, `Value`, `std::vector<Value>`, or a text, integer or
/// flag; failures carry their line and column.
template <class T>
[[nodiscard]] std::expected<T, ReadError> from_text(std::string_view body);

/// Reads T from an already parsed value, which it consumes, by the same rules; failures have no
/// position (line 0), and an array form with elements beyond the last member fails with
/// "invalid length {n}, expected fewer elements in array".
template <class T>
[[nodiscard]] std::expected<T, ReadError> from_value(Value&& v);

/// Reads record R from a parsed JSON object, which it consumes, as `from_value` does; any other
/// value, an array included, fails with "invalid type: {found}, expected struct {name}".
template <Record R>
[[nodiscard]] std::expected<R, ReadError> from_object(Value&& v);

/// Appends the write form of `v`: a record (members in table order, left out by their rule), a
/// vector (a JSON array), an optional (null when none), a variant (its alternative), a Value, a
/// flag, an integer, a text, or a type that writes itself (`json_write`, below).
template <class T>
void write(Writer& w, const T& v);

// A type of its own reads itself when `bool json_read(In& reader, T& out)` is declared for it,
// found by argument-dependent lookup: it takes the reader's current value through the reader's
// `peek`, `scalar`, `value` and `fail_at` (the same for JSON text and for a parsed value) and
// returns whether the value fits, the reader holding the failure when it does not. It writes
// itself when `void json_write(Writer&, const T&)` is declared the same way.

/// The pretty text of `v`'s write form.
template <class T>
[[nodiscard]] std::string to_pretty_text(const T& v);

/// The name that record R's table gives it.
template <Record R>
[[nodiscard]] constexpr std::string_view record_name() {
  return json_name(static_cast<const R*>(nullptr));
}

namespace detail {

template <class T>
struct is_vector : std::false_type {};
template <class E>
struct is_vector<std::vector<E>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class E>
struct is_optional<std::optional<E>> : std::true_type {};
template <class T>
struct is_variant : std::false_type {};
template <class... E>
struct is_variant<std::variant<E...>> : std::true_type {};

// Record R's table: one object for every walk over R.
template <class R>
inline constexpr auto fields_of = json_fields(static_cast<const R*>(nullptr));
template <class R>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_const_t<decltype(fields_of<R>)>>;

/// The pull reader's walk over an already parsed value, which it consumes: the operations of
/// `Reader` that reading a record uses, meeting the members and elements of the value in their
/// order. A scalar's text views the value's own string. Failures have no position, and no key
/// repeats, since a parsed object holds each key once.
class ValueReader {
 public:
  explicit ValueReader(Value& root) : current_(&root) {}

  /// The first byte of the current value's JSON text: '{', '[', 'n', 't', 'f', '"', or '0' for
  /// any number.
  [[nodiscard]] int peek() const;
  /// The current value as a scalar; an array or object sets the kind only.
  [[nodiscard]] bool scalar(Scalar& out) const;
  /// As `scalar`: the parser has made every integer beyond 64 bits a double already.
  [[nodiscard]] bool integer_scalar(Scalar& out) const { return scalar(out); }
  /// Moves the current value into `out`.
  [[nodiscard]] bool value(Value& out) {
    out = std::move(*current_);
    return true;
  }
  /// Leaves the current value as it is.
  [[nodiscard]] static bool skip() { return true; }
  /// Enters the current array or object.
  [[nodiscard]] bool open();
  /// In an entered array: makes the next element current and sets `more`, or leaves the array
  /// and clears it.
  [[nodiscard]] bool next_element(bool first, bool& more);
  /// In an entered object: makes the next member's value current with its key in `key` and sets
  /// `more`, or leaves the object and clears it.
  [[nodiscard]] bool next_key(bool first, bool& more, std::string_view& key);
  /// Nothing stands between a key and its value.
  [[nodiscard]] static bool colon() { return true; }
  /// After the element for an array form's last member: leaves the array, or fails with
  /// "invalid length {n}, expected fewer elements in array" when elements are left.
  [[nodiscard]] bool close_array_form();
  /// Records a failure without a position; returns false.
  bool fail_at(std::string_view message);
  /// The recorded failure, moved out.
  [[nodiscard]] ReadError take_error() { return std::move(error_); }
  /// Moves the current string into `out`.
  void take_text(std::string& out) { out = std::move(*current_->as_string()); }

 private:
  struct Frame {
    Value* container;
    std::size_t next;
  };
  Value* current_;
  std::vector<Frame> frames_;
  ReadError error_;
};

// The failure texts, kept out of the walk and defined for both readers in record.cpp: a scalar
// of the wrong kind where `expected` was wanted; one where the record called `name` was wanted;
// one where an integer of the type called `expected` was wanted (an integer outside its range is
// an invalid value, anything else an invalid type); "duplicate field `{key}`"; "missing field
// `{key}`"; and "invalid length {count}, expected struct {name} with {members} elements" for an
// array form too short for a required member.
template <class In>
bool fail_type(In& r, const Scalar& found, std::string_view expected);
template <class In>
bool fail_record(In& r, const Scalar& found, std::string_view name);
template <class In>
bool fail_integer(In& r, const Scalar& found, std::string_view expected);
template <class In>
bool fail_duplicate(In& r, std::string_view key);
template <class In>
bool fail_missing(In& r, std::string_view key);
template <class In>
bool fail_short_array(In& r, std::size_t count, std::string_view name, std::size_t members);
// A parsed value that is no object where the record called `name` was wanted.
bool fail_not_object(ValueReader& r, std::string_view name);

// A string scalar into a text member: copied out of the JSON text, moved out of a parsed value.
inline void take_text(Reader&, const Scalar& found, std::string& out) {
  assign(out, found.text);
}
inline void take_text(ValueReader& r, const Scalar&, std::string& out) {
  r.take_text(out);
}

// The integer types that members may have, and what a misfit expected.
template <class I>
constexpr bool is_integer_member =
    std::is_same_v<I, std::int64_t> || std::is_same_v<I, std::uint32_t>;
template <class I>
constexpr std::string_view integer_expectation = std::is_same_v<I, std::int64_t> ? "i64" : "u32";

// Whether an integer scalar fits I, storing it when it does.
template <class I>
bool integer_fits(const Scalar& s, I& out) {
  if constexpr (std::is_signed_v<I>) {
    if (s.kind == Value::Kind::i64) {
      out = s.i64;
      return true;
    }
  }
  if (s.kind == Value::Kind::u64 &&
      s.u64 <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
    out = static_cast<I>(s.u64);
    return true;
  }
  return false;
}

// The walk below is one for both readers: `Reader` over JSON text and `ValueReader` over a
// parsed value. Each step returns false on failure, which the reader keeps.

template <class In, class T>
bool read(In& r, T& out, bool null_as_absent);

template <class In, class R>
bool read_object_form(In& r, R& out) {
  [[maybe_unused]] constexpr const auto& fields = fields_of<R>;
  constexpr std::size_t n = field_count<R>;
  static_assert(n <= 64, "a record has at most 64 members");
  std::uint64_t seen = 0;
  bool more = false;
  std::string_view key;
  for (bool first = true;; first = false) {
    if (!r.next_key(first, more, key)) return false;
    if (!more) break;
    int result = -1;  // -1: no member has the key, 0: failed, 1: read
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((std::get<I>(fields).key == key &&
              (
                  result =
                      [&] {
                        if (seen & (std::uint64_t{1} << I))
                          return fail_duplicate(r, std::get<I>(fields).key) ? 1 : 0;
                        seen |= std::uint64_t{1} << I;
                        const auto& f = std::get<I>(fields);
                        return r.colon() && read(r, out.*(f.member), f.null_as_absent) ? 1 : 0;
                      }(),
                  true)) ||
             ...);
    }
    (std::make_index_sequence<n>{});
    if (result == 0) return false;
    if (result < 0 && !(r.colon() && r.skip())) return false;
  }
  bool ok = true;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((std::get<I>(fields).required && !(seen & (std::uint64_t{1} << I)) &&
            (ok = fail_missing(r, std::get<I>(fields).key), true)) ||
           ...);
  }
  (std::make_index_sequence<n>{});
  return ok;
}

template <class In, class R>
bool read_array_form(In& r, R& out) {
  [[maybe_unused]] constexpr const auto& fields = fields_of<R>;
  constexpr std::size_t n = field_count<R>;
  if (!r.open()) return false;
  std::size_t count = 0;
  bool ended = false;
  bool ok = true;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((... && [&] {
      const auto& f = std::get<I>(fields);
      if (!ended) {
        bool more = false;
        if (!r.next_element(count == 0, more)) return ok = false;
        if (more) {
          ++count;
          return ok = read(r, out.*(f.member), f.null_as_absent);
        }
        ended = true;
      }
      if (f.required) return ok = fail_short_array(r, count, record_name<R>(), n);
      return true;
    }()));
  }
  (std::make_index_sequence<n>{});
  if (!ok) return false;
  return ended || r.close_array_form();
}

template <class In, class R>
bool read_record(In& r, R& out) {
  const int c = r.peek();
  if (c == '{') return r.open() && read_object_form(r, out);
  if (c == '[') return read_array_form(r, out);
  Scalar s;
  if (!r.scalar(s)) return false;
  return fail_record(r, s, record_name<R>());
}

// Record R in its object form only: an array fails like any other value that is no object.
template <class R>
bool read_object(ValueReader& r, R& out) {
  if (r.peek() != '{') return fail_not_object(r, record_name<R>());
  return r.open() && read_object_form(r, out);
}

// The first elements of a list are gathered on a stack per element type and thread, shared by
// every list of that type being read, and moved into a vector of the exact size once the list
// ends: a short list costs one allocation. A list longer than `gathered` moves into a vector of
// its own and grows there. Each list takes its elements back off the stack on every way out.
template <class E>
class ListStack {
 public:
  static constexpr std::size_t gathered = 32;
  ListStack() : stack_(stack()), base_(stack_.size()) {}
  ListStack(const ListStack&) = delete;
  ListStack& operator=(const ListStack&) = delete;
  ~ListStack() { stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(base_), stack_.end()); }

  [[nodiscard]] bool full() const { return stack_.size() - base_ == gathered; }
  void push(E&& element) { stack_.push_back(std::move(element)); }
  // Moves the gathered elements to the end of `out`, leaving room for `extra` more.
  void move_to(std::vector<E>& out, std::size_t extra) {
    const auto from = stack_.begin() + static_cast<std::ptrdiff_t>(base_);
    out.reserve(out.size() + static_cast<std::size_t>(stack_.end() - from) + extra);
    out.insert(out.end(), std::make_move_iterator(from), std::make_move_iterator(stack_.end()));
    stack_.erase(from, stack_.end());
  }

 private:
  static std::vector<E>& stack() {
    thread_local std::vector<E> elements;
    return elements;
  }
  std::vector<E>& stack_;
  std::size_t base_;
};

template <class In, class E>
bool read_list(In& r, std::vector<E>& out) {
  if (!r.open()) return false;
  ListStack<E> stack;
  bool spilled = false;
  bool more = false;
  for (bool first = true;; first = false) {
    if (!r.next_element(first, more)) return false;
    if (!more) break;
    if (spilled) {
      if (!read(r, out.emplace_back(), false)) return false;
      continue;
    }
    // Read into a local: a nested list of the same type may grow the stack meanwhile.
    E element{};
    if (!read(r, element, false)) return false;
    stack.push(std::move(element));
    if (stack.full()) {
      stack.move_to(out, ListStack<E>::gathered);
      spilled = true;
    }
  }
  if (!spilled) stack.move_to(out, 0);
  return true;
}

template <class In, class T>
bool read_scalar(In& r, T& out, bool null_as_absent) {
  Scalar s;
  // An integer member tells an integer beyond every range by its digits.
  if (!(is_integer_member<T> ? r.integer_scalar(s) : r.scalar(s))) return false;
  if (s.kind == Value::Kind::null && null_as_absent) return true;
  if constexpr (std::is_same_v<T, std::string>) {
    if (s.kind == Value::Kind::string) {
      take_text(r, s, out);
      return true;
    }
    return fail_type(r, s, "a string");
  } else if constexpr (std::is_same_v<T, bool>) {
    if (s.kind == Value::Kind::boolean) {
      out = s.boolean;
      return true;
    }
    return fail_type(r, s, "a boolean");
  } else {
    static_assert(is_integer_member<T>, "no JSON mapping for this member type");
    if (integer_fits(s, out)) return true;
    return fail_integer(r, s, integer_expectation<T>);
  }
}

// Reading a parsed value is not the hot path: its scalar members go through one out-of-line copy
// of `read_scalar` per type, which keeps the many small records read that way small.
bool read_scalar_member(ValueReader& r, std::string& out, bool null_as_absent);
bool read_scalar_member(ValueReader& r, bool& out, bool null_as_absent);
bool read_scalar_member(ValueReader& r, std::int64_t& out, bool null_as_absent);
bool read_scalar_member(ValueReader& r, std::uint32_t& out, bool null_as_absent);

template <class In, class T>
bool read(In& r, T& out, bool null_as_absent) {
  if constexpr (std::is_same_v<T, Value>) {
    return r.value(out);
  } else if constexpr (requires { json_read(r, out); }) {
    return json_read(r, out);
  } else if constexpr (is_optional<T>::value) {
    if (r.peek() == 'n') {
      Scalar s;
      out.reset();
      return r.scalar(s);  // only null starts with "n"
    }
    return read(r, out.emplace(), false);
  } else if constexpr (Record<T>) {
    return read_record(r, out);
  } else if constexpr (is_vector<T>::value) {
    const int c = r.peek();
    if (c == '[') return read_list(r, out);
    Scalar s;
    if (!r.scalar(s)) return false;
    if (s.kind == Value::Kind::null && null_as_absent) return true;
    return fail_type(r, s, "a sequence");
  } else if constexpr (std::is_same_v<In, ValueReader>) {
    return read_scalar_member(r, out, null_as_absent);
  } else {
    return read_scalar(r, out, null_as_absent);
  }
}

template <class M>
bool omitted(const M& m, Omit omit) {
  if constexpr (is_optional<M>::value) {
    if (omit == Omit::when_none) return !m.has_value();
  }
  if constexpr (requires { m.empty(); }) {
    if (omit == Omit::when_empty) return m.empty();
  }
  return false;
}

}  // namespace detail

template <class T>
std::expected<T, ReadError> from_text(std::string_view body) {
  Reader r(body);
  T out{};
  if (!detail::read(r, out, false) || !r.finish()) return std::unexpected(r.take_error());
  return out;
}

template <class T>
std::expected<T, ReadError> from_value(Value&& v) {
  detail::ValueReader r(v);
  T out{};
  if (!detail::read(r, out, false)) return std::unexpected(r.take_error());
  return out;
}

template <Record R>
std::expected<R, ReadError> from_object(Value&& v) {
  detail::ValueReader r(v);
  R out{};
  if (!detail::read_object(r, out)) return std::unexpected(r.take_error());
  return out;
}

template <class T>
void write(Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, Value>) {
    w.value(v);
  } else if constexpr (requires { json_write(w, v); }) {
    json_write(w, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.integer(v);
  } else if constexpr (std::is_integral_v<T>) {
    w.unsigned_integer(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    w.number(v);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    w.string(v);
  } else if constexpr (detail::is_optional<T>::value) {
    if (v.has_value()) {
      write(w, *v);
    } else {
      w.null();
    }
  } else if constexpr (detail::is_variant<T>::value) {
    std::visit([&](const auto& alternative) { write(w, alternative); }, v);
  } else if constexpr (detail::is_vector<T>::value) {
    w.begin_array();
    for (const auto& element : v)
      write(w, element);
    w.end_array();
  } else {
    static_assert(Record<T>, "no JSON write form for this type");
    constexpr const auto& fields = detail::fields_of<T>;
    static_assert(
        std::apply([](const auto&... f) { return (true && ... && needs_no_escape(f.key)); },
                   fields),
        "field names are written without escaping");
    w.begin_object();
    std::apply(
        [&](const auto&... f) {
          (..., [&] {
            const auto& member = v.*(f.member);
            if (detail::omitted(member, f.omit)) return;
            w.plain_key(f.key);
            write(w, member);
          }());
        },
        fields);
    w.end_object();
  }
}

template <class T>
std::string to_pretty_text(const T& v) {
  std::string out;
  out.reserve(128);
  Writer w(out, Writer::Style::pretty);
  write(w, v);
  return out;
}

}  // namespace platform::json
