// Benchmarks that compare the program's work with a plain host operation in
// the same run: each pair's ratio of their fastest repetitions is printed
// after the run, beside its goal.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct Ratio {
    std::string numerator;  // benchmark names as registered
    std::string denominator;
    std::string what;  // printed label
    double goal;       // the ratio should not exceed it
};

class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    // Plain text: the output goes to logs more often than to terminals.
    CollectingReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            // Over repetitions the fastest run is the one least disturbed by
            // the rest of the machine.
            double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            auto [it, added] = times_.emplace(run.run_name.function_name, seconds);
            if (!added) it->second = std::min(it->second, seconds);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Fastest repetition of each benchmark, in seconds.
    const std::map<std::string, double>& Times() const { return times_; }

  private:
    std::map<std::string, double> times_;
};

// A benchmark whose iteration runs `soundSeconds` of sound, reported as times
// real time: the sound's length over the fastest repetition's time.
struct Speed {
    std::string benchmark;
    double soundSeconds;
    std::string what;
    double goal;  // the speed should reach it
};

// Runs the registered benchmarks and prints each ratio and speed; returns 0.
inline int RunWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios,
                         const std::vector<Speed>& speeds = {}) {
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Ratio& r : ratios) {
        auto n = reporter.Times().find(r.numerator);
        auto d = reporter.Times().find(r.denominator);
        if (n == reporter.Times().end() || d == reporter.Times().end() || d->second <= 0) continue;
        double ratio = n->second / d->second;
        std::printf("ratio %s: %.3f (goal <= %g)%s\n", r.what.c_str(), ratio, r.goal,
                    ratio <= r.goal ? "" : "  ABOVE GOAL");
    }
    for (const Speed& s : speeds) {
        auto t = reporter.Times().find(s.benchmark);
        if (t == reporter.Times().end() || t->second <= 0) continue;
        double speed = s.soundSeconds / t->second;
        std::printf("speed %s: %.0fx real time (goal >= %g)%s\n", s.what.c_str(), speed, s.goal,
                    speed >= s.goal ? "" : "  BELOW GOAL");
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
