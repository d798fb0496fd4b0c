// bench/e2e/e2e_bench.cpp - the built corvane against a fake tracker, beside its transport floor.
//
// Both subjects are child processes on pipes, driven by the same loop: the binary gets JSON-RPC
// tools/call lines, the floor gets one short line per call and makes the same tracker requests
// with no JSON work. Each round of one subject runs alone, so the fake tracker's request count
// over a round checks that both make exactly the requests of the call. CPU time comes from
// /proc/<pid>/stat of each child (all its threads), memory from /proc/<pid>/status.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/e2e/child.hpp"
#include "bench/e2e/fake_tracker.hpp"
#include "bench/e2e/workload.hpp"

namespace {

using namespace bench_e2e;
using Clock = std::chrono::steady_clock;

// How much each figure is measured; the whole run stays well under three minutes.
constexpr int spawn_repetitions = 50;
// Each repetition of the tools/list figure is one round trip on the long-lived corvane child.
constexpr int list_repetitions = 200;
constexpr int latency_blocks = 10;  // blocks alternate between the two subjects
constexpr int throughput_rounds = 7;
// Threads the fake tracker answers requests on, passed to every FakeTracker built here.
constexpr std::size_t tracker_threads = 4;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "e2e_bench: %s\n", what.c_str());
  std::exit(2);
}

// Elapsed steady-clock time in milliseconds as a double, so sub-millisecond round trips keep their
// fraction.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Stats {
  double median = 0;
  double min = 0;
  double max = 0;
};

// Takes the samples by value because it sorts them; with four samples 1, 2, 3, 9 the median is (2
// + 3) / 2 = 2.5, the minimum 1 and the maximum 9.
Stats stats(std::vector<double> values) {
  if (values.empty()) die("no samples");
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

enum class Tool { get_issue, search_issues };

std::string_view tool_name(Tool tool) {
  return tool == Tool::get_issue ? "get_issue" : "search_issues";
}

std::uint64_t requests_per_call(Tool tool) {
  // The tracker requests one call must cause: 5 for get_issue, and for search_issues one plus one
  // per issue of the workload.
  return tool == Tool::get_issue ? 5 : 1 + issue_count;
}

// `line` is used only in the message, cut to 300 characters, when `text` does not start with
// digits.
std::uint64_t parse_id(std::string_view text, std::string_view line) {
  std::uint64_t id = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), id);
  if (parsed.ec != std::errc{}) die("a reply without an id: " + std::string(line.substr(0, 300)));
  return id;
}

// One measured process: how a call is written to it and how its reply is recognised.
class Subject {
 public:
  enum class Kind { corvane, floor };

  Subject(Kind kind, Child& child) : kind_(kind), child_(child) {}

  Child& child() { return child_; }
  [[nodiscard]] Kind kind() const { return kind_; }

  // The floor gets the id, the tool name and, for get_issue, the issue id, separated by spaces;
  // corvane gets a full JSON-RPC tools/call request; both end with a line feed.
  void append_call(std::string& out, std::uint64_t id, Tool tool) const {
    const std::string issue = issue_id(id);
    if (kind_ == Kind::floor) {
      out += std::to_string(id);
      out += ' ';
      out += tool_name(tool);
      if (tool == Tool::get_issue) out += ' ' + issue;
      out += '\n';
      return;
    }
    out += R"({"jsonrpc":"2.0","id":)";
    out += std::to_string(id);
    out += R"(,"method":"tools/call","params":{"name":")";
    out += tool_name(tool);
    if (tool == Tool::get_issue) {
      out += R"(","arguments":{"issue_id":")" + issue + "\"}}}\n";
    } else {
      out += R"(","arguments":{"query":")" + std::string(search_query) + "\"}}}\n";
    }
  }

  // The id of a successful call's reply; any other reply stops the benchmark.
  std::uint64_t reply_id(std::string_view line) const {
    // The floor answers a success with its bare id, so any space in the reply marks a failure
    // report.
    if (kind_ == Kind::floor) {
      if (line.find(' ') != std::string_view::npos) die("the floor failed: " + std::string(line));
      return parse_id(line, line);
    }
    // A success must begin with `head`, end with `tail` and have `result` right after the id's
    // digits, which run up to the first comma.
    constexpr std::string_view head = R"({"jsonrpc":"2.0","id":)";
    constexpr std::string_view result = R"(,"result":{"content":[{"type":"text","text":")";
    constexpr std::string_view tail = R"("}],"isError":false}})";
    if (!line.starts_with(head) || !line.ends_with(tail)) {
      die("not a tool result: " + std::string(line.substr(0, 300)));
    }
    const std::string_view rest = line.substr(head.size());
    const std::size_t digits = rest.find(',');
    if (digits == std::string_view::npos || rest.substr(digits, result.size()) != result) {
      die("not a tool result: " + std::string(line.substr(0, 300)));
    }
    return parse_id(rest.substr(0, digits), line);
  }

  // Ids start at 1 and never repeat within a subject, so they stay clear of the handshake's id 0
  // and the string ids of ping and tools/list.
  std::uint64_t next_id() { return next_id_++; }

 private:
  Kind kind_;
  Child& child_;
  std::uint64_t next_id_ = 1;
};

