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
/// failing, and the write rule. The member's type decides what JSON it takes.
template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  bool required = false;
  bool null_as_absent = false;
  Omit omit = Omit::never;
};

/// A type with a table: `json_fields(const R*)` returning a tuple of `Field`s in declaration order
/// and `json_name(const R*)` ("struct Issue"), both found by argument-dependent lookup.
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

/// Appends the write form of `v`: a record (members in table order, left out by their rule), a
/// vector (a JSON array), an optional (null when none), a Value, a flag, an integer or a text.
template <class T>
void write(Writer& w, const T& v);

/// The pretty text of `v`'s write form.
template <class T>
[[nodiscard]] std::string to_pretty_text(const T& v);

namespace detail {

template <class T>
struct is_vector : std::false_type {};
template <class E>
struct is_vector<std::vector<E>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class E>
struct is_optional<std::optional<E>> : std::true_type {};

template <class R>
constexpr auto fields_of() {
  return json_fields(static_cast<const R*>(nullptr));
}
template <class R>
constexpr std::string_view name_of() {
  return json_name(static_cast<const R*>(nullptr));
}
template <class R>
constexpr std::size_t field_count = std::tuple_size_v<decltype(fields_of<R>())>;

// "{name} with {n} elements": the expectation of an array form too short for a required member.
std::string array_form_text(std::string_view name, std::size_t members);

// Failure texts for a scalar or value of the wrong kind, kept out of the templates.
bool fail_type(Reader& r, const Scalar& found, std::string_view expected);
bool fail_integer(Reader& r, const Scalar& found);
bool fail_type(ReadError& e, const Value& found, std::string_view expected);
bool fail_integer(ReadError& e, const Value& found);
bool fail(ReadError& e, std::string message);

template <class T>
bool read(Reader& r, T& out, bool null_as_absent);

template <class R>
bool read_object_form(Reader& r, R& out) {
  static constexpr auto fields = fields_of<R>();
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
                          return r.fail_at(duplicate_field_message(std::get<I>(fields).key)) ? 1
                                                                                             : 0;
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
            (ok = r.fail_at(missing_field_message(std::get<I>(fields).key)), true)) ||
           ...);
  }
  (std::make_index_sequence<n>{});
  return ok;
}

template <class R>
bool read_array_form(Reader& r, R& out) {
  static constexpr auto fields = fields_of<R>();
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
      if (f.required)
        return ok = r.fail_at(invalid_length_message(count, array_form_text(name_of<R>(), n)));
      return true;
    }()));
  }
  (std::make_index_sequence<n>{});
  if (!ok) return false;
  return ended || r.close_array_form();
}

