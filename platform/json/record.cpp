#include "platform/json/record.hpp"

namespace platform::json::detail {

std::string array_form_text(std::string_view name, std::size_t members) {
  std::string out(name);
  out += " with ";
  out += std::to_string(members);
  out += members == 1 ? " element" : " elements";
  return out;
}

bool fail_type(Reader& r, const Scalar& found, std::string_view expected) {
  return r.fail_at(invalid_type_message(describe_found(found), expected));
}

// A non-negative integer beyond the i64 range is a value out of range; any other misfit (a
// double, a string ...) is a wrong type.
bool fail_integer(Reader& r, const Scalar& found) {
  if (found.kind == Value::Kind::u64 || found.big_integer)
    return r.fail_at(invalid_value_message(describe_found(found), "i64"));
  return fail_type(r, found, "i64");
}

bool fail(ReadError& e, std::string message) {
  e = ReadError{std::move(message), 0, 0};
  return false;
}

bool fail_type(ReadError& e, const Value& found, std::string_view expected) {
  return fail(e, invalid_type_message(describe_found(found), expected));
}

bool fail_integer(ReadError& e, const Value& found) {
  if (found.kind() == Value::Kind::u64)
    return fail(e, invalid_value_message(describe_found(found), "i64"));
  return fail_type(e, found, "i64");
}

}  // namespace platform::json::detail