// Tracker requests made over a stretch of calls of one subject, checked against the call count.
class RequestCheck {
 public:
  // Snapshots the tracker's counters now, so that only requests made after this point are counted.
  explicit RequestCheck(const FakeTracker& tracker)
      : tracker_(tracker), answered_(tracker.answered()), unknown_(tracker.unknown()) {}

  void expect(Tool tool, std::uint64_t calls, std::string_view who) const {
    const std::uint64_t made = tracker_.answered() - answered_;
    const std::uint64_t unknown = tracker_.unknown() - unknown_;
    // Any request the tracker did not know, or a count other than calls times the requests of the
    // tool, stops the run; with 10 get_issue calls exactly 50 known requests must arrive.
    if (unknown != 0 || made != calls * requests_per_call(tool)) {
      die(std::string(who) + " made " + std::to_string(made) + " known and " +
          std::to_string(unknown) + " unknown tracker requests for " + std::to_string(calls) + " " +
          std::string(tool_name(tool)) + " calls");
    }
  }

 private:
  const FakeTracker& tracker_;
  std::uint64_t answered_;
  std::uint64_t unknown_;
};

std::string_view who(const Subject& subject) {
  return subject.kind() == Subject::Kind::corvane ? "corvane" : "the floor";
}

// Calls made one at a time; returns each call's round trip in milliseconds and adds the CPU time
// used to `cpu`.
std::vector<double> one_at_a_time(Subject& subject, const FakeTracker& tracker, Tool tool,
                                  int calls, double& cpu) {
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(calls));
  const RequestCheck check(tracker);
  const double cpu_before = cpu_seconds(subject.child().pid());
  std::string line;
  for (int i = 0; i < calls; ++i) {
    line.clear();
    const std::uint64_t id = subject.next_id();
    subject.append_call(line, id, tool);
    // Each time covers writing the call and reading its whole reply line.
    const auto start = Clock::now();
    subject.child().write(line);
    const std::uint64_t replied = subject.reply_id(subject.child().read_line());
    times.push_back(ms_since(start));
    if (replied != id) die("a reply to another call");
  }
  // The CPU time of all the calls is added once, as /proc counts only whole ticks and per-call
  // readings would mostly be zero.
  cpu += cpu_seconds(subject.child().pid()) - cpu_before;
  check.expect(tool, static_cast<std::uint64_t>(calls), who(subject));
  return times;
}

struct Round {
  double calls_per_second = 0;
  double cpu_us_per_call = 0;
};

