#pragma once
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// One figure per paired run (a ratio of the two sides in the same window), summed up over the
// runs as `ratio <name> <median>` with the minimum, median and maximum.
class RunRatios {
public:
    // A run without a figure (a side showed nothing) is left out and said so.
    void add(const std::string& name, std::optional<double> value) {
        for (auto& [known, values, missing] : ratios_) {
            if (known != name) continue;
            if (value) {
                values.push_back(*value);
            } else {
                ++missing;
            }
            return;
        }
        ratios_.push_back({name, value ? std::vector<double>{*value} : std::vector<double>{}, value ? 0 : 1});
    }
    void print() const {
        for (auto [name, values, missing] : ratios_) {
            if (values.empty()) {
                std::printf("ratio %s -   (no run gave a figure)\n", name.c_str());
                continue;
            }
            std::sort(values.begin(), values.end());
            const double median = values.size() % 2 ? values[values.size() / 2]
                                                    : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
            std::printf("ratio %s %.2f   (min %.2f, median %.2f, max %.2f over %zu runs%s)\n", name.c_str(), median,
                        values.front(), median, values.back(), values.size(),
                        missing ? (", " + std::to_string(missing) + " without a figure").c_str() : "");
        }
    }

private:
    struct Ratio {
        std::string name;
        std::vector<double> values;
        int missing;
    };
    std::vector<Ratio> ratios_;
};

// a / b when both are known and b is above 0.
inline std::optional<double> quotient(std::optional<double> a, std::optional<double> b) {
    if (!a || !b || *b <= 0) return std::nullopt;
    return *a / *b;
}
