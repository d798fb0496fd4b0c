#include "platform/json/record.hpp"

namespace platform::json::detail {

namespace {

// How failure texts name a record.
std::string record_expectation(std::string_view name) {
  std::string out = "struct ";
  out += name;
  return out;
}

// "struct {name} with {n} elements": the expectation of an array form too short for a required
// member.
std::string array_form_text(std::string_view name, std::size_t members) {
  std::string out = record_expectation(name);
  out += " with ";
  out += std::to_string(members);
  out += members == 1 ? " element" : " elements";
  return out;
}

}  // namespace

template <class In>
bool fail_type(In& r, const Scalar& found, std::string_view expected) {
  return r.fail_at(invalid_type_message(describe_found(found), expected));
}

template <class In>
bool fail_record(In& r, const Scalar& found, std::string_view name) {
  return fail_type(r, found, record_expectation(name));
}

// An integer that does not fit the member is out of its range; a number with a fraction or an
// exponent, and any other value, is of the wrong type. A positive integer beyond every range
// (told by its digits) is out of range too.
template <class In>
bool fail_integer(In& r, const Scalar& found, std::string_view expected) {
  if (found.kind == Value::Kind::u64 || found.kind == Value::Kind::i64 || found.big_integer)
    return r.fail_at(invalid_value_message(describe_found(found), expected));
  return fail_type(r, found, expected);
}

template <class In>
bool fail_duplicate(In& r, std::string_view key) {
  return r.fail_at(duplicate_field_message(key));
}

template <class In>
bool fail_missing(In& r, std::string_view key) {
  return r.fail_at(missing_field_message(key));
}

template <class In>
bool fail_short_array(In& r, std::size_t count, std::string_view name, std::size_t members) {
  return r.fail_at(invalid_length_message(count, array_form_text(name, members)));
}

bool fail_not_object(ValueReader& r, std::string_view name) {
  Scalar s;
  (void)r.scalar(s);
  return fail_record(r, s, name);
}

// The walk reads with these two readers only.
template bool fail_type(Reader&, const Scalar&, std::string_view);
template bool fail_record(Reader&, const Scalar&, std::string_view);
template bool fail_integer(Reader&, const Scalar&, std::string_view);
template bool fail_duplicate(Reader&, std::string_view);
template bool fail_missing(Reader&, std::string_view);
template bool fail_short_array(Reader&, std::size_t, std::string_view, std::size_t);
template bool fail_type(ValueReader&, const Scalar&, std::string_view);
template bool fail_record(ValueReader&, const Scalar&, std::string_view);
template bool fail_integer(ValueReader&, const Scalar&, std::string_view);
template bool fail_duplicate(ValueReader&, std::string_view);
template bool fail_missing(ValueReader&, std::string_view);
template bool fail_short_array(ValueReader&, std::size_t, std::string_view, std::size_t);

bool read_scalar_member(ValueReader& r, std::string& out, bool null_as_absent) {
  return read_scalar(r, out, null_as_absent);
}
bool read_scalar_member(ValueReader& r, bool& out, bool null_as_absent) {
  return read_scalar(r, out, null_as_absent);
}
bool read_scalar_member(ValueReader& r, std::int64_t& out, bool null_as_absent) {
  return read_scalar(r, out, null_as_absent);
}
bool read_scalar_member(ValueReader& r, std::uint32_t& out, bool null_as_absent) {
  return read_scalar(r, out, null_as_absent);
}

int ValueReader::peek() const {
  switch (current_->kind()) {
    case Value::Kind::null:
      return 'n';
    case Value::Kind::boolean:
      return *current_->as_bool() ? 't' : 'f';
    case Value::Kind::u64:
    case Value::Kind::i64:
    case Value::Kind::f64:
      return '0';
    case Value::Kind::string:
      return '"';
    case Value::Kind::array:
      return '[';
    case Value::Kind::object:
      return '{';
  }
  return 'n';
}

bool ValueReader::scalar(Scalar& out) const {
  const Value& v = *current_;
  out.kind = v.kind();
  switch (out.kind) {
    case Value::Kind::boolean:
      out.boolean = *v.as_bool();
      break;
    case Value::Kind::u64:
      out.u64 = *v.as_u64();
      break;
    case Value::Kind::i64:
      out.i64 = *v.as_i64();
      break;
    case Value::Kind::f64:
      out.f64 = *v.as_f64();
      break;
    case Value::Kind::string:
      out.text = *v.as_string();
      break;
    default:
      break;
  }
  return true;
}

bool ValueReader::open() {
  frames_.push_back(Frame{current_, 0});
  return true;
}

bool ValueReader::next_element(bool, bool& more) {
  Frame& frame = frames_.back();
  Array& array = *frame.container->as_array();
  more = frame.next < array.size();
  if (more) {
    current_ = &array[frame.next++];
  } else {
    frames_.pop_back();
  }
  return true;
}

bool ValueReader::next_key(bool, bool& more, std::string_view& key) {
  Frame& frame = frames_.back();
  Object& object = *frame.container->as_object();
  more = frame.next < object.size();
  if (more) {
    Member& member = object[frame.next++];
    key = member.key;
    current_ = &member.value;
  } else {
    frames_.pop_back();
  }
  return true;
}

bool ValueReader::close_array_form() {
  const std::size_t size = frames_.back().container->as_array()->size();
  if (frames_.back().next < size)
    return fail_at(invalid_length_message(size, "fewer elements in array"));
  frames_.pop_back();
  return true;
}

bool ValueReader::fail_at(std::string_view message) {
  error_ = ReadError{std::string(message), 0, 0};
  return false;
}

}  // namespace platform::json::detail
