// bench/search_answer.hpp - a generated issue search answer shaped like a real tracker's.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

/// The JSON text of a search answer with `issues` issues: custom fields of the common value
/// shapes, author objects, and "$type" members the records do not name (about 2 KB an issue).
[[nodiscard]] std::string search_answer(std::size_t issues);

}  // namespace bench
