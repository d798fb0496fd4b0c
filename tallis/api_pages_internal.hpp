// tallis/api_pages_internal.hpp - collections fetched in pages, shared by the endpoint calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <asio.hpp>

#include "tallis/client.hpp"

namespace tallis {

/// Elements asked for per page; a page with fewer is the last.
inline constexpr std::uint64_t page_size = 100;

/// The elements of the collection at `path` (a path whose query is already begun, such as
/// "...?fields=..."), in the tracker's order: GETs `path` followed by "&$top=100&$skip={skip}" for
/// skip 0, 100, 200, ... one after another, until a page holds fewer than 100 elements (an empty
/// page included) or `limit` elements are gathered, and gives at most `limit` of them. The first
/// page is always fetched, so a limit of 0 still costs one request. A failed page fails the whole
/// fetch with its request error, which names that page's URL; nothing of earlier pages is kept.
template <class T>
[[nodiscard]] asio::awaitable<std::expected<std::vector<T>, RequestError>> get_json_pages(
    const TrackerClient& client, std::string path,
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max()) {
  // Without "$top" the tracker answers at most 42 elements, so every page names its size.
  path += "&$top=" + std::to_string(page_size) + "&$skip=";
  const std::size_t skip_at = path.size();
  std::vector<T> elements;
  for (std::uint64_t skip = 0;; skip += page_size) {
    path.resize(skip_at);
    path += std::to_string(skip);
    auto page = co_await client.get_json<std::vector<T>>(path);
    if (!page) co_return std::unexpected(std::move(page).error());
    // A page longer than asked for (a tracker ignoring "$top") is not short, so paging goes on.
    const bool last = page->size() < page_size;
    elements.insert(elements.end(), std::make_move_iterator(page->begin()),
                    std::make_move_iterator(page->end()));
    if (last || elements.size() >= limit) break;
  }
  if (elements.size() > limit) {
    elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(limit), elements.end());
  }
  co_return std::move(elements);
}

}  // namespace tallis
