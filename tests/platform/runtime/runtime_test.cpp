#include "platform/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include "tests/platform/os/no_descriptors_left.hpp"
#endif

#include "platform/runtime/blocking.hpp"
#include "platform/runtime/sync.hpp"

namespace platform::runtime {
namespace {

using State = os::EnvValue::State;

TEST(WorkerCount, AcceptsPositiveDecimalNumbersOnly) {
  const std::string name = "CORVANE_WORKER_THREADS";
  const std::string bad =
      name + " must be a positive decimal number that fits a machine word, not ";
  struct {
    os::EnvValue in;
    std::size_t count;  // when `error` is empty
    std::string error;
  } cases[] = {
      {{State::not_set, "", ""}, os::logical_processors(), ""},
      {{State::value, "4", ""}, 4, ""},
      {{State::value, "+4", ""}, 4, ""},
      {{State::value, "0004", ""}, 4, ""},
      {{State::value, "18446744073709551615", ""}, 18446744073709551615u, ""},
      {{State::value, "0", ""}, 0, name + " cannot be 0"},
      {{State::value, "+0", ""}, 0, name + " cannot be 0"},
      {{State::value, "", ""}, 0, bad + "\"\""},
      {{State::value, "+", ""}, 0, bad + "\"+\""},
      {{State::value, "++4", ""}, 0, bad + "\"++4\""},
      {{State::value, "-1", ""}, 0, bad + "\"-1\""},
      {{State::value, " 4", ""}, 0, bad + "\" 4\""},
      {{State::value, "4\n", ""}, 0, bad + "\"4\\n\""},
      {{State::value, "0x10", ""}, 0, bad + "\"0x10\""},
      {{State::value, "18446744073709551616", ""}, 0, bad + "\"18446744073709551616\""},
      {{State::not_unicode, "", "\"4\\xFF\""},
       0,
       name + " must be a positive decimal number, not \"4\\xFF\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.value + c.in.debug);
    const auto got = worker_count(c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, c.count);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

std::string exact(std::string_view text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return "^" + std::regex_replace(std::string(text), special, R"(\$&)") + "$";
}

TEST(FatalDeathTest, ReportsThreadLocationAndMessageThenAborts) {
  const int line = __LINE__ + 3;
  auto die = [] {
    os::set_current_thread_name("probe");
    fatal("invariant broken: \"x\"");
  };
  EXPECT_DEATH(die(), exact("fatal error in thread 'probe' at tests/platform/runtime/"
                            "runtime_test.cpp:" +
                            std::to_string(line) + ": invariant broken: \"x\"\n"));
}

asio::awaitable<void> throwing_task() {
  throw std::runtime_error("boom");
  co_return;
}

TEST(SpawnDeathTest, AnEscapedExceptionIsFatal) {
  const int line = __LINE__ + 4;
  auto die = [] {
    Runtime runtime(1);
    auto done = std::make_shared<Event>();
    spawn(runtime.executor(), throwing_task());
    runtime.run_main(done->wait());
  };
  EXPECT_DEATH(die(), exact("fatal error in thread 'corvane-worker' at tests/platform/runtime/"
                            "runtime_test.cpp:" +
                            std::to_string(line) + ": a task failed with an exception: boom\n"));
}

// Records events from several threads in the order they happen.
struct Trace {
  std::mutex mutex;
  std::vector<std::string> events;
  void add(std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  }
};

asio::awaitable<std::string> worker_task(std::shared_ptr<Event> done,
                                         std::shared_ptr<Trace> trace) {
  trace->add("task on " + os::current_thread_name());
  done->set();
  co_return "unused";
}

asio::awaitable<int> main_task(asio::any_io_executor workers, std::shared_ptr<Trace> trace) {
  trace->add("main on " + os::current_thread_name());
  auto done = std::make_shared<Event>();
  spawn(workers, worker_task(done, trace));
  co_await done->wait();
  trace->add("main resumed on " + os::current_thread_name());
  co_await done->wait();  // a wait on a raised event completes at once
  co_return 42;
}

TEST(Runtime, RunsMainOnTheCallingThreadAndTasksOnWorkers) {
  Runtime runtime(2);
  EXPECT_EQ(runtime.workers(), 2u);
  auto trace = std::make_shared<Trace>();
  std::string result;
  std::thread caller([&] {
    os::set_current_thread_name("main");
    result = std::to_string(runtime.run_main(main_task(runtime.executor(), trace)));
  });
  caller.join();
  EXPECT_EQ(result, "42");
  EXPECT_EQ(trace->events, (std::vector<std::string>{"main on main", "task on corvane-worker",
                                                     "main resumed on main"}));
}

asio::awaitable<std::string> where_am_i() {
  const WorkerThread* self = this_worker();
  if (self == nullptr) co_return "not a worker";
  const bool own = self->executor == co_await asio::this_coro::executor;
  co_return "worker " + std::to_string(self->index) + (own ? " on its own executor" : " elsewhere");
}

// `first`, then what `task` gives on each worker in turn.
asio::awaitable<std::vector<std::string>> then_on_each_worker(
    Runtime* runtime, std::string first, asio::awaitable<std::string> (*task)()) {
  std::vector<std::string> answers{std::move(first)};
  for (std::size_t i = 0; i < runtime->workers(); ++i) {
    auto answer = co_await asio::co_spawn(runtime->executor(i), task(), asio::use_awaitable);
    answers.push_back(std::move(answer));
  }
  co_return answers;
}

asio::awaitable<std::vector<std::string>> ask_each_worker(Runtime* runtime) {
  auto answers = co_await then_on_each_worker(
      runtime, this_worker() == nullptr ? "main is no worker" : "main is", &where_am_i);
  co_return answers;
}

TEST(Runtime, EachWorkerKnowsItsPlaceAndRunsItsOwnExecutor) {
  Runtime runtime(3);
  ASSERT_EQ(runtime.executors().size(), 3u);
  EXPECT_EQ(
      runtime.run_main(ask_each_worker(&runtime)),
      (std::vector<std::string>{"main is no worker", "worker 0 on its own executor",
                                "worker 1 on its own executor", "worker 2 on its own executor"}));
}

// Notes in `gone` when its context destroys its services. Added to a context after the services
// of the objects a test makes there, it is destroyed before them.
class ContextWatch final : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;
  ContextWatch(asio::execution_context& context, std::shared_ptr<std::atomic<bool>> gone)
      : service(context), gone_(std::move(gone)) {}
  ~ContextWatch() override { gone_->store(true); }

 private:
  void shutdown() override {}
  std::shared_ptr<std::atomic<bool>> gone_;
};

// Watches the context of `executor`: the flag is raised once its services are being destroyed.
std::shared_ptr<std::atomic<bool>> watch(const asio::any_io_executor& executor) {
  // The services of a timer and a strand come first.
  asio::steady_timer timer(executor);
  auto strand = asio::make_strand(executor);
  auto gone = std::make_shared<std::atomic<bool>>(false);
  asio::make_service<ContextWatch>(asio::query(executor, asio::execution::context), gone);
  return gone;
}

// A timer and a strand of one context, as the MCP service's state has, that note when they are
// destroyed whether their context still stood.
struct ObjectsOf {
  ObjectsOf(const asio::any_io_executor& executor, std::shared_ptr<std::atomic<bool>> gone_in,
            std::string name_in, std::shared_ptr<Trace> trace_in)
      : timer(executor),
        strand(asio::make_strand(executor)),
        gone(std::move(gone_in)),
        name(std::move(name_in)),
        trace(std::move(trace_in)) {}
  ~ObjectsOf() {
    trace->add(name + (gone->load() ? " outlived their context" : " went before their context"));
  }
  asio::steady_timer timer;
  asio::strand<asio::any_io_executor> strand;
  std::shared_ptr<std::atomic<bool>> gone;
  std::string name;
  std::shared_ptr<Trace> trace;
};

// Counts tasks that have reached their last wait.
struct Arrivals {
  explicit Arrivals(int count) : left(count) {}
  void arrive() {
    if (--left == 0) all.set();
  }
  std::atomic<int> left;
  Event all;
};

// Holds `held` while waiting on a timer of its own context that does not expire in a test.
// Arriving and starting the wait happen in one handler, so a worker stopped after the arrival
// has started the wait.
asio::awaitable<void> wait_on_timer([[maybe_unused]] std::shared_ptr<void> held,
                                    std::shared_ptr<Arrivals> arrivals) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, std::chrono::hours(1));
  arrivals->arrive();
  co_await timer.async_wait(asio::use_awaitable);
}

// Holds `held` while waiting in `channel`, which another task owns.
asio::awaitable<void> wait_in(Channel<int>* channel, [[maybe_unused]] std::shared_ptr<void> held,
                              std::shared_ptr<Arrivals> arrivals) {
  arrivals->arrive();
  auto value = co_await channel->receive();
  (void)value;
}

asio::awaitable<void> leave_tasks_pending(Runtime* runtime, std::shared_ptr<Trace> trace) {
  const auto worker = [runtime](std::size_t i) { return runtime->executor(i); };
  auto main = co_await asio::this_coro::executor;
  const auto worker_0_gone = watch(worker(0));
  const auto main_gone = watch(main);
  auto arrivals = std::make_shared<Arrivals>(4);
  // The last holder of objects of worker 0 waits on worker 1, as a request task holds the MCP
  // service's state.
  spawn(worker(1), wait_on_timer(std::make_shared<ObjectsOf>(worker(0), worker_0_gone,
                                                             "worker 0's, on worker 1", trace),
                                 arrivals));
  // The same, waiting in a channel that a task on worker 2 owns: only when that task is dropped
  // is this one's unwinding queued on worker 1.
  auto of_worker_2 = std::make_shared<Channel<int>>(1);
  spawn(worker(1),
        wait_in(of_worker_2.get(),
                std::make_shared<ObjectsOf>(worker(0), worker_0_gone,
                                            "worker 0's, on worker 1 in worker 2's channel", trace),
                arrivals));
  spawn(worker(2), wait_on_timer(std::move(of_worker_2), arrivals));
  // Objects of the main context, held on worker 0 after main has ended.
  spawn(worker(0), wait_on_timer(std::make_shared<ObjectsOf>(main, main_gone,
                                                             "main's, on worker 0", trace),
                                 arrivals));
  co_await arrivals->all.wait();
}

TEST(Runtime, DropsPendingTasksWhileTheContextsOfTheirObjectsStand) {
  auto trace = std::make_shared<Trace>();
  {
    Runtime runtime(3);
    runtime.run_main(leave_tasks_pending(&runtime, trace));
    EXPECT_EQ(trace->events, std::vector<std::string>{});
  }
  std::sort(trace->events.begin(), trace->events.end());
  EXPECT_EQ(trace->events, (std::vector<std::string>{
                               "main's, on worker 0 went before their context",
                               "worker 0's, on worker 1 in worker 2's channel went before their "
                               "context",
                               "worker 0's, on worker 1 went before their context",
                           }));
}

#ifndef _WIN32
// Waits a millisecond on a timer made here; any failure (a throw) reaches the caller.
asio::awaitable<std::string> wait_a_moment() {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
  auto [ec] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  co_return ec ? ec.message() : "waited";
}

asio::awaitable<std::vector<std::string>> wait_on_each_context(Runtime* runtime) {
  auto on_main = co_await wait_a_moment();
  auto waits = co_await then_on_each_worker(runtime, std::move(on_main), &wait_a_moment);
  co_return waits;
}

// The descriptor limit lowered to the descriptors in use: a context whose reactor came with the
// runtime makes timers all the same; one whose reactor came with its first timer cannot.
TEST(Runtime, TimersNeedNoDescriptorOnceTheRuntimeIsBuilt) {
  Runtime runtime(2);
  std::vector<std::string> waits;
  {
    const test_os::NoDescriptorsLeft limit;
    waits = runtime.run_main(wait_on_each_context(&runtime));
  }
  EXPECT_EQ(waits, (std::vector<std::string>{"waited", "waited", "waited"}));
}
#endif

asio::awaitable<void> produce(std::shared_ptr<Channel<int>> channel, std::shared_ptr<Trace> trace) {
  for (int i = 1; i <= 3; ++i) {
    const bool ok = co_await channel->send(i);
    trace->add("sent " + std::to_string(i) + (ok ? "" : " failed"));
  }
  channel->close();
  const bool after_close = co_await channel->send(4);
  trace->add(after_close ? "sent 4" : "send after close failed");
}

asio::awaitable<void> consume(std::shared_ptr<Channel<int>> channel, std::shared_ptr<Trace> trace) {
  auto executor = co_await asio::this_coro::executor;
  spawn(executor, produce(channel, trace));
  while (true) {
    // Let the producer run until it waits for room.
    for (int i = 0; i < 5; ++i)
      co_await asio::post(executor, asio::use_awaitable);
    auto value = co_await channel->receive();
    if (!value) break;
    trace->add("received " + std::to_string(*value));
  }
  trace->add("closed");
}

TEST(Channel, SendWaitsForRoomAndCloseDrainsTheRest) {
  Runtime runtime(1);
  auto trace = std::make_shared<Trace>();
  runtime.run_main(consume(std::make_shared<Channel<int>>(1), trace));
  EXPECT_EQ(trace->events,
            (std::vector<std::string>{"sent 1", "received 1", "sent 2", "received 2", "sent 3",
                                      "send after close failed", "received 3", "closed"}));
}

TEST(Channel, TrySendFailsWhenFullOrClosed) {
  Channel<int> channel(2);
  EXPECT_TRUE(channel.try_send(1));
  EXPECT_TRUE(channel.try_send(2));
  EXPECT_FALSE(channel.try_send(3));
  channel.close();
  EXPECT_FALSE(channel.try_send(4));
}

// What a waiter's context saw of the posts that resume it.
struct PostProbe {
  std::thread::id context_thread;
  std::atomic<bool> resumed{false};
  std::atomic<bool> posted{false};
  std::atomic<int> foreign_posts{0};
  std::atomic<int> resumed_during_post{0};
  // Copies of the executor that the posting thread let go of after the waiter had resumed: a
  // strand's executor would then touch a context that may be gone.
  std::atomic<int> released_after_resume{0};