// `calls` calls with `window` of them in flight all the time: the first `window` lines are written
// at once, and each reply lets the next call go.
Round in_flight(Subject& subject, const FakeTracker& tracker, Tool tool, std::size_t window,
                std::size_t calls) {
  const RequestCheck check(tracker);
  // `open[i]` is true from the moment call i is written until its reply arrives, so a duplicate or
  // unsent reply is caught.
  std::vector<bool> open(calls, false);
  // Drawing every id up front gives consecutive ids, so a reply's index is just its id minus the
  // first one.
  std::vector<std::uint64_t> ids(calls);
  for (std::uint64_t& id : ids)
    id = subject.next_id();
  const std::uint64_t first_id = ids.front();
  std::string lines;
  const double cpu_before = cpu_seconds(subject.child().pid());
  const auto start = Clock::now();
  std::size_t sent = 0;
  // The first min(window, calls) calls go out in one write.
  for (; sent < std::min(window, calls); ++sent) {
    subject.append_call(lines, ids[sent], tool);
    open[sent] = true;
  }
  subject.child().write(lines);
  for (std::size_t done = 0; done < calls; ++done) {
    const std::uint64_t id = subject.reply_id(subject.child().read_line());
    // The subtraction is unsigned; an id below the first wraps to a large index, and both cases
    // are rejected on the next line.
    const std::uint64_t index = id - first_id;
    if (id < first_id || index >= calls || !open[index]) die("a reply to no open call");
    open[index] = false;
    if (sent < calls) {
      lines.clear();
      subject.append_call(lines, ids[sent], tool);
      open[sent] = true;
      ++sent;
      // Each reply releases exactly one new call while calls remain, keeping `window` calls in
      // flight until the tail of the round.
      subject.child().write(lines);
    }
  }
  const double seconds = ms_since(start) / 1000;
  const double cpu = cpu_seconds(subject.child().pid()) - cpu_before;
  check.expect(tool, calls, who(subject));
  // For example, 2000 calls in 0.5 s with 0.2 s of CPU give 4000 calls/s and 100 us of CPU per
  // call.
  return {static_cast<double>(calls) / seconds, cpu * 1e6 / static_cast<double>(calls)};
}

// The binary under measurement: the one built beside this benchmark, or another build named by
// CORVANE_BENCH_BINARY (to compare two builds on the same machine state).
std::string corvane_binary() {
  const char* other = std::getenv("CORVANE_BENCH_BINARY");
  // An unset or empty variable falls back to the path built into this benchmark.
  return other != nullptr && *other != '\0' ? std::string(other) : std::string(CORVANE_BINARY);
}

// The child reaches the fake tracker on the loopback address at its port; CORVANE_LOG is set
// empty.
std::vector<std::string> corvane_env(std::uint16_t port) {
  std::vector<std::string> env{"YOUTRACK_BASE_URL=http://127.0.0.1:" + std::to_string(port),
                               "YOUTRACK_TOKEN=" + std::string(token), "CORVANE_LOG="};
  // Lets a run try another worker count; nothing else of this environment reaches the child (no
  // proxy variables in particular).
  if (const char* workers = std::getenv("CORVANE_WORKER_THREADS")) {
    env.push_back("CORVANE_WORKER_THREADS=" + std::string(workers));
  }
  return env;
}

// The initialize request uses id 0, which the handshake's reply check matches on.
const std::string initialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
    R"("capabilities":{},"clientInfo":{"name":"e2e_bench","version":"1.0"}}})"
    "\n";
const std::string initialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                                "\n";

// Only the start of the initialize reply is checked; the initialized notification that follows
// gets no reply, so nothing is read for it.
void handshake(Child& child) {
  child.write(initialize);
  const std::string_view reply = child.read_line();
  if (!reply.starts_with(R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2025-11-25")")) {
    die("unexpected initialize reply: " + std::string(reply.substr(0, 300)));
  }
  child.write(initialized);
}

// Needs an exact reply line, so any extra output before it fails the check.
void ping(Child& child) {
  child.write(R"({"jsonrpc":"2.0","id":"ping","method":"ping"})"
              "\n");
  if (child.read_line() != R"({"jsonrpc":"2.0","id":"ping","result":{}})") die("bad ping reply");
}

// Each vector gets one value per spawn repetition.
struct SpawnFigures {
  std::vector<double> to_initialize_ms;
  std::vector<double> idle_rss_mib;
  std::vector<double> first_call_ms;
  std::vector<double> to_first_reply_ms;
};

