/*
 * Checks the mapping of JSON into plain structs and back. Each struct names itself through
 * json_name and lists its members through json_fields, a tuple of field descriptors. The helper
 * that builds each descriptor decides whether a key is required, whether null stands for the
 * default, and whether the member is left out when written. expect_outcomes reads each case into
 * the struct and compares either its compact rewrite or the error text; cases run with the second
 * template argument set expect errors with no position. Reads from text report the failing line
 * and column, and reads from a parsed Value apply the same rules without positions.
 */
#include "platform/json/record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "tests/support/record_outcomes.hpp"

namespace mapping_test {

using namespace platform::json;

// Covers the four text field kinds. req must be present and not null, and txt defaults to empty
// when absent but rejects null. txtNull also reads null as empty. opt is none when absent or null
// and is left out of the output when none.
struct Texts {
  std::string req;
  std::string txt;
  std::string txt_null;
  std::optional<std::string> opt;
};
constexpr std::string_view json_name(const Texts*) {
  return "Texts";
}
constexpr auto json_fields(const Texts*) {
  return std::tuple{required_text("req", &Texts::req), text("txt", &Texts::txt),
                    text_or_empty("txtNull", &Texts::txt_null), optional_text("opt", &Texts::opt)};
}

// num defaults to 0 and rejects null. opt is written as null when none, while gone, marked
// Omit::when_none, is left out instead.
struct Numbers {
  std::int64_t num = 0;
  std::optional<std::int64_t> opt;
  std::optional<std::int64_t> gone;
};
constexpr std::string_view json_name(const Numbers*) {
  return "Numbers";
}
constexpr auto json_fields(const Numbers*) {
  return std::tuple{integer("num", &Numbers::num), optional_int("opt", &Numbers::opt),
                    optional_int("gone", &Numbers::gone, Omit::when_none)};
}

// Both default to false when absent; on rejects null, while onNull reads null as false.
struct Flags {
  bool on = false;
  bool on_null = false;
};
constexpr std::string_view json_name(const Flags*) {
  return "Flags";
}
constexpr auto json_fields(const Flags*) {
  return std::tuple{flag("on", &Flags::on), flag_or_false("onNull", &Flags::on_null)};
}

// A one-field record, so its array form holds one element and a second element is trailing
// characters.
struct Inner {
  std::string a;
};
constexpr std::string_view json_name(const Inner*) {
  return "Inner";
}
constexpr auto json_fields(const Inner*) {
  return std::tuple{text_or_empty("a", &Inner::a)};
}

// items rejects null while itemsNull reads it as empty. inner falls back to a default Inner when
// absent, and optInner writes null when none. any keeps the parsed Value, and names is left out
// when empty.
struct Nested {
  std::vector<Inner> items;
  std::vector<Inner> items_null;
  Inner inner;
  std::optional<Inner> opt_inner;
  Value any;
  std::vector<std::string> names;
};
constexpr std::string_view json_name(const Nested*) {
  return "Nested";
}
constexpr auto json_fields(const Nested*) {
  return std::tuple{
      list("items", &Nested::items),   list_or_empty("itemsNull", &Nested::items_null),
      record("inner", &Nested::inner), optional_record("optInner", &Nested::opt_inner),
      any_value("any", &Nested::any),  list("names", &Nested::names, Omit::when_empty)};
}

// Unsigned 32-bit members, as the tool argument records have them.
struct Counts {
  std::uint32_t n = 0;
  std::optional<std::uint32_t> opt;
};
constexpr std::string_view json_name(const Counts*) {
  return "Counts";
}
constexpr auto json_fields(const Counts*) {
  // The third argument makes n required, as the missing-field case shows. opt, given no further
  // arguments, defaults to none and is written as null.
  return std::tuple{Field<Counts, std::uint32_t>{"n", &Counts::n, true},
                    Field<Counts, std::optional<std::uint32_t>>{"opt", &Counts::opt}};
}

// A member type of its own: an even number, which reads and writes itself.
struct Even {
  std::int64_t n = 0;
};
// Reads one scalar through the reader and accepts only an even non-negative integer. A negative
// number arrives as kind i64 and a string as kind string, so both fail. fail_at records the
// message at the reader's position, and its result becomes the read's result.
template <class In>
bool json_read(In& r, Even& out) {
  Scalar s;
  if (!r.scalar(s)) return false;
  if (s.kind != Value::Kind::u64 || s.u64 % 2 != 0) return r.fail_at("not an even number");
  out.n = static_cast<std::int64_t>(s.u64);
  return true;
}
// Writes a string, not a number, so the expected outputs show "even 2" where the input held 2.
void json_write(Writer& w, const Even& even) {
  w.string("even " + std::to_string(even.n));
}

struct Own {
  Even even;
  std::optional<Even> maybe;
};
constexpr std::string_view json_name(const Own*) {
  return "Own";
}
constexpr auto json_fields(const Own*) {
  // With these arguments a null maybe reads as none and a none maybe is left out when written, as
  // the first two cases show. even is not required and defaults to zero.
  return std::tuple{
      Field<Own, Even>{"even", &Own::even},
      Field<Own, std::optional<Even>>{"maybe", &Own::maybe, false, true, Omit::when_none}};
}

using test_support::expect_outcomes;
using test_support::from_text_outcome;
using test_support::from_value_outcome;
using Case = test_support::OutcomeCase;

// A wrong scalar is reported at its last byte, as column 11 for null shows. A missing field is
// reported at the closing brace, and a duplicate at the closing quote of the repeated key. The
// first failure ends the read, so the null txt is reported before its duplicate. Keys match after
// unescaping and are case-sensitive, so REQ is an unknown key.
TEST(RecordFromText, TextKinds) {
  const Case cases[] = {
      {R"({"req":"r"})", R"({"req":"r","txt":"","txtNull":""})"},
      {R"({"req":"r","txt":"t","txtNull":"n","opt":"o"})",
       R"({"req":"r","txt":"t","txtNull":"n","opt":"o"})"},
      {R"({"req":"r","txtNull":null,"opt":null})", R"({"req":"r","txt":"","txtNull":""})"},
      {R"({"req":"r","opt":""})", R"({"req":"r","txt":"","txtNull":"","opt":""})"},
      {R"({"req":"a\u00e9\n"})", R"({"req":"aé\n","txt":"","txtNull":""})"},
      {R"({"r\u0065q":"x"})", R"({"req":"x","txt":"","txtNull":""})"},
      {R"({"req":null})", "invalid type: null, expected a string at line 1 column 11"},
      {R"({"req":"r","txt":null})", "invalid type: null, expected a string at line 1 column 21"},
      {R"({"req":"r","txt":5})",
       "invalid type: integer `5`, expected a string at line 1 column 18"},
      {R"({"req":"r","txt":[1]})", "invalid type: sequence, expected a string at line 1 column 17"},
      {R"({"req":"r","txt":{}})", "invalid type: map, expected a string at line 1 column 17"},
      {R"({"req":"r","txt":tru})", "expected ident at line 1 column 21"},
      {R"({"txt":"t"})", "missing field `req` at line 1 column 11"},
      {R"({"REQ":"x"})", "missing field `req` at line 1 column 11"},
      {"{\n\"txt\":\"t\"\n}", "missing field `req` at line 3 column 1"},
      {R"({"req":"a","req":"b"})", "duplicate field `req` at line 1 column 16"},
      {R"({"req":"r","txt":null,"txt":"t"})",
       "invalid type: null, expected a string at line 1 column 21"},
      {R"({"req":"r"} x)", "trailing characters at line 1 column 13"},
      {R"({"req":"r",})", "trailing comma at line 1 column 12"},
      {R"({"req" "r"})", "expected `:` at line 1 column 8"},
      {R"({"req":"r")", "EOF while parsing an object at line 1 column 10"},
  };
  expect_outcomes<Texts>(cases);
}

TEST(RecordFromText, UnknownKeysAreSkippedButChecked) {
  // The record's own brace counts as one level, so 126 brackets inside it fit. With 127 the limit
  // is exceeded at 15 + 127 = 142, the column of the last opening bracket.
  const std::string nest_ok =
      R"({"req":"r","x":)" + std::string(126, '[') + std::string(126, ']') + "}";
  const std::string nest_deep =
      R"({"req":"r","x":)" + std::string(127, '[') + std::string(127, ']') + "}";
  // A skipped value is still checked for syntax and fails with the parser's messages. $type is an
  // ordinary unknown key, and repeating it is no duplicate-field error.
  const Case cases[] = {
      {R"({"$type":"T","req":"r","$type":[{"a":[null,true,-1.5e3,"\ud83d\ude00"]}],"x":{}})",
       R"({"req":"r","txt":"","txtNull":""})"},
      {nest_ok, R"({"req":"r","txt":"","txtNull":""})"},
      {nest_deep, "recursion limit exceeded at line 1 column 142"},
      {R"({"x":[1,],"req":"r"})", "trailing comma at line 1 column 9"},
      {R"({"x":"\q","req":"r"})", "invalid escape at line 1 column 8"},
      {R"({"x":"\uDC00","req":"r"})", "lone leading surrogate in hex escape at line 1 column 12"},
      {"{\"x\":\"\xFF\",\"req\":\"r\"}", "invalid unicode code point at line 1 column 8"},
      {R"({"x":nul})", "expected ident at line 1 column 9"},
      {R"({"x":{"a" 1}})", "expected `:` at line 1 column 11"},
      {R"({"x":01})", "invalid number at line 1 column 7"},
      // Only the syntax of a dropped value counts: a number beyond a double is well formed.
      {R"({"x":1e400,"req":"r","y":[-1.5e999,{"z":1e400}],"x":18446744073709551616})",
       R"({"req":"r","txt":"","txtNull":""})"},
      {R"({"x":1.5e+,"req":"r"})", "invalid number at line 1 column 11"},
      {R"({"x":"\u12G4","req":"r"})", "invalid escape at line 1 column 11"},
      {R"({"x":"\uD800\u12G4","req":"r"})", "invalid escape at line 1 column 17"},
      {R"({"x":"\uD800\x","req":"r"})", "unexpected end of hex escape at line 1 column 14"},
      {"{\"x\":\"a\x01\",\"req\":\"r\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
      {R"({"x":"\u00)", "EOF while parsing a string at line 1 column 10"},
      // Values that are kept or read still fail beyond a double.
      {R"({"req":1e400})", "number out of range at line 1 column 12"},
  };
  expect_outcomes<Texts>(cases);
}

TEST(RecordFromText, ArrayFormAndOtherValues) {
  // Array form fills fields in declared order and may end early, leaving later fields at their
  // defaults. An empty array fails for Texts, whose first field is required, and the message names
  // the field count, 4. After the fourth element the rest is refused at column 18. A string, null
  // or number where the struct belongs is named by kind and value at its last byte.
  const Case cases[] = {
      {R"(["r"])", R"({"req":"r","txt":"","txtNull":""})"},
      {R"( [ "r" , "t" , null , "o" ] )", R"({"req":"r","txt":"t","txtNull":"","opt":"o"})"},
      {"[]", "invalid length 0, expected struct Texts with 4 elements at line 1 column 2"},
      {"[\n]", "invalid length 0, expected struct Texts with 4 elements at line 2 column 1"},
      {R"(["r","t","n","o",5])", "trailing characters at line 1 column 18"},
      {R"(["r","t","n","o",])", "trailing comma at line 1 column 18"},
      {R"(["r","t","n","o" 5])", "trailing characters at line 1 column 18"},
      {R"(["r","t","n","o")", "EOF while parsing a list at line 1 column 16"},
      {R"(["r" "t"])", "expected `,` or `]` at line 1 column 6"},
      {R"(["r",])", "trailing comma at line 1 column 6"},
      {R"([null])", "invalid type: null, expected a string at line 1 column 5"},
      {R"("r")", "invalid type: string \"r\", expected struct Texts at line 1 column 3"},
      {"null", "invalid type: null, expected struct Texts at line 1 column 4"},
      {" 5.0 ", "invalid type: floating point `5.0`, expected struct Texts at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"<html>", "expected value at line 1 column 1"},
  };
  expect_outcomes<Texts>(cases);
}

TEST(RecordFromText, IntegerKinds) {
  // A 1 followed by 400 zeros. The positive form is still named as an integer by its digits at
  // column 7 + 401 = 408. The negative form becomes a double, which overflows and is out of range
  // at column 409.
  const std::string huge_digits = "1" + std::string(400, '0');
  const std::string huge_positive = R"({"num":)" + huge_digits + "}";
  const std::string huge_negative = R"({"num":-)" + huge_digits + "}";
  const std::string huge_message =
      "invalid value: integer `" + huge_digits + "`, expected i64 at line 1 column 408";
  // Values past i64, whether they fit u64 or are longer, are invalid values named as integers. A
  // negative past i64 is parsed as a double, so it is an invalid type shown in exponent form. A
  // fraction, an exponent or -0 makes a float even when whole. An empty array is accepted because
  // no field here is required.
  const Case cases[] = {
      {"{}", R"({"num":0,"opt":null})"},
      {R"({"num":-9223372036854775808,"opt":9223372036854775807,"gone":0})",
       R"({"num":-9223372036854775808,"opt":9223372036854775807,"gone":0})"},
      {R"({"opt":null,"gone":null})", R"({"num":0,"opt":null})"},
      {"[5]", R"({"num":5,"opt":null})"},
      {"[]", R"({"num":0,"opt":null})"},
      {R"({"num":null})", "invalid type: null, expected i64 at line 1 column 11"},
      {R"({"num":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 26"},
      {R"({"num":-9223372036854775809})",
       "invalid type: floating point `-9.223372036854776e+18`, expected i64 at line 1 column 27"},
      // Beyond the unsigned 64-bit range a positive integer is still told by its digits.
      {R"({"num":18446744073709551615})",
       "invalid value: integer `18446744073709551615`, expected i64 at line 1 column 27"},
      {R"({"num":18446744073709551616})",
       "invalid value: integer `18446744073709551616`, expected i64 at line 1 column 27"},
      {R"({"opt":123456789012345678901234567890})",
       "invalid value: integer `123456789012345678901234567890`, expected i64 at line 1 column 37"},
      {huge_positive, huge_message},
      {R"({"num":-18446744073709551616})",
       "invalid type: floating point `-1.8446744073709552e+19`, expected i64 at line 1 column 28"},
      {huge_negative, "number out of range at line 1 column 409"},
      {R"({"num":1e400})", "number out of range at line 1 column 12"},
      {R"({"num":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 10"},
      {R"({"num":1e2})", "invalid type: floating point `100.0`, expected i64 at line 1 column 10"},
      {R"({"num":-0})", "invalid type: floating point `-0.0`, expected i64 at line 1 column 9"},
      {R"({"num":"5"})", "invalid type: string \"5\", expected i64 at line 1 column 10"},
      {R"({"num":true})", "invalid type: boolean `true`, expected i64 at line 1 column 11"},
      {R"({"opt":[]})", "invalid type: sequence, expected i64 at line 1 column 7"},
      {R"({"num":01})", "invalid number at line 1 column 9"},
  };
  expect_outcomes<Numbers>(cases);
}

TEST(RecordFromText, FlagKinds) {
  const Case cases[] = {
      {"{}", R"({"on":false,"onNull":false})"},
      {R"({"on":true,"onNull":true})", R"({"on":true,"onNull":true})"},
      {R"({"onNull":null})", R"({"on":false,"onNull":false})"},
      {R"({"on":null})", "invalid type: null, expected a boolean at line 1 column 10"},
      {R"({"on":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 12"},
      {R"({"on":1})", "invalid type: integer `1`, expected a boolean at line 1 column 7"},
  };
  expect_outcomes<Flags>(cases);
}

TEST(RecordFromText, ListRecordAndValueKinds) {
  // Elements of items may be records in object or array form. any keeps the parsed Value, so its
  // repeated b keeps first place and last value, and 1.50 and -0 come back as 1.5 and -0.0. A
  // container where a scalar or record was wanted is reported at the byte before its opening
  // bracket (column 9 for items:{}). Out-of-range numbers under unknown keys in nested records are
  // skipped, but one inside any fails because it is kept.
  const Case cases[] = {
      {"{}", R"({"items":[],"itemsNull":[],"inner":{"a":""},"optInner":null,"any":null})"},
      {R"({"items":[{"a":"x"},["y"],[]],"itemsNull":null,"inner":[],"optInner":{},)"
       R"("any":{"b":1,"a":[1.50,-0,"s",12],"b":2},"names":["n"]})",
       R"({"items":[{"a":"x"},{"a":"y"},{"a":""}],"itemsNull":[],"inner":{"a":""},)"
       R"("optInner":{"a":""},"any":{"b":2,"a":[1.5,-0.0,"s",12]},"names":["n"]})"},
      {R"({"items":null})", "invalid type: null, expected a sequence at line 1 column 13"},
      {R"({"items":{}})", "invalid type: map, expected a sequence at line 1 column 9"},
      {R"({"items":[null]})", "invalid type: null, expected struct Inner at line 1 column 14"},
      {R"({"itemsNull":[null]})", "invalid type: null, expected struct Inner at line 1 column 18"},
      {R"({"items":[{"a":"x"},7]})",
       "invalid type: integer `7`, expected struct Inner at line 1 column 21"},
      {R"({"inner":null})", "invalid type: null, expected struct Inner at line 1 column 13"},
      {R"({"inner":"x"})", "invalid type: string \"x\", expected struct Inner at line 1 column 12"},
      {R"({"optInner":null})",
       R"({"items":[],"itemsNull":[],"inner":{"a":""},"optInner":null,"any":null})"},
      {R"({"optInner":5})", "invalid type: integer `5`, expected struct Inner at line 1 column 13"},
      {R"({"optInner":{"a":1}})",
       "invalid type: integer `1`, expected a string at line 1 column 18"},
      {"{\n  \"inner\": {\n    \"a\": 7\n  }\n}",
       "invalid type: integer `7`, expected a string at line 3 column 10"},
      {R"({"inner":["a","b"]})", "trailing characters at line 1 column 15"},
      {R"({"inner":{"a":"x","a":"y"}})", "duplicate field `a` at line 1 column 21"},
      {R"({"items":[],"items":[]})", "duplicate field `items` at line 1 column 19"},
      {R"({"any":[1,]})", "trailing comma at line 1 column 11"},
      {R"({"names":[1]})", "invalid type: integer `1`, expected a string at line 1 column 11"},
      {R"({"inner":{"b":1e400},"optInner":{"c":[1e400]}})",
       R"({"items":[],"itemsNull":[],"inner":{"a":""},"optInner":{"a":""},"any":null})"},
      {R"({"inner":{"b":[1e400],"a":"x"}})",
       R"({"items":[],"itemsNull":[],"inner":{"a":"x"},"optInner":null,"any":null})"},
      {R"({"any":{"b":1e400}})", "number out of range at line 1 column 17"},
  };
  expect_outcomes<Nested>(cases);
}

TEST(RecordFromText, ListsAndValuesAtTheTop) {
  // Typed lists and Values also read at the top level. A mismatched container at the top reports
  // column 0, the position before its first byte.
  EXPECT_EQ(from_text_outcome<std::vector<Inner>>(R"( [{"a":"x"},["y"]] )"),
            R"([{"a":"x"},{"a":"y"}])");
  EXPECT_EQ(from_text_outcome<std::vector<Inner>>("[]\r\n"), "[]");
  EXPECT_EQ(from_text_outcome<std::vector<Inner>>("[] x"),
            "trailing characters at line 1 column 4");
  EXPECT_EQ(from_text_outcome<std::vector<Inner>>(R"({"a":"x"})"),
            "invalid type: map, expected a sequence at line 1 column 0");
  EXPECT_EQ(from_text_outcome<std::vector<Value>>(R"([1,"a",null,{"k":[]}])"),
            R"([1,"a",null,{"k":[]}])");
  EXPECT_EQ(from_text_outcome<std::vector<Value>>("null"),
            "invalid type: null, expected a sequence at line 1 column 4");
  EXPECT_EQ(from_text_outcome<Value>(R"({"a":1,"a":2})"), R"({"a":2})");
  // Each element is an Inner in array form whose first member is text, so the third bracket fails
  // as a sequence, at column 2, before the nesting limit is reached. With Value elements the typed
  // lists count toward the same limit, which fails at the 128th bracket.
  EXPECT_EQ(from_text_outcome<std::vector<Inner>>(std::string(127, '[') + std::string(127, ']')),
            "invalid type: sequence, expected a string at line 1 column 2");
  EXPECT_EQ(from_text_outcome<std::vector<std::vector<Value>>>(std::string(128, '[')),
            "recursion limit exceeded at line 1 column 128");
}

TEST(RecordFromValue, SameRulesWithoutPositions) {
  // From a Value, a repeated key is no error because parsing already kept its last value. Extra
  // array elements are an invalid length rather than trailing characters.
  const Case texts[] = {
      {R"({"req":"a","req":"b"})", R"({"req":"b","txt":"","txtNull":""})"},
      {R"({"txt":"t"})", "missing field `req`"},
      {R"({"req":"r","txt":null})", "invalid type: null, expected a string"},
      {R"(["r","t",null,"o"])", R"({"req":"r","txt":"t","txtNull":"","opt":"o"})"},
      {R"(["r","t","n","o",5])", "invalid length 5, expected fewer elements in array"},
      {"[]", "invalid length 0, expected struct Texts with 4 elements"},
      {R"("x")", "invalid type: string \"x\", expected struct Texts"},
      {"12", "invalid type: integer `12`, expected struct Texts"},
  };
  expect_outcomes<Texts, true>(texts);
  const Case numbers[] = {
      {R"({"num":-3,"opt":7})", R"({"num":-3,"opt":7})"},
      {R"({"num":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"num":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"opt":"1"})", "invalid type: string \"1\", expected i64"},
  };
  expect_outcomes<Numbers, true>(numbers);
  const Case nested[] = {
      {R"({"items":[["y"]],"itemsNull":null,"optInner":null,"any":{"z":[1]}})",
       R"({"items":[{"a":"y"}],"itemsNull":[],"inner":{"a":""},"optInner":null,"any":{"z":[1]}})"},
      {R"({"items":[null]})", "invalid type: null, expected struct Inner"},
      {R"({"inner":null})", "invalid type: null, expected struct Inner"},
      {R"({"inner":["a","b"]})", "invalid length 2, expected fewer elements in array"},
      {R"({"items":{}})", "invalid type: map, expected a sequence"},
  };
  expect_outcomes<Nested, true>(nested);
  // Key order in the object does not matter, and the output follows declaration order.
  EXPECT_EQ(from_value_outcome<Flags>(R"({"on":null})"), "invalid type: null, expected a boolean");
  EXPECT_EQ(from_value_outcome<Flags>(R"({"onNull":null,"on":true})"),
            R"({"on":true,"onNull":false})");
}

TEST(RecordUnsignedMembers, FitTheirRangeFromTextAndFromValue) {
  // u32 members reject negatives and values past 4294967295 as invalid values named as integers.
  const Case from_text_cases[] = {
      {R"({"n":4294967295,"opt":0})", R"({"n":4294967295,"opt":0})"},
      {R"({"n":0,"opt":null})", R"({"n":0,"opt":null})"},
      {"[7]", R"({"n":7,"opt":null})"},
      {"{}", "missing field `n` at line 1 column 2"},
      {R"({"n":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 15"},
      {R"({"n":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 7"},
      {R"({"n":18446744073709551616})",
       "invalid value: integer `18446744073709551616`, expected u32 at line 1 column 25"},
      {R"({"n":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 8"},
      {R"({"n":null})", "invalid type: null, expected u32 at line 1 column 9"},
      {R"({"n":1,"opt":"5"})", R"(invalid type: string "5", expected u32 at line 1 column 16)"},
  };
  expect_outcomes<Counts>(from_text_cases);
  // From a Value, parsing has already turned the number past u64 into a double. It is therefore an
  // invalid type in exponent form, unlike the integer named when read from text.
  const Case from_value_cases[] = {
      {R"({"opt":4294967295,"n":3})", R"({"n":3,"opt":4294967295})"},
      {R"({"n":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"n":-9223372036854775808})",
       "invalid value: integer `-9223372036854775808`, expected u32"},
      {R"({"n":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u32"},
      {R"({"n":true})", "invalid type: boolean `true`, expected u32"},
  };
  expect_outcomes<Counts, true>(from_value_cases);
}

// from_object takes a parsed Value and accepts only the object form, so an array that from_text
// would read by position is an invalid type. Unknown keys are still ignored, and errors carry no
// position.
TEST(RecordFromObject, TakesTheObjectFormOnly) {
  struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {R"({"n":5,"x":[1]})", R"({"n":5,"opt":null})"},
      {"{}", "missing field `n`"},
      {"[5]", "invalid type: sequence, expected struct Counts"},
      {"null", "invalid type: null, expected struct Counts"},
      {R"("5")", R"(invalid type: string "5", expected struct Counts)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto parsed = parse(c.in);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(test_support::outcome(from_object<Counts>(std::move(*parsed))), c.out);
  }
}

TEST(RecordOwnKinds, ReadAndWriteThemselvesFromTextAndFromValue) {
  const Case cases[] = {
      {R"({"even":2})", R"({"even":"even 2"})"},
      {R"({"even":2,"maybe":null})", R"({"even":"even 2"})"},
      {R"({"maybe":4})", R"({"even":"even 0","maybe":"even 4"})"},
      {R"({"even":2,"maybe":3})", "not an even number"},
      {R"({"even":"2"})", "not an even number"},
  };
  // The own kind's message has no position here. Read from text it gets the column of the scalar,
  // 9, as the next check shows.
  expect_outcomes<Own, true>(cases);
  EXPECT_EQ(from_text_outcome<Own>(R"({"even":3})"), "not an even number at line 1 column 9");
  EXPECT_EQ(from_text_outcome<Own>(R"({"maybe":8})"), R"({"even":"even 0","maybe":"even 8"})");
}

TEST(RecordWrite, WritesVariantsAsTheirAlternative) {
  using Id = std::variant<std::int64_t, std::string>;
  // A variant is written as whichever alternative it holds, with no tag, and its strings are
  // escaped.
  EXPECT_EQ(to_pretty_text(Id(std::int64_t{-7})), "-7");
  EXPECT_EQ(to_pretty_text(Id(std::string("a\"b"))), "\"a\\\"b\"");
  EXPECT_EQ(to_pretty_text(std::vector<Id>{std::int64_t{1}, std::string("x")}),
            "[\n  1,\n  \"x\"\n]");
}

TEST(RecordWrite, WritesEveryKindOfTopValue) {
  // Pretty text indents by two spaces and separates keys from values with a colon and a space. An
  // empty list stays [] on one line, an empty optional writes null, and gone is written because it
  // holds a value.
  EXPECT_EQ(to_pretty_text(std::vector<Inner>{{"x"}, {"y"}}),
            "[\n  {\n    \"a\": \"x\"\n  },\n  {\n    \"a\": \"y\"\n  }\n]");
  EXPECT_EQ(to_pretty_text(std::vector<Inner>{}), "[]");
  EXPECT_EQ(to_pretty_text(std::optional<Inner>{}), "null");
  EXPECT_EQ(to_pretty_text(std::optional<Inner>{Inner{"q\""}}), "{\n  \"a\": \"q\\\"\"\n}");
  EXPECT_EQ(to_pretty_text(Value(Object{{"ok", true}})), "{\n  \"ok\": true\n}");
  EXPECT_EQ(to_pretty_text(std::string("a\nb")), "\"a\\nb\"");
  EXPECT_EQ(to_pretty_text(std::int64_t{-7}), "-7");
  EXPECT_EQ(to_pretty_text(std::uint32_t{7}), "7");
  EXPECT_EQ(to_pretty_text(false), "false");
  EXPECT_EQ(to_pretty_text(Numbers{.num = 1, .opt = std::nullopt, .gone = 2}),
            "{\n  \"num\": 1,\n  \"opt\": null,\n  \"gone\": 2\n}");
}

}  // namespace mapping_test
