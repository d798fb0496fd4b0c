// src/schema_cache.hpp - the per-thread cache of the argument records' input schemas.
#pragma once

#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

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

/// One thread's schemas, keyed by record type (not by name: the four `NoArgs` are four keys).
/// Owned by its thread, which alone takes the lock, so the lock is never contended. Entries are
/// added or replaced, never removed. A lock that cannot be taken is fatal.
class SchemaCache {
 public:
  /// The calling thread's cache, created empty at its first use on the thread.
  static SchemaCache& of_this_thread();

  /// The schema stored for `key`, or null.
  [[nodiscard]] SharedSchema find(std::type_index key) const;
  /// Stores `schema` under `key` (replacing an entry already there) and returns it.
  SharedSchema store(std::type_index key, SharedSchema schema);

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, SharedSchema> entries_;
};

/// Generates the schema of a record with this name and these fields and freezes it with its
/// compact text. A generated value that is not an object is fatal.
[[nodiscard]] SharedSchema make_input_schema(std::string_view title,
                                             std::span<const ArgFieldInfo> fields);

/// Record R's input schema from this thread's cache, generated (without holding the lock) and
/// stored on a miss: the same object for every call on one thread, equal ones across threads.
template <ArgumentRecord R>
[[nodiscard]] SharedSchema input_schema_for() {
  SchemaCache& cache = SchemaCache::of_this_thread();
  const std::type_index key(typeid(R));
  if (SharedSchema hit = cache.find(key)) return hit;
  static constexpr auto fields = argument_field_infos<R>();
  return cache.store(
      key, make_input_schema(argument_record_name(static_cast<const R*>(nullptr)), fields));
}

}  // namespace corvane