// A fresh child must exit with status 0 once its input is closed.
void finish_fresh(Child& child) {
  if (const int status = child.finish(); status != 0) {
    die("corvane ended with status " + std::to_string(status));
  }
}

// One repetition of the start-up figures of `binary`, added to `figures`: a process that idles
// after its handshake, and one whose first call follows the initialize reply at once, as a host's
// first tool call may.
void measure_spawn(const std::string& binary, const std::vector<std::string>& env,
                   SpawnFigures& figures) {
  {
    // Timing starts before the spawn, so the figure includes process start-up and the initialize
    // round trip.
    const auto start = Clock::now();
    Child child(binary, {}, env);
    handshake(child);
    figures.to_initialize_ms.push_back(ms_since(start));
    // The ping's reply shows that the notification has been read as well.
    ping(child);
    // VmRSS is read while the child still runs, after the ping; kibibytes divided by 1024 give
    // MiB.
    figures.idle_rss_mib.push_back(static_cast<double>(status_kib(child.pid(), "VmRSS")) / 1024);
    finish_fresh(child);
  }
  // The second child sends its first tool call straight after the initialize reply, without a
  // ping, and is timed from spawn and from sending.
  const auto start = Clock::now();
  Child child(binary, {}, env);
  handshake(child);
  Subject fresh(Subject::Kind::corvane, child);
  std::string line;
  const std::uint64_t id = fresh.next_id();
  fresh.append_call(line, id, Tool::get_issue);
  const auto sent = Clock::now();
  child.write(line);
  if (fresh.reply_id(child.read_line()) != id) die("a reply to another call");
  figures.first_call_ms.push_back(ms_since(sent));
  figures.to_first_reply_ms.push_back(ms_since(start));
  finish_fresh(child);
}

// Only the second child of each repetition makes a tool call, so the tracker must see one
// get_issue call's requests per repetition.
SpawnFigures measure_spawns(const FakeTracker& tracker) {
  SpawnFigures figures;
  const RequestCheck check(tracker);
  for (int i = 0; i < spawn_repetitions; ++i)
    measure_spawn(corvane_binary(), corvane_env(tracker.port()), figures);
  check.expect(Tool::get_issue, spawn_repetitions, "corvane's first calls");
  return figures;
}

// Every request uses the id "list"; the calls run one at a time, so each reply belongs to the one
// just sent.
std::vector<double> measure_tools_list(Child& child) {
  std::vector<double> times;
  for (int i = 0; i < list_repetitions; ++i) {
    const auto start = Clock::now();
    child.write(R"({"jsonrpc":"2.0","id":"list","method":"tools/list"})"
                "\n");
    const std::string_view reply = child.read_line();
    times.push_back(ms_since(start));
    if (!reply.starts_with(R"({"jsonrpc":"2.0","id":"list","result":{"tools":[)")) {
      die("unexpected tools/list reply: " + std::string(reply.substr(0, 300)));
    }
  }
  return times;
}

// Counts occurrences that do not overlap, since each search resumes after the previous match.
std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size())) {
    ++n;
  }
  return n;
}

// One call of each tool whose result text is looked at, so that a run over broken answers (a
// failed fetch that became a warning, sprints that were not read) does not pass for a fast one.
void check_results(Subject& corvane) {
  std::string line;
  corvane.append_call(line, corvane.next_id(), Tool::get_issue);
  corvane.child().write(line);
  // Copied into a string so the text survives later reads and can be cut for the message.
  const std::string detail(corvane.child().read_line());
  corvane.reply_id(detail);
  const std::size_t expected_links = 4;  // the linked issues of the links answer
  // The quotes are escaped because the result is JSON text inside the reply's JSON string; one
  // empty warnings list and the issue's own id plus four linked ids are needed.
  if (count(detail, R"(\"warnings\": [])") != 1 ||
      count(detail, R"(\"idReadable\": \"PROJ-)") != 1 + expected_links) {
    die("unexpected get_issue result: " + detail.substr(0, 600));
  }
  line.clear();
  corvane.append_call(line, corvane.next_id(), Tool::search_issues);
  corvane.child().write(line);
  const std::string found(corvane.child().read_line());
  corvane.reply_id(found);
  // Every issue must appear once, and two thirds of them, rounded up, must name Sprint 4; with 30
  // issues that is 30 - 10 = 20.
  if (count(found, R"(\"idReadable\": \"PROJ-)") != issue_count ||
      count(found, R"(\"name\": \"Sprint 4)") != issue_count - issue_count / 3) {
    die("unexpected search_issues result: " + found.substr(0, 600));
  }
}

