// src/schema_cache.cpp - the per-thread schema cache.
#include "src/schema_cache.hpp"

#include <mutex>
#include <system_error>
#include <utility>

#include "platform/json/writer.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane {

SchemaCache& SchemaCache::of_this_thread() {
  thread_local SchemaCache cache;
  return cache;
}

// The standard lock types report a failure to lock by throwing; a lock that cannot be taken
// is a broken invariant, not a request error.
SharedSchema SchemaCache::find(const SchemaKey& key) const {
  try {
    std::shared_lock lock(mutex_);
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
  } catch (const std::system_error&) {
    platform::runtime::fatal("schema cache lock poisoned");
  }
}

SharedSchema SchemaCache::store(const SchemaKey& key, SharedSchema schema) {
  try {
    std::unique_lock lock(mutex_);
    entries_.insert_or_assign(key, schema);
  } catch (const std::system_error&) {
    platform::runtime::fatal("schema cache lock poisoned");
  }
  return schema;
}

SharedSchema make_input_schema(std::string_view title,
                               std::span<const platform::json::SchemaMember> members) {
  platform::json::Value value = platform::json::record_schema(title, members);
  if (value.as_object() == nullptr) {
    platform::runtime::fatal(
        "Schema serialization produced non-object value: expected JSON object but got " +
        platform::json::to_compact(value));
  }
  std::string compact = platform::json::to_compact(value);
  return std::make_shared<const InputSchema>(InputSchema{std::move(value), std::move(compact)});
}

}  // namespace corvane
