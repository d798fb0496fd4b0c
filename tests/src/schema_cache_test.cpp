// Input schemas are cached per thread and per record type.
#include "src/schema_cache.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/json/writer.hpp"
#include "src/tools/agile.hpp"
#include "src/tools/issues.hpp"
#include "src/tools/projects.hpp"
#include "src/tools/users.hpp"

namespace corvane {
namespace {

// On one thread, repeated calls return the same shared schema. Another thread builds its own
// schema object, which differs in address but is equal in value.
TEST(InputSchemaFor, IsTheSameObjectOnOneThreadAndAnEqualOneOnAnother) {
  const SharedSchema first = input_schema_for<tools::issues::GetIssueArgs>();
  const SharedSchema again = input_schema_for<tools::issues::GetIssueArgs>();
  EXPECT_EQ(first, again);
  SharedSchema elsewhere;
  // join() finishes before elsewhere is read, so the assignment made on the other thread is
  // visible here.
  std::thread([&] { elsewhere = input_schema_for<tools::issues::GetIssueArgs>(); }).join();
  ASSERT_NE(elsewhere, nullptr);
  EXPECT_NE(elsewhere, first);
  EXPECT_EQ(elsewhere->value, first->value);
  EXPECT_EQ(
      first->compact,
      R"({"type":"object","properties":{"issue_id":{"type":"string","description":"Issue ID, either the readable ID (e.g. `PROJ-123`) or the database ID."}},"required":["issue_id"],"title":"GetIssueArgs","$schema":"https://json-schema.org/draft/2020-12/schema"})");
  // The cached compact text must always match a fresh compact print of the cached value.
  EXPECT_EQ(first->compact, platform::json::to_compact(first->value));
}

// Four distinct NoArgs types produce identical schema text, but the cache is keyed by type, so
// each gets its own object.
TEST(InputSchemaFor, KeysTheFourNoArgsApart) {
  const SharedSchema schemas[] = {
      input_schema_for<tools::issues::NoArgs>(), input_schema_for<tools::projects::NoArgs>(),
      input_schema_for<tools::agile::NoArgs>(), input_schema_for<tools::users::NoArgs>()};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(
        schemas[i]->compact,
        R"({"type":"object","title":"NoArgs","$schema":"https://json-schema.org/draft/2020-12/schema"})");
    for (std::size_t j = i + 1; j < 4; ++j)
      EXPECT_NE(schemas[i], schemas[j]);
  }
  // A later call for the same type returns the pointer cached by the earlier one.
  EXPECT_EQ(input_schema_for<tools::projects::NoArgs>(), schemas[1]);
}

// store returns the schema it was given and overwrites any earlier entry for the key; find gives
// null for keys never stored.
TEST(SchemaCache, ReplacesAnEntryStoredTwice) {
  SchemaCache cache;
  // Any type_index works as a key here; int and long only supply two distinct keys.
  const std::type_index key(typeid(int));
  EXPECT_EQ(cache.find(key), nullptr);
  const SharedSchema a = make_input_schema("A", {});
  const SharedSchema b = make_input_schema("B", {});
  EXPECT_EQ(cache.store(key, a), a);
  EXPECT_EQ(cache.find(key), a);
  EXPECT_EQ(cache.store(key, b), b);
  EXPECT_EQ(cache.find(key), b);
  EXPECT_EQ(cache.find(std::type_index(typeid(long))), nullptr);
}

}  // namespace
}  // namespace corvane
