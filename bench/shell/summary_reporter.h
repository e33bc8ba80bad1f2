// A console reporter that also keeps each run's time per iteration (µs), so
// a benchmark's main can print ratios between runs after they finish.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.iterations > 0 && !run.error_occurred)
                microseconds[run.benchmark_name()] = run.real_accumulated_time * 1e6 /
                                                     static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> microseconds;
};