template <class R>
bool read_record(Reader& r, R& out) {
  const int c = r.peek();
  if (c == '{') return r.open() && read_object_form(r, out);
  if (c == '[') return read_array_form(r, out);
  Scalar s;
  if (!r.scalar(s)) return false;
  return fail_type(r, s, name_of<R>());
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

template <class E>
bool read_list(Reader& r, std::vector<E>& out) {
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

template <class T>
bool read(Reader& r, T& out, bool null_as_absent) {
  if constexpr (std::is_same_v<T, Value>) {
    return r.value(out);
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
  } else {
    Scalar s;
    // An integer member tells an integer beyond every range by its digits.
    if (!(std::is_same_v<T, std::int64_t> ? r.integer_scalar(s) : r.scalar(s))) return false;
    if (s.kind == Value::Kind::null && null_as_absent) return true;
    if constexpr (std::is_same_v<T, std::string>) {
      if (s.kind == Value::Kind::string) {
        assign(out, s.text);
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
      static_assert(std::is_same_v<T, std::int64_t>, "no JSON mapping for this member type");
      if (s.kind == Value::Kind::i64) {
        out = s.i64;
        return true;
      }
      if (s.kind == Value::Kind::u64 &&
          s.u64 <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        out = static_cast<std::int64_t>(s.u64);
        return true;
      }
      return fail_integer(r, s);
    }
  }
}

template <class T>
bool take(ReadError& e, Value&& v, T& out, bool null_as_absent);

template <class R>
bool take_record(ReadError& e, Value&& v, R& out) {
  static constexpr auto fields = fields_of<R>();
  constexpr std::size_t n = field_count<R>;
  if (Object* object = v.as_object()) {
    std::uint64_t seen = 0;
    for (Member& m : *object) {
      bool ok = true;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)((std::get<I>(fields).key == m.key &&
                (seen |= std::uint64_t{1} << I,
                 ok = take(e, std::move(m.value), out.*(std::get<I>(fields).member),
                           std::get<I>(fields).null_as_absent),
                 true)) ||
               ...);
      }
      (std::make_index_sequence<n>{});
      if (!ok) return false;
    }
    bool ok = true;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((std::get<I>(fields).required && !(seen & (std::uint64_t{1} << I)) &&
              (ok = fail(e, missing_field_message(std::get<I>(fields).key)), true)) ||
             ...);
    }
    (std::make_index_sequence<n>{});
    return ok;
  }
  if (Array* array = v.as_array()) {
    std::size_t index = 0;
    bool ok = true;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((... && [&] {
        const auto& f = std::get<I>(fields);
        if (index < array->size()) {
          return ok = take(e, std::move((*array)[index++]), out.*(f.member), f.null_as_absent);
        }
        if (f.required) {
          return ok = fail(e,
                           invalid_length_message(array->size(), array_form_text(name_of<R>(), n)));
        }
        return true;
      }()));
    }
    (std::make_index_sequence<n>{});
    if (!ok) return false;
    if (array->size() > n)
      return fail(e, invalid_length_message(array->size(), "fewer elements in array"));
    return true;
  }
  return fail_type(e, v, name_of<R>());
}

template <class T>
bool take(ReadError& e, Value&& v, T& out, bool null_as_absent) {
  if constexpr (std::is_same_v<T, Value>) {
    out = std::move(v);
    return true;
  } else if constexpr (is_optional<T>::value) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    return take(e, std::move(v), out.emplace(), false);
  } else if constexpr (Record<T>) {
    return take_record(e, std::move(v), out);
  } else {
    if (v.is_null() && null_as_absent) return true;
    if constexpr (is_vector<T>::value) {
      Array* array = v.as_array();
      if (array == nullptr) return fail_type(e, v, "a sequence");
      out.reserve(array->size());
      for (Value& element : *array) {
        if (!take(e, std::move(element), out.emplace_back(), false)) return false;
      }
      return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
      std::string* s = v.as_string();
      if (s == nullptr) return fail_type(e, v, "a string");
      out = std::move(*s);
      return true;
    } else if constexpr (std::is_same_v<T, bool>) {
      const bool* b = v.as_bool();
      if (b == nullptr) return fail_type(e, v, "a boolean");
      out = *b;
      return true;
    } else {
      static_assert(std::is_same_v<T, std::int64_t>, "no JSON mapping for this member type");
      if (const std::int64_t* i = v.as_i64()) {
        out = *i;
        return true;
      }
      const std::uint64_t* u = v.as_u64();
      if (u != nullptr &&
          *u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        out = static_cast<std::int64_t>(*u);
        return true;
      }
      return fail_integer(e, v);
    }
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
  ReadError e;
  T out{};
  if (!detail::take(e, std::move(v), out, false)) return std::unexpected(std::move(e));
  return out;
}

template <class T>
void write(Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, Value>) {
    w.value(v);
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
  } else if constexpr (detail::is_vector<T>::value) {
    w.begin_array();
    for (const auto& element : v)
      write(w, element);
    w.end_array();
  } else {
    static_assert(Record<T>, "no JSON write form for this type");
    static constexpr auto fields = detail::fields_of<T>();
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
