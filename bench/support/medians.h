// The summaries printed after a bench's runs: each benchmark's time per
// iteration as the median of its repetitions (with --benchmark_repetitions
// or Repetitions(n); one run is its own median), never its fastest one, so
// that each side of a comparison is read the same fair way on a busy
// machine, with the range beside it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// Collects the nanoseconds per iteration of every repetition of every
// benchmark (wall clock, or processor time with `cpu`) while printing as the
// console does. Runs that stopped with an error are left out.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    explicit MedianReporter(bool cpu = false) : cpu_(cpu) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0)
                ns_[name_of(r)].push_back((cpu_ ? r.GetAdjustedCPUTime() : r.GetAdjustedRealTime()) *
                                          unit_ns(r.time_unit));
        ConsoleReporter::ReportRuns(runs);
    }

    // A benchmark is named by its function and arguments ("BM_Fill",
    // "BM_Scene/1280/800"), without its run settings (repetitions, times).
    static std::string name_of(const Run& r) {
        return r.run_name.args.empty() ? r.run_name.function_name : r.run_name.function_name + "/" + r.run_name.args;
    }

    // The median over the repetitions; 0 when the benchmark did not run.
    double median(const std::string& name) const {
        std::vector<double> v = times(name);
        if (v.empty())
            return 0;
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double fastest(const std::string& name) const {
        std::vector<double> v = times(name);
        return v.empty() ? 0 : v.front();
    }
    double slowest(const std::string& name) const {
        std::vector<double> v = times(name);
        return v.empty() ? 0 : v.back();
    }
    // a's median over b's; 0 when either did not run.
    double ratio(const std::string& a, const std::string& b) const {
        double ma = median(a), mb = median(b);
        return ma > 0 && mb > 0 ? ma / mb : 0;
    }

private:
    bool cpu_;
    std::map<std::string, std::vector<double>> ns_;

    std::vector<double> times(const std::string& name) const {
        auto it = ns_.find(name);
        if (it == ns_.end())
            return {};
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v;
    }
    static double unit_ns(benchmark::TimeUnit u) {
        switch (u) {
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kMicrosecond: return 1e3;
            case benchmark::kSecond: return 1e9;
            default: return 1;
        }
    }
};