struct Cell {
  std::optional<Stats> corvane;
  std::optional<Stats> floor;
};

struct Row {
  std::string figure;
  Cell cell;
  std::string unit;
  // The target: an absolute bound on corvane's median, or a bound on corvane / floor.
  enum class Target { none, below, ratio_at_most, ratio_at_least } target = Target::none;
  double bound = 0;
};

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

int decimals_for(double value) {
  const double magnitude = std::fabs(value);
  if (magnitude >= 1000) return 0;
  if (magnitude >= 100) return 1;
  if (magnitude >= 10) return 2;
  return 3;
}

// A cell prints as "median (min-max)", or "-" when the subject was not measured.
std::string show(const std::optional<Stats>& s) {
  if (!s) return "-";
  return fixed(s->median, decimals_for(s->median)) + " (" + fixed(s->min, decimals_for(s->min)) +
         "-" + fixed(s->max, decimals_for(s->max)) + ")";
}

void print_table(const std::vector<Row>& rows) {
  std::printf("| figure | corvane | floor | ratio | target | met? |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const Row& row : rows) {
    const auto& c = row.cell;
    std::string ratio = "-";
    double r = 0;
    // The ratio is shown only when both subjects have figures and the floor's median is above
    // zero.
    if (c.corvane && c.floor && c.floor->median > 0) {
      r = c.corvane->median / c.floor->median;
      ratio = fixed(r, 2) + "x";
    }
    std::string target = "-";
    std::string met = "-";
    switch (row.target) {
      case Row::Target::none:
        break;
      case Row::Target::below:
        target = "< " + fixed(row.bound, 0) + " " + row.unit;
        // `below` rows always carry corvane's figures, which this line reads.
        met = c.corvane->median < row.bound ? "yes" : "no";
        break;
      case Row::Target::ratio_at_most:
        target = "<= " + fixed(row.bound, 1) + "x floor";
        met = r <= row.bound ? "yes" : "no";
        break;
      case Row::Target::ratio_at_least:
        target = ">= " + fixed(row.bound, 1) + "x floor";
        met = r >= row.bound ? "yes" : "no";
        break;
    }
    std::printf("| %s, %s | %s | %s | %s | %s | %s |\n", row.figure.c_str(), row.unit.c_str(),
                show(c.corvane).c_str(), show(c.floor).c_str(), ratio.c_str(), target.c_str(),
                met.c_str());
  }
}

// Both call counts are per throughput round and subject, for 16 and 64 calls in flight.
struct Sizes {
  int latency_calls;  // per block and subject
  std::size_t calls_16;
  std::size_t calls_64;
};

Sizes sizes_for(Tool tool) {
  // search_issues calls cause many more tracker requests each, so they get far fewer calls.
  return tool == Tool::get_issue ? Sizes{50, 2000, 3000} : Sizes{10, 150, 200};
}

// The first two fields of /proc/loadavg, the one- and five-minute averages.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " " + five;
}

