/*
 * A handler thread queues work with a shared UiCall and sleeps on it, while another thread takes
 * entries in order of arrival and runs them. The queue's lock guards the deque and the closed
 * flag; each UiCall has its own lock for its state and answer. Shared ownership keeps a UiCall
 * alive for a late answer after its handler has returned.
 */
#include "sip/ui_queue.h"

#include <utility>

void UiCall::answer(ServeReply reply) {
    std::lock_guard<std::mutex> guard(lock);
    if (done) return;
    result = std::move(reply);
    done = true;
    answered.notify_all();
}

void UiCall::answer(int status, std::string body, std::string type) {
    answer(ServeReply{status, std::move(body), std::move(type)});
}

bool UiCall::wait(std::chrono::milliseconds limit, ServeReply* reply) {
    std::unique_lock<std::mutex> guard(lock);
    if (!answered.wait_for(guard, limit, [this] { return done; })) return false;
    *reply = result;
    return true;
}

bool UiCall::start() {
    std::lock_guard<std::mutex> guard(lock);
    if (abandoned) return false;
    started = true;
    return true;
}

void UiCall::abandon() {
    std::lock_guard<std::mutex> guard(lock);
    // start() takes the same lock, so whichever comes first decides whether the work is dropped or
    // runs.
    if (!started) abandoned = true;
}

ServeReply UiQueue::call(Work work, std::chrono::milliseconds limit) {
    auto call = std::make_shared<UiCall>();
    {
        std::lock_guard<std::mutex> guard(lock);
        if (closed) return {503, "the handheld is stopping\n"};
        if (waiting.size() >= SERVE_PENDING_LIMIT) return {503, "too many requests are waiting\n"};
        waiting.push_back({std::move(work), call});
    }
    arrived.notify_one();
    ServeReply reply;
    if (call->wait(limit, &reply)) return reply;
    // A request that has not started is dropped; one that has started goes
    // on, and its answer is ignored.
    call->abandon();
    return {503, "the handheld did not answer in time\n"};
}

bool UiQueue::runOne(std::chrono::milliseconds wait) {
    Entry entry;
    {
        std::unique_lock<std::mutex> guard(lock);
        if (!arrived.wait_for(guard, wait, [this] { return !waiting.empty(); })) return false;
        entry = std::move(waiting.front());
        waiting.pop_front();
    }
    // False here means a dropped entry, not an empty queue: others may still be waiting.
    if (!entry.call->start()) return false;
    entry.work(entry.call);
    return true;
}

void UiQueue::close() {
    std::deque<Entry> left;
    {
        std::lock_guard<std::mutex> guard(lock);
        closed = true;
        left.swap(waiting);
    }
    // Answered after the queue's lock is released; work that runOne has already taken is not in
    // this list and goes on.
    for (Entry& entry : left) entry.call->answer(503, "the handheld is stopping\n");
}
