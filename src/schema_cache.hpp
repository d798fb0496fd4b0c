// src/schema_cache.hpp - the per-thread cache of the argument records' input schemas.
#pragma once

#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "platform/json/schema.hpp"
#include "platform/json/value.hpp"
#include "src/arguments.hpp"

namespace corvane {

/// A generated input schema: the JSON object and its compact text; never changed once built.
struct InputSchema {
  platform::json::Value value;
  std::string compact;
};

/// A shared reference to an immutable input schema.
using SharedSchema = std::shared_ptr<const InputSchema>;

/// A record type as a cache key, its hash worked out once when the key is made.
struct SchemaKey {
  SchemaKey(std::type_index type) : type(type), hash(type.hash_code()) {}
  std::type_index type;
  std::size_t hash;
  friend bool operator==(const SchemaKey& a, const SchemaKey& b) { return a.type == b.type; }
};

/// Hands back the hash a key carries.
struct SchemaKeyHash {
  std::size_t operator()(const SchemaKey& key) const noexcept { return key.hash; }
};

/// One thread's schemas, keyed by record type (not by name: the four `NoArgs` are four keys).
/// Owned by its thread, which alone takes the lock, so the lock is never contended. Entries are
/// added or replaced, never removed. A lock that cannot be taken is fatal.
class SchemaCache {
 public:
  /// The calling thread's cache, created empty at its first use on the thread.
  static SchemaCache& of_this_thread();

  /// The schema stored for `key`, or null.
  [[nodiscard]] SharedSchema find(const SchemaKey& key) const;
  /// Stores `schema` under `key` (replacing an entry already there) and returns it.
  SharedSchema store(const SchemaKey& key, SharedSchema schema);

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<SchemaKey, SharedSchema, SchemaKeyHash> entries_;
};

/// Generates the schema of a record with this name and these members and freezes it with its
/// compact text. A generated value that is not an object is fatal.
[[nodiscard]] SharedSchema make_input_schema(std::string_view title,
                                             std::span<const platform::json::SchemaMember> members);

/// Record R's input schema from this thread's cache, generated (without holding the lock) and
/// stored on a miss: the same object for every call on one thread, equal ones across threads.
template <ArgumentRecord R>
[[nodiscard]] SharedSchema input_schema_for() {
  SchemaCache& cache = SchemaCache::of_this_thread();
  // The type's name is hashed once, not on every catalogue build.
  static const SchemaKey key(typeid(R));
  if (SharedSchema hit = cache.find(key)) return hit;
  static constexpr auto members = platform::json::schema_members<R>();
  return cache.store(key, make_input_schema(platform::json::record_name<R>(), members));
}

}  // namespace corvane