// Keeps one subject busy with one workload for a while and prints its process id first, so that a
// profiler can be attached: e2e_bench --load <corvane|floor> <get_issue|search_issues> <in flight>
// <seconds>.
int load(std::string_view who, std::string_view tool_text, std::string_view window_text,
         std::string_view seconds_text) {
  std::size_t window = 0;
  double seconds = 0;
  // Unparsable text leaves the value at zero, which the usage check below rejects.
  std::from_chars(window_text.data(), window_text.data() + window_text.size(), window);
  std::from_chars(seconds_text.data(), seconds_text.data() + seconds_text.size(), seconds);
  const bool is_corvane = who == "corvane";
  if ((!is_corvane && who != "floor") ||
      (tool_text != "get_issue" && tool_text != "search_issues") || window == 0 || seconds <= 0) {
    die("usage: e2e_bench [--load <corvane|floor> <get_issue|search_issues> <in flight> "
        "<seconds>]");
  }
  const Tool tool = tool_text == "get_issue" ? Tool::get_issue : Tool::search_issues;
  FakeTracker tracker(tracker_answers(), tracker_threads);
  // The floor gets the tracker's port as its only argument and an empty environment; only corvane
  // needs the handshake.
  Child child(is_corvane ? corvane_binary() : std::string(FLOOR_BINARY),
              is_corvane ? std::vector<std::string>{} : std::vector{std::to_string(tracker.port())},
              is_corvane ? corvane_env(tracker.port()) : std::vector<std::string>{});
  if (is_corvane) handshake(child);
  Subject subject(is_corvane ? Subject::Kind::corvane : Subject::Kind::floor, child);
  // The process id goes to standard error so a profiler can be attached while standard output
  // keeps the result.
  std::fprintf(stderr, "pid %d\n", static_cast<int>(child.pid()));
  const auto start = Clock::now();
  const double cpu_before = cpu_seconds(child.pid());
  std::size_t calls = 0;
  // Rounds hold 20 windows of get_issue calls or 2 of search_issues; with 16 in flight, 320 or 32
  // calls.
  const std::size_t round = window * (tool == Tool::get_issue ? 20 : 2);
  // Time is checked only between rounds, so the run can exceed `seconds` by up to one round.
  while (ms_since(start) < seconds * 1000) {
    in_flight(subject, tracker, tool, window, round);
    calls += round;
  }
  const double elapsed = ms_since(start) / 1000;
  const double cpu = cpu_seconds(child.pid()) - cpu_before;
  std::printf("%zu calls in %.2f s: %.1f calls/s, %.1f us CPU a call\n", calls, elapsed,
              static_cast<double>(calls) / elapsed, cpu * 1e6 / static_cast<double>(calls));
  return child.finish();
}

