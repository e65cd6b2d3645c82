#pragma once
// Runs a job over a picture's rows in two halves at once: the calling thread takes the top
// half while a helper thread, kept for the purpose, takes the bottom. Converting a decoded
// picture this way costs half the wall time of doing it on the decode thread alone, which
// stays busy decoding the next one. One caller at a time.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace host {

class RowHalves {
public:
    // `job(first_row, row_count)`; the split falls on a multiple of `align` rows.
    using Job = std::function<void(int first_row, int row_count)>;

    RowHalves();
    RowHalves(const RowHalves&) = delete;
    RowHalves& operator=(const RowHalves&) = delete;
    ~RowHalves();

    // Returns when both halves are done.
    void run(int rows, int align, const Job& job);

private:
    void serve();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const Job* job_ = nullptr;
    int first_ = 0;
    int count_ = 0;
    std::uint64_t asked_ = 0;
    std::uint64_t finished_ = 0;
    bool stopping_ = false;
    std::thread helper_;
};

}  // namespace host
