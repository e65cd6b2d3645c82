/*
 * Splits a row job between the caller and one long-lived helper thread. The bottom part is handed
 * over through fields guarded by one mutex. Counting requests and completions lets each side tell
 * when the other is done.
 */
#include "host/h264/row_halves.h"

#include <pthread.h>

namespace host {

RowHalves::RowHalves() : helper_([this] { serve(); }) {}

RowHalves::~RowHalves() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    helper_.join();
}

void RowHalves::run(int rows, int align, const Job& job) {
    // The split is rows/2 rounded down to a multiple of align: 1080 rows with align 2 split at
    // 540, and 5 rows at 2. Fewer than 2 * align rows give 0, and the caller runs them whole.
    const int top = rows / 2 / align * align;
    if (top == 0) {
        job(0, rows);
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        job_ = &job;
        first_ = top;
        count_ = rows - top;
        ++asked_;
    }
    wake_.notify_one();
    job(0, top);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return finished_ == asked_; });
    job_ = nullptr;
}

void RowHalves::serve() {
    // A thread takes its creator's name otherwise, and would pass for a decode thread.
    pthread_setname_np(pthread_self(), "remote-rgba");
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || finished_ != asked_; });
        if (stopping_) return;
        const Job& job = *job_;
        const int first = first_, count = count_;
        lock.unlock();
        job(first, count);
        lock.lock();
        // Matching the counters is what the caller's wait checks.
        finished_ = asked_;
        done_.notify_one();
    }
}

}  // namespace host