  // From a thread other than the context's, after the post: waits a while for the waiter to
  // resume, as a thread that is slow to go on would, and tells whether it did.
  bool resumes_meanwhile() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (!resumed && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return resumed;
  }
};

// An executor of an io_context that, when another thread posts to it, stays inside the post for
// a while after the task is queued, as a thread that is slow to wake the context would, and notes
// whether the task has resumed meanwhile.
class ProbedExecutor {
 public:
  using Inner = decltype(asio::require(std::declval<asio::io_context::executor_type>(),
                                       asio::execution::blocking.never));

  ProbedExecutor(asio::io_context& io, PostProbe& probe)
      : inner_(asio::require(io.get_executor(), asio::execution::blocking.never)), probe_(&probe) {}
  ProbedExecutor(const ProbedExecutor&) = default;
  ProbedExecutor(ProbedExecutor&& other) noexcept
      : inner_(other.inner_), probe_(std::exchange(other.probe_, nullptr)) {}
  ProbedExecutor& operator=(const ProbedExecutor&) = default;
  ProbedExecutor& operator=(ProbedExecutor&& other) noexcept {
    inner_ = other.inner_;
    probe_ = std::exchange(other.probe_, nullptr);
    return *this;
  }
  ~ProbedExecutor() {
    if (probe_ == nullptr || !probe_->posted) return;
    if (std::this_thread::get_id() == probe_->context_thread) return;
    if (probe_->resumes_meanwhile()) ++probe_->released_after_resume;
  }

