#pragma once
// Two things compared in alternating rounds: each round times both, a few repetitions each, and
// the result is the median of the rounds' ratios. A shared machine that slows down part way then
// slows both sides of a round alike instead of whichever benchmark happened to run at the time.
// Both CPU time and wall time are kept: the CPU ratio is the steadier one while other programs
// compete for the cores, the wall ratio the one to use when a side works in other processes.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace bench {

struct Seconds {
    double cpu = 0;
    double wall = 0;
};

struct Round {
    Seconds first;  // per call
    Seconds second;
};

struct Comparison {
    std::vector<Round> rounds;
    Seconds median_ratio;  // first / second
    Seconds median_first;
    Seconds median_second;
};

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Whose CPU time counts: the calling thread's, or the whole process's when a side works in
// threads of its own (the painter scales large images on worker threads).
enum class Cpu { Thread, Process };

inline double cpu_seconds(Cpu whose) {
    timespec now{};
    clock_gettime(whose == Cpu::Thread ? CLOCK_THREAD_CPUTIME_ID : CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// `f` called `calls` times; seconds per call.
inline Seconds time_calls(const std::function<void()>& f, int calls, Cpu whose) {
    using Clock = std::chrono::steady_clock;
    const double cpu = cpu_seconds(whose);
    const auto wall = Clock::now();
    for (int i = 0; i < calls; ++i) f();
    return {(cpu_seconds(whose) - cpu) / calls, std::chrono::duration<double>(Clock::now() - wall).count() / calls};
}

// `first` and `second` are each called often enough per round to last about `side_seconds`
// (counted once, from a warm-up call of each); which of them goes first alternates by round.
inline Comparison interleaved(int rounds, const std::function<void()>& first, const std::function<void()>& second,
                              Cpu whose = Cpu::Thread, double side_seconds = 0.02) {
    auto calls_for = [&](const std::function<void()>& f) {
        const double once = std::max(time_calls(f, 1, whose).wall, 1e-9);
        return std::max(1, static_cast<int>(side_seconds / once));
    };
    const int first_calls = calls_for(first);
    const int second_calls = calls_for(second);
    Comparison out;
    for (int r = 0; r < rounds; ++r) {
        Round round;
        if (r % 2 == 0) {
            round.first = time_calls(first, first_calls, whose);
            round.second = time_calls(second, second_calls, whose);
        } else {
            round.second = time_calls(second, second_calls, whose);
            round.first = time_calls(first, first_calls, whose);
        }
        out.rounds.push_back(round);
    }
    auto median_of = [&](auto seconds_of) {
        std::vector<double> cpu, wall;
        for (const Round& round : out.rounds) {
            const Seconds s = seconds_of(round);
            cpu.push_back(s.cpu);
            wall.push_back(s.wall);
        }
        return Seconds{median(cpu), median(wall)};
    };
    out.median_ratio = median_of([](const Round& r) {
        return Seconds{r.first.cpu / r.second.cpu, r.first.wall / r.second.wall};
    });
    out.median_first = median_of([](const Round& r) { return r.first; });
    out.median_second = median_of([](const Round& r) { return r.second; });
    return out;
}

// The comparison as a benchmark's counters: the median ratios, and each side's median time per
// call in microseconds. Registered with Iterations(1): the rounds are the repetitions.
inline void report(benchmark::State& state, const Comparison& c) {
    state.counters["ratio_cpu"] = c.median_ratio.cpu;
    state.counters["ratio_wall"] = c.median_ratio.wall;
    state.counters["first_cpu_us"] = c.median_first.cpu * 1e6;
    state.counters["second_cpu_us"] = c.median_second.cpu * 1e6;
    state.counters["rounds"] = static_cast<double>(c.rounds.size());
}

// Runs the comparison as the whole body of a benchmark registered with Iterations(1).
inline void compare(benchmark::State& state, int rounds, const std::function<void()>& first,
                    const std::function<void()>& second, Cpu whose = Cpu::Thread) {
    Comparison c;
    for (auto _ : state) c = interleaved(rounds, first, second, whose);
    report(state, c);
}

}  // namespace bench
