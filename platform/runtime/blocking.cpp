// platform/runtime/blocking.cpp - the job loop of a blocking thread.
#include "platform/runtime/blocking.hpp"

#include <system_error>

#include "platform/os/os.hpp"
#include "platform/runtime/countdown.hpp"
#include "platform/runtime/runtime.hpp"

namespace platform::runtime {

std::thread start_named_thread(std::string name, std::move_only_function<void()> body) {
  Countdown named(1);
  std::thread thread;
  try {
    thread = std::thread([&named, name = std::move(name), body = std::move(body)]() mutable {
      os::set_current_thread_name(name);
      named.count_down();
      body();
    });
  } catch (const std::system_error& e) {
    fatal(std::string("could not start a blocking thread: ") + e.what());
  }
  named.wait();
  return thread;
}

BlockingThread::BlockingThread(std::string name)
    : state_(std::make_shared<State>()),
      thread_(start_named_thread(std::move(name), [state = state_] {
        std::unique_lock lock(state->mutex);
        while (true) {
          state->wake.wait(lock, [&] { return state->stopped || !state->jobs.empty(); });
          if (state->stopped) return;
          auto job = std::move(state->jobs.front());
          state->jobs.pop_front();
          state->busy = true;
          lock.unlock();
          job(*state);
          lock.lock();
          state->busy = false;
        }
      })) {}

void BlockingThread::abandon() {
  // Dropped jobs go last, after the lock is released: destroying one destroys its waiting task,
  // which may own this thread's owner.
  std::deque<std::move_only_function<void(State&)>> dropped;
  bool busy = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    dropped.swap(state_->jobs);
    busy = state_->busy;
  }
  state_->wake.notify_all();
  let_go_of_thread(busy);
}

BlockingThread::~BlockingThread() {
  abandon();
}

void BlockingThread::let_go_of_thread(bool busy) {
  if (!thread_.joinable()) return;
  // An idle thread sees `stopped` before it takes another job, so it ends at once; a busy one ends
  // after its job, which may never return.
  if (busy || thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void BlockingThread::enqueue(std::move_only_function<void(State&)> job) {
  {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
  }
  state_->wake.notify_one();
}

}  // namespace platform::runtime