  asio::io_context& query(asio::execution::context_t) const noexcept {
    return asio::query(inner_, asio::execution::context);
  }
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  ProbedExecutor require(asio::execution::blocking_t::never_t) const { return *this; }

  template <class F>
  void execute(F&& f) const {
    asio::execution::execute(inner_, std::forward<F>(f));
    if (std::this_thread::get_id() == probe_->context_thread) return;
    ++probe_->foreign_posts;
    probe_->posted = true;
    if (probe_->resumes_meanwhile()) ++probe_->resumed_during_post;
  }

  bool operator==(const ProbedExecutor&) const noexcept = default;

 private:
  Inner inner_;
  PostProbe* probe_;
};

// A waiter resumed from another thread may end the last task its context's owner waits for, and
// the owner then destroys the context: the thread that resumed it must be done with the context,
// and with every copy of its executor, by then.
TEST(Event, AWaiterResumesOnlyOnceTheThreadThatSetItIsDoneWithItsContext) {
  int foreign_posts = 0;
  int resumed_during_post = 0;
  int released_after_resume = 0;
  // A trial in which the event is set before the wait begins resumes the waiter from its own
  // thread and shows nothing; such trials are repeated.
  for (int trial = 0; trial < 100 && foreign_posts == 0; ++trial) {
    asio::io_context io;
    PostProbe probe;
    probe.context_thread = std::this_thread::get_id();
    Event event;
    std::atomic<bool> waiting{false};
    auto work = asio::make_work_guard(io);
    std::thread setter([&] {
      while (!waiting)
        std::this_thread::yield();
      event.set();
    });
    asio::co_spawn(
        ProbedExecutor(io, probe),
        [&]() -> asio::awaitable<void> {
          waiting = true;
          co_await event.wait();
          probe.resumed = true;
          work.reset();
        },
        asio::detached);
    io.run();
    setter.join();
    foreign_posts += probe.foreign_posts;
    resumed_during_post += probe.resumed_during_post;
    released_after_resume += probe.released_after_resume;
  }
  ASSERT_GT(foreign_posts, 0);
  EXPECT_EQ(resumed_during_post, 0);
  EXPECT_EQ(released_after_resume, 0);
}

asio::awaitable<std::string> call_blocking(BlockingThread& thread) {
  auto where = co_await thread.run([] { return "job on " + os::current_thread_name(); });
  co_return where + ", resumed on " + os::current_thread_name();
}

TEST(BlockingThread, RunsJobsOnItsThreadAndResumesTheCaller) {
  Runtime runtime(1);
  BlockingThread thread("corvane-stdin");
  std::string result;
  std::thread caller([&] {
    os::set_current_thread_name("main");
    result = runtime.run_main(call_blocking(thread));
  });
  caller.join();
  EXPECT_EQ(result, "job on corvane-stdin, resumed on main");
}

// What the reading thread saw: how many reads it made, and at most how far it ran ahead of the
// values taken so far.
struct ReadCounts {
  std::atomic<int> reads{0};
  std::atomic<int> taken{0};
  std::atomic<int> most_ahead{0};
  Event fourth_read;
};

asio::awaitable<std::vector<int>> take_all(std::shared_ptr<ReadAhead<int>> input,
                                           std::shared_ptr<ReadCounts> counts) {
  std::vector<int> got;
  auto first = co_await input->next();  // starts the reading
  got.push_back(first.value_or(-1));
  ++counts->taken;
  // Two values queued, the fourth read and its value held back: nothing runs further ahead.
  co_await counts->fourth_read.wait();
  while (true) {
    auto value = co_await input->next();
    if (!value) break;
    got.push_back(*value);
    ++counts->taken;
  }
  co_return got;
}

TEST(ReadAhead, ReadsNoFurtherAheadThanItsQueueAndStopsAfterTheLastValue) {
  auto counts = std::make_shared<ReadCounts>();
  auto input = std::make_shared<ReadAhead<int>>(
      "corvane-stdin", 2,
      [counts] {
        const int n = ++counts->reads;
        // This read, less the values taken: at most this one, the queue's two and one that a
        // receiver has taken but not yet counted.
        const int ahead = n - counts->taken.load();
        if (ahead > counts->most_ahead.load()) counts->most_ahead.store(ahead);
        if (n == 4) counts->fourth_read.set();
        return n;
      },
      [](const int& n) { return n == 50; });
  Runtime runtime(1);
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i)
    expected[static_cast<std::size_t>(i)] = i + 1;
  EXPECT_EQ(runtime.run_main(take_all(input, counts)), expected);
  EXPECT_EQ(counts->reads.load(), 50);
  EXPECT_LE(counts->most_ahead.load(), 4);
}

using Chunk = std::expected<std::string, std::string>;

asio::awaitable<std::vector<std::string>> chunks_until_none(
    std::shared_ptr<ReadAhead<Chunk>> input) {
  std::vector<std::string> got;
  while (true) {
    auto chunk = co_await input->next();
    if (!chunk) break;
    got.push_back(*chunk ? "bytes \"" + **chunk + "\"" : "failed: " + chunk->error());
  }
  got.push_back("none");
  co_return got;
}

TEST(ReadAhead, KeepsTheOrderOfTheEndAndOfAFailure) {
  struct {
    std::string name;
    std::vector<Chunk> reads;
    std::vector<std::string> got;
  } cases[] = {
      {"end", {"a", "b", ""}, {"bytes \"a\"", "bytes \"b\"", "bytes \"\"", "none"}},
      {"failure",
       {"a", std::unexpected("Input/output error (os error 5)"), "never read"},
       {"bytes \"a\"", "failed: Input/output error (os error 5)", "none"}},
  };
  Runtime runtime(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reads = std::make_shared<std::size_t>(0);
    auto input = std::make_shared<ReadAhead<Chunk>>(
        "corvane-stdin", 1,
        [reads, script = c.reads] { return script[std::min((*reads)++, script.size() - 1)]; },
        [](const Chunk& chunk) { return !chunk || chunk->empty(); });
    EXPECT_EQ(runtime.run_main(chunks_until_none(input)), c.got);
    input.reset();  // joins the thread, which has stopped after the last value
    EXPECT_EQ(*reads, c.got.size() - 1);
  }
}

}  // namespace
}  // namespace platform::runtime