// The start-up figures of the binary under measurement beside those of `other` (another build),
// measured in turns, which of the two goes first alternating, so that a machine whose load drifts
// weighs on both alike: e2e_bench --startup <other corvane> <repetitions>.
int compare_startup(const std::string& other, std::string_view repetitions_text) {
  // Each repetition spawns both builds twice, once idle and once with a first call.
  int repetitions = 0;
  std::from_chars(repetitions_text.data(), repetitions_text.data() + repetitions_text.size(),
                  repetitions);
  if (repetitions <= 0) die("usage: e2e_bench --startup <other corvane> <repetitions>");
  FakeTracker tracker(tracker_answers(), tracker_threads);
  const std::string binaries[] = {corvane_binary(), other};
  SpawnFigures figures[2];
  const RequestCheck check(tracker);
  for (int i = 0; i < repetitions; ++i) {
    for (int s = 0; s < 2; ++s) {
      // On even repetitions this build goes first, on odd ones the other build.
      const int which = (i + s) % 2;
      measure_spawn(binaries[which], corvane_env(tracker.port()), figures[which]);
    }
  }
  // Each build's spawn makes one get_issue call per repetition, hence twice the repetitions.
  check.expect(Tool::get_issue, 2 * static_cast<std::uint64_t>(repetitions), "the first calls");
  std::printf("this build: %s\nother build: %s\n%d repetitions each, load average %s\n\n",
              binaries[0].c_str(), binaries[1].c_str(), repetitions, load_average().c_str());
  std::printf("| figure | this build | other build | ratio |\n|---|---|---|---|\n");
  // The ratio column is this build's median over the other build's.
  const auto row = [](const char* figure, const std::vector<double>& mine,
                      const std::vector<double>& theirs) {
    const Stats a = stats(mine);
    const Stats b = stats(theirs);
    std::printf("| %s | %s | %s | %sx |\n", figure, show(a).c_str(), show(b).c_str(),
                fixed(a.median / b.median, 2).c_str());
  };
  row("spawn to initialize reply, ms", figures[0].to_initialize_ms, figures[1].to_initialize_ms);
  row("first get_issue, sent on the initialize reply, ms", figures[0].first_call_ms,
      figures[1].first_call_ms);
  row("spawn to that first get_issue reply, ms", figures[0].to_first_reply_ms,
      figures[1].to_first_reply_ms);
  row("idle RSS after handshake, MiB", figures[0].idle_rss_mib, figures[1].idle_rss_mib);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    // Exactly three arguments with --startup, or five with --load; anything else stops with the
    // usage text.
    if (argc == 4 && std::string_view(argv[1]) == "--startup") {
      return compare_startup(argv[2], argv[3]);
    }
    if (argc != 6 || std::string_view(argv[1]) != "--load") {
      die("usage: e2e_bench [--load <corvane|floor> <get_issue|search_issues> <in flight> "
          "<seconds> | --startup <other corvane> <repetitions>]");
    }
    return load(argv[2], argv[3], argv[4], argv[5]);
  }
  const auto run_start = Clock::now();
  FakeTracker tracker(tracker_answers(), tracker_threads);
  std::printf("corvane end to end: %s\n", corvane_binary().c_str());
  std::printf("%u logical processors, load average %s at start, fake tracker on %zu threads\n\n",
              std::thread::hardware_concurrency(), load_average().c_str(), tracker_threads);
  // Flushed so the header appears before the long measurement when standard output is a pipe or
  // file.
  std::fflush(stdout);

  // The start-up figures come first, from their own children, before the long-lived subjects
  // start.
  const SpawnFigures spawns = measure_spawns(tracker);

  Child corvane_child(corvane_binary(), {}, corvane_env(tracker.port()));
  Child floor_child(FLOOR_BINARY, {std::to_string(tracker.port())}, {});
  handshake(corvane_child);
  Subject corvane(Subject::Kind::corvane, corvane_child);
  Subject floor(Subject::Kind::floor, floor_child);
  Subject* subjects[] = {&corvane, &floor};

  // tools/list is measured on corvane only, since the floor speaks no JSON-RPC.
  const std::vector<double> list_times = measure_tools_list(corvane_child);
  // Checked before any timing, so broken answers stop the run early.
  check_results(corvane);

  // Warm-up: connections made, schema caches and allocators filled on every thread.
  for (Subject* subject : subjects) {
    // The CPU time of the warm-up calls is discarded.
    double ignored = 0;
    one_at_a_time(*subject, tracker, Tool::get_issue, 100, ignored);
    one_at_a_time(*subject, tracker, Tool::search_issues, 10, ignored);
    in_flight(*subject, tracker, Tool::get_issue, 64, 640);
    in_flight(*subject, tracker, Tool::search_issues, 64, 64);
  }

  std::vector<Row> rows;
  rows.push_back({"spawn to initialize reply",
                  {stats(spawns.to_initialize_ms), {}},
                  "ms",
                  Row::Target::below,
                  5});
  rows.push_back(
      {"first get_issue, sent on the initialize reply", {stats(spawns.first_call_ms), {}}, "ms"});
  rows.push_back(
      {"spawn to that first get_issue reply", {stats(spawns.to_first_reply_ms), {}}, "ms"});
  rows.push_back({"tools/list round trip", {stats(list_times), {}}, "ms"});
  rows.push_back(
      {"idle RSS after handshake", {stats(spawns.idle_rss_mib), {}}, "MiB", Row::Target::below, 8});

  for (Tool tool : {Tool::get_issue, Tool::search_issues}) {
    const Sizes sizes = sizes_for(tool);
    const std::string name(tool_name(tool));

    // Index 0 holds corvane's figures and 1 the floor's, in the order of `subjects`.
    std::vector<double> latency[2];
    double cpu[2] = {0, 0};
    for (int block = 0; block < latency_blocks; ++block) {
      for (int s = 0; s < 2; ++s) {
        // Alternating which subject goes first spreads slow drifts of the machine over both.
        const int which = (block + s) % 2;
        auto times =
            one_at_a_time(*subjects[which], tracker, tool, sizes.latency_calls, cpu[which]);
        latency[which].insert(latency[which].end(), times.begin(), times.end());
      }
    }
    rows.push_back({name + " latency, 1 in flight",
                    {stats(latency[0]), stats(latency[1])},
                    "ms",
                    Row::Target::ratio_at_most,
                    1.2});

    std::vector<Row> cpu_rows;
    // Total latency calls per subject, for example 10 blocks of 50 get_issue calls give 500.
    const double calls_at_one = static_cast<double>(latency_blocks * sizes.latency_calls);
    // One total over all latency calls, so the median, minimum and maximum are the same value.
    const Stats cpu_at_one[2] = {
        {cpu[0] * 1e6 / calls_at_one, cpu[0] * 1e6 / calls_at_one, cpu[0] * 1e6 / calls_at_one},
        {cpu[1] * 1e6 / calls_at_one, cpu[1] * 1e6 / calls_at_one, cpu[1] * 1e6 / calls_at_one}};
    cpu_rows.push_back({name + " CPU per call, 1 in flight",
                        {cpu_at_one[0], cpu_at_one[1]},
                        "us",
                        Row::Target::ratio_at_most,
                        1.5});

    for (std::size_t window : {std::size_t{16}, std::size_t{64}}) {
      const std::size_t calls = window == 16 ? sizes.calls_16 : sizes.calls_64;
      std::vector<double> rate[2];
      std::vector<double> cpu_per_call[2];
      for (int round = 0; round < throughput_rounds; ++round) {
        for (int s = 0; s < 2; ++s) {
          const int which = (round + s) % 2;
          const Round r = in_flight(*subjects[which], tracker, tool, window, calls);
          rate[which].push_back(r.calls_per_second);
          cpu_per_call[which].push_back(r.cpu_us_per_call);
        }
      }
      const std::string at = ", " + std::to_string(window) + " in flight";
      // Throughput has a target only at 64 in flight: corvane at least 0.8 times the floor's rate.
      rows.push_back({name + " throughput" + at,
                      {stats(rate[0]), stats(rate[1])},
                      "calls/s",
                      window == 64 ? Row::Target::ratio_at_least : Row::Target::none,
                      0.8});
      cpu_rows.push_back({name + " CPU per call" + at,
                          {stats(cpu_per_call[0]), stats(cpu_per_call[1])},
                          "us",
                          Row::Target::ratio_at_most,
                          1.5});
    }
    // A tool's CPU rows follow all its latency and throughput rows in the table.
    rows.insert(rows.end(), cpu_rows.begin(), cpu_rows.end());
  }

  // VmHWM is the peak resident size over the whole run, read while the child still runs.
  const auto peak = [](Child& child) {
    const double mib = static_cast<double>(status_kib(child.pid(), "VmHWM")) / 1024;
    return Stats{mib, mib, mib};
  };
  // Read before finish(), since a reaped process has no /proc entry left.
  rows.push_back({"peak RSS (VmHWM)", {peak(corvane_child), peak(floor_child)}, "MiB"});

  // Both children end only after every figure is taken, and either non-zero status stops the run
  // before the table.
  const int corvane_status = corvane_child.finish();
  const int floor_status = floor_child.finish();
  if (corvane_status != 0 || floor_status != 0) {
    die("exit statuses: corvane " + std::to_string(corvane_status) + ", floor " +
        std::to_string(floor_status));
  }

  // The counts given here come from the same constants and sizes the loops used.
  std::printf(
      "Each cell: median (min-max). Latency: %d get_issue and %d search_issues calls a "
      "subject; throughput and its CPU figures: %d rounds a subject;\nCPU at 1 in flight: "
      "total over the latency calls. Every call checked: a tool result, and the tracker "
      "requests of the call (5 for get_issue, %zu for search_issues).\n\n",
      latency_blocks * sizes_for(Tool::get_issue).latency_calls,
      latency_blocks * sizes_for(Tool::search_issues).latency_calls, throughput_rounds,
      1 + issue_count);
  print_table(rows);
  std::printf("\nwhole run: %.1f s, load average %s at the end\n", ms_since(run_start) / 1000,
              load_average().c_str());
  return 0;
}
