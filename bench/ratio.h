// Benchmarks that compare the program's work with a plain host operation in
// the same run: each pair's ratio of their fastest repetitions is printed
// after the run, beside its goal. The screen gets those lines only (and the
// fastest time of a benchmark that is in no ratio); Google Benchmark's own
// tables go where --benchmark_out sends them.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bench {

struct Ratio {
    std::string numerator;  // benchmark names as registered
    std::string denominator;
    std::string what;  // printed label
    double goal;       // the ratio should not exceed it
    // With no denominator benchmark, a limit the numerator is measured
    // against, in seconds.
    double limitSeconds = 0;
    bool atLeast = false;  // the ratio should reach the goal instead
};

// One line of a ratio beside its goal, `what` naming it. A ratio of anything
// to nothing, which only a peer much worse can show, is infinite.
inline void PrintRatio(const std::string& what, double numerator, double denominator, double goal,
                       bool atLeast) {
    double ratio =
        denominator > 0 ? numerator / denominator : std::numeric_limits<double>::infinity();
    bool met = atLeast ? ratio >= goal : ratio <= goal;
    std::printf("ratio %s: %.3f (goal %s %g)%s\n", what.c_str(), ratio, atLeast ? ">=" : "<=", goal,
                met       ? ""
                : atLeast ? "  BELOW GOAL"
                          : "  ABOVE GOAL");
}

struct Fastest {
    double seconds = 0;
    benchmark::TimeUnit unit = benchmark::kNanosecond;  // the one it is reported in
};

class CollectingReporter : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                std::printf("error %s: %s\n", run.benchmark_name().c_str(),
                            run.error_message.c_str());
                continue;
            }
            if (run.run_type != Run::RT_Iteration) continue;
            // Over repetitions the fastest run is the one least disturbed by
            // the rest of the machine.
            double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            auto [it, added] =
                times_.emplace(run.run_name.function_name, Fastest{seconds, run.time_unit});
            if (!added) it->second.seconds = std::min(it->second.seconds, seconds);
        }
    }
    const std::map<std::string, Fastest>& Times() const { return times_; }

  private:
    std::map<std::string, Fastest> times_;
};

// A benchmark whose iteration runs `soundSeconds` of sound, reported as times
// real time: the sound's length over the fastest repetition's time.
struct Speed {
    std::string benchmark;
    double soundSeconds;
    std::string what;
    double goal;  // the speed should reach it
};

// Runs the registered benchmarks, prints each ratio and speed, and the fastest
// time of every benchmark that is in none; returns 0.
inline int RunWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios,
                         const std::vector<Speed>& speeds = {}) {
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& times = reporter.Times();
    std::set<std::string> reported;
    for (const Ratio& r : ratios) {
        reported.insert(r.numerator);
        reported.insert(r.denominator);
        auto n = times.find(r.numerator);
        auto d = times.find(r.denominator);
        double denominator = r.denominator.empty() ? r.limitSeconds
                             : d == times.end()    ? 0
                                                   : d->second.seconds;
        if (n == times.end() || (denominator <= 0 && !(r.atLeast && n->second.seconds > 0))) {
            continue;
        }
        PrintRatio(r.what, n->second.seconds, denominator, r.goal, r.atLeast);
    }
    for (const Speed& s : speeds) {
        reported.insert(s.benchmark);
        auto t = times.find(s.benchmark);
        if (t == times.end() || t->second.seconds <= 0) continue;
        double speed = s.soundSeconds / t->second.seconds;
        std::printf("speed %s: %.0fx real time (goal >= %g)%s\n", s.what.c_str(), speed, s.goal,
                    speed >= s.goal ? "" : "  BELOW GOAL");
    }
    for (const auto& [name, fastest] : times) {
        if (reported.count(name) == 0) {
            std::printf("time %s: %.3g %s\n", name.c_str(),
                        fastest.seconds * benchmark::GetTimeUnitMultiplier(fastest.unit),
                        benchmark::GetTimeUnitString(fastest.unit));
        }
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
