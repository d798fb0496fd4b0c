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

#include <asio/awaitable.hpp>

#include "tallis/client.hpp"

namespace tallis {

/// Elements asked for per page; a page with fewer is the last.
inline constexpr std::uint64_t page_size = 100;

/// The elements of the collection at `path` (a path whose query is already begun, such as
/// "...?fields=..."), in the tracker's order: GETs `path` followed by "&$top=100&$skip={skip}" for
/// skip 0, 100, 200, ... one after another, until a page holds fewer than 100 elements (an empty
/// page included) or `limit` elements are gathered, and gives at most `limit` of them. The first
/// page is always fetched, so a limit of 0 still costs one request. A page of more than 100
/// elements means the tracker ignored "$top": that page alone is the collection and ends the
/// paging. A page whose body equals the page before it means the tracker ignored "$skip": the
/// fetch fails with a repeated-page error naming that page's URL. A failed page fails the whole
/// fetch with its request error, which names that page's URL; nothing of earlier pages is kept.
template <class T>
[[nodiscard]] asio::awaitable<std::expected<std::vector<T>, RequestError>> get_json_pages(
    const TrackerClient& client, std::string path,
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max()) {
  // Without "$top" the tracker answers at most 42 elements, so every page names its size.
  path += "&$top=" + std::to_string(page_size) + "&$skip=";
  const std::size_t skip_at = path.size();
  std::vector<T> elements;
  // The body of the page before; only a full page is followed by another, so it is always a
  // full one when the next page arrives.
  std::string previous_body;
  for (std::uint64_t skip = 0;; skip += page_size) {
    path.resize(skip_at);
    path += std::to_string(skip);
    auto page = co_await client.get_json_with_body<std::vector<T>>(path);
    if (!page) co_return std::unexpected(std::move(page).error());
    // A tracker (or a proxy) that ignores "$skip" answers every page with the first one, so
    // paging would never end; equal bytes are the cheap and certain sign.
    if (skip > 0 && page->body == previous_body) {
      co_return std::unexpected(RequestError::repeated_page_error(client.base_url() + path));
    }
    std::vector<T>& values = page->value;
    // A page longer than asked for ignored "$top": it already holds the whole collection, so
    // what earlier pages gave is dropped rather than added twice.
    if (values.size() > page_size) {
      elements = std::move(values);
      break;
    }
    const bool last = values.size() < page_size;
    elements.insert(elements.end(), std::make_move_iterator(values.begin()),
                    std::make_move_iterator(values.end()));
    if (last || elements.size() >= limit) break;
    previous_body = std::move(page->body);
  }
  if (elements.size() > limit) {
    elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(limit), elements.end());
  }
  co_return std::move(elements);
}

}  // namespace tallis
