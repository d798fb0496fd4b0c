// tests/tallis/api_test_helpers.hpp - running tracker client calls against the fake tracker.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <asio.hpp>
#include <functional>

#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"
#include "tallis/client.hpp"
#include "tallis/errors.hpp"
#include "tests/support/fake_tracker.hpp"
#include "tests/support/run_task.hpp"

namespace tallis_test {

/// `target` as the page of a collection that skips `skip` elements.
inline std::string page_target(std::string_view target, int skip) {
  return std::string(target) + "&$top=100&$skip=" + std::to_string(skip);
}
/// The request target of the project listing without its page.
inline const std::string projects_listing =
    "/api/admin/projects?fields=id,shortName,name,description,archived,"
    "leader(id,login,fullName,email,banned)";
/// The first page of the project listing, which every look-up by short name makes first.
inline const std::string projects_target = page_target(projects_listing, 0);
/// The request target of the article listing without search text or count.
inline const std::string article_list_target =
    "/api/articles?fields=id,idReadable,summary,updated,parentArticle(id,idReadable,summary),"
    "project(id,shortName,name)";
/// The query of every request for one whole article.
inline const std::string article_fields =
    "?fields=id,idReadable,summary,content,updated,created,hasChildren,parentArticle(id,"
    "idReadable,summary),project(id,shortName,name),tags(id,name),visibility,"
    "reporter(login,fullName)";

/// Each recorded request as "{method} {target}", followed by " " and the body when it has one.
inline std::vector<std::string> request_lines(const test_support::FakeTracker& tracker) {
  std::vector<std::string> lines;
  for (const test_support::RecordedRequest& request : tracker.requests()) {
    std::string line = request.method + " " + request.target;
    if (!request.body.empty()) line += " " + request.body;
    lines.push_back(std::move(line));
  }
  return lines;
}

/// The compact write form of a successful result ("ok" for a call without a value), or "error: "
/// followed by the error's text.
template <class T>
std::string outcome_text(const tallis::ClientResult<T>& result) {
  if (!result) return "error: " + tallis::to_text(result.error());
  if constexpr (std::is_void_v<T>) {
    return "ok";
  } else {
    std::string out;
    platform::json::Writer writer(out);
    platform::json::write(writer, *result);
    return out;
  }
}

/// `text` with every "{base}" replaced by `base_url`.
inline std::string with_base(std::string_view text, std::string_view base_url) {
  std::string out;
  for (std::size_t at = 0;;) {
    std::size_t next = text.find("{base}", at);
    out += text.substr(at, next - at);
    if (next == std::string_view::npos) return out;
    out += base_url;
    at = next + 6;
  }
}

/// One scripted route: method, target and its answers in order.
struct Route {
  std::string method;
  std::string target;
  std::vector<test_support::Answer> answers;
};

/// A collection the fake tracker serves as the tracker pages one (42 elements without "$top"), or
/// as a tracker that ignores "$skip" or "$top".
struct Collection {
  std::string path;
  std::vector<std::string> elements;
  test_support::Paging paging = test_support::Paging::honoured;
};

/// Adds the routes to the tracker in order.
inline void script(test_support::FakeTracker& tracker, const std::vector<Route>& routes) {
  for (const Route& route : routes) {
    auto& scripted = tracker.on(route.method, route.target);
    for (const test_support::Answer& answer : route.answers)
      scripted.reply(answer);
  }
}

/// Starts one client call on the client and gives its outcome text (`outcome_text`).
using Call = std::function<std::string(asio::io_context&, const tallis::TrackerClient&)>;

/// A `Call` from a function that starts the call on the client, such as
/// `[](const tallis::TrackerClient& c) { return tallis::list_boards(c); }`.
template <class Start>
Call calling(Start start) {
  return [start](asio::io_context& io, const tallis::TrackerClient& client) {
    return outcome_text(test_support::run_task(io, start(client)));
  };
}

/// One call against a freshly scripted fake tracker: the requests it must make ("{method}
/// {target}" and the body) and its outcome text, in which "{base}" stands for the base URL. The
/// collections are served after the routes, so a route can answer one page of a collection.
struct CallCase {
  std::string name;
  std::vector<Route> routes;
  Call call;
  std::vector<std::string> requests;
  std::string outcome;
  std::vector<Collection> collections{};
};

/// Runs every case on its own fake tracker, client and event loop, and compares whole texts.
inline void run_cases(const std::vector<CallCase>& cases) {
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::FakeTracker tracker;
    script(tracker, c.routes);
    for (const Collection& collection : c.collections)
      tracker.serve_collection(collection.path, collection.elements, collection.paging);
    asio::io_context io;
    tallis::TrackerClient client(io.get_executor(), tracker.base_url(), "t0k");
    const std::string outcome = c.call(io, client);
    EXPECT_EQ(request_lines(tracker), c.requests);
    EXPECT_EQ(outcome, with_base(c.outcome, tracker.base_url()));
  }
}

}  // namespace tallis_test
