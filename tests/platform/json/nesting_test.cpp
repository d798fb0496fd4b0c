// Containers inside containers: values and typed lists gathered level by level, long lists,
// reads that fail deep inside, and the indentation of deep pretty text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"

namespace nesting_test {

using namespace platform::json;

// A record holding a list of its own type, so one read gathers typed lists inside typed lists at
// every depth.
struct Node {
  std::string name;
  std::vector<Node> children;
};
constexpr std::string_view json_name(const Node*) {
  return "Node";
}
constexpr auto json_fields(const Node*) {
  // The name is required, so an element without it fails with a missing-field error. The compact
  // writer emits name before children, matching the text that tree builds byte for byte.
  return std::tuple{required_text("name", &Node::name), list("children", &Node::children)};
}

// {"name":"n<i>","children":[...]} with `counts[0]` children of `counts[1]` children each ...
std::string tree(std::string_view name, const std::vector<std::size_t>& counts,
                 std::size_t level = 0) {
  // Example: tree("a", {2}) gives
  // {"name":"a","children":[{"name":"a.0","children":[]},{"name":"a.1","children":[]}]}, since
  // level 1 runs past counts and its children stay empty.
  std::string out = R"({"name":")" + std::string(name) + R"(","children":[)";
  if (level < counts.size()) {
    for (std::size_t i = 0; i < counts[level]; ++i) {
      if (i > 0) out += ',';
      out += tree(std::string(name) + "." + std::to_string(i), counts, level + 1);
    }
  }
  return out + "]}";
}

std::string compact(const std::vector<Node>& nodes) {
  std::string out;
  Writer w(out);
  write(w, nodes);
  return out;
}

// Repeated keys keep their first place and last value at every level, and whatever a dropped value
// held goes with it. In the third case "a":1 and "a":3 become "a":3, still ahead of "b".
TEST(Nesting, ValuesKeepEachLevelsMembersAndElements) {
  struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {R"({"a":{"a":1,"b":{"a":2,"a":3}},"b":[{"x":1},{"x":2,"x":3}],"a":[]})",
       R"({"a":[],"b":[{"x":1},{"x":3}]})"},
      {R"([{"k":[1,{"k":2,"j":[3,4]},5],"j":{}},[[],[6]],{"k":{"k":{"k":7}},"z":8}])",
       R"([{"k":[1,{"k":2,"j":[3,4]},5],"j":{}},[[],[6]],{"k":{"k":{"k":7}},"z":8}])"},
      {R"({"outer":[{"a":1,"b":2,"a":3},{"b":4}],"after":{"c":[[[5]]],"c":null}})",
       R"({"outer":[{"a":3,"b":2},{"b":4}],"after":{"c":null}})"},
      // More entries than a container first has room for.
      {R"([1,[2,3,4,5,6,{"a":1,"b":2,"c":3,"d":4,"e":{"x":[7,8,9,10,11]},"a":12}],13,14,15])",
       R"([1,[2,3,4,5,6,{"a":12,"b":2,"c":3,"d":4,"e":{"x":[7,8,9,10,11]}}],13,14,15])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const auto value = parse(c.in);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(to_compact(*value), c.out);
  }
}

TEST(Nesting, TypedListsOfEveryLengthInsideListsOfTheSameType) {
  // 32 elements are gathered before a list moves into its own vector.
  const std::vector<std::vector<std::size_t>> shapes = {{},   {1},     {31},    {32},      {33},
                                                        {70}, {2, 33}, {33, 2}, {3, 40, 1}};
  for (const auto& shape : shapes) {
    // Two roots of the same shape, so the second is read after the first has been gathered
    // completely; the trace shows only the start of the text.
    const std::string body = "[" + tree("a", shape) + "," + tree("b", shape) + "]";
    SCOPED_TRACE(body.substr(0, 80));
    const auto nodes = from_text<std::vector<Node>>(body);
    ASSERT_TRUE(nodes.has_value()) << to_text(nodes.error());
    ASSERT_EQ(nodes->size(), 2u);
    EXPECT_EQ((*nodes)[1].name, "b");
    // An empty shape gives roots with no children.
    EXPECT_EQ((*nodes)[1].children.size(), shape.empty() ? 0 : shape[0]);
    EXPECT_EQ(compact(*nodes), body);
  }
}

TEST(Nesting, AFailureDeepInsideLeavesLaterReadsWhole) {
  // The second tree's fortieth grandchild lacks its name.
  std::string bad = "[" + tree("a", {3, 40}) + "," + tree("b", {3, 40}) + "]";
  const std::string missing = R"({"name":"b.1.39","children":[]})";
  const auto at = bad.find(missing);
  ASSERT_NE(at, std::string::npos);
  // The replacement object is 15 bytes long, so at + 15 is the column of its closing brace, where
  // the missing name is found. The text has no line breaks, so the line stays 1.
  bad.replace(at, missing.size(), R"({"children":[]})");
  const auto failed = from_text<std::vector<Node>>(bad);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), (ReadError{"missing field `name`", 1, at + 15}));

  // A fresh read after the failure, with one level of 33 children, must still come back whole and
  // byte for byte.
  const std::string good = "[" + tree("c", {33, 2}) + "]";
  const auto read = from_text<std::vector<Node>>(good);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(compact(*read), good);
}

// Depths on both sides of 8 and 16, and 200, well past the 127 levels that parse accepts; writing
// is expected to succeed at every one of them.
TEST(Nesting, PrettyTextIndentsEveryLevel) {
  // [[[ ... [1] ... ]]] with `depth` arrays: "[" lines going in, "1", "]" lines coming out.
  for (const std::size_t depth : {1, 7, 8, 9, 16, 17, 60, 200}) {
    Value v = 1;
    for (std::size_t i = 0; i < depth; ++i)
      v = Value(Array{std::move(v)});
    std::string expected;
    for (std::size_t i = 0; i < depth; ++i)
      expected += std::string(2 * i, ' ') + "[\n";
    expected += std::string(2 * depth, ' ') + "1";
    // Counts i from depth - 1 down to 0, so each closing bracket is indented one level less than
    // the one before.
    for (std::size_t i = depth; i-- > 0;)
      expected += "\n" + std::string(2 * i, ' ') + "]";
    SCOPED_TRACE(depth);
    EXPECT_EQ(to_pretty(v), expected);
  }
}

}  // namespace nesting_test
