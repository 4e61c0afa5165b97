/*
 * option and flag each store a Flag whose apply closure holds a reference to the caller's
 * variable. Those variables must therefore outlive parse, and the defaults shown in the help are
 * their values at registration time. parse walks argv in order and sets aside arguments that match
 * the passOn prefix. It splits the rest at '=', looks up each name, takes a value inline or from
 * the next argument, and lets apply accept or refuse it.
 */
#pragma once
// The command line of a benchmark: each flag is declared with what it means, --help prints them,
// and an unknown flag, a missing or unreadable value is refused, so a typo never runs a long
// measurement with the defaults. Values come as `--name value` or `--name=value`.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class BenchArguments {
public:
    explicit BenchArguments(std::string description) : description_(std::move(description)) {}

    BenchArguments& option(const std::string& name, double& value, const std::string& help) {
        // An empty value, trailing text or a negative number is refused: "1.5" is stored, "-1" and
        // "2x" are refused, and "0" is accepted.
        return add(name, "N", help + " (" + shortest(value) + ")", [&value](const std::string& text) {
            char* end = nullptr;
            const double read = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || read < 0) return false;
            value = read;
            return true;
        });
    }
    // Integer options must be at least 1, so "0" is refused, as are "3.5" and "7s" because of
    // their trailing text.
    BenchArguments& option(const std::string& name, int& value, const std::string& help) {
        return add(name, "N", help + " (" + std::to_string(value) + ")", [&value](const std::string& text) {
            char* end = nullptr;
            const long read = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || read < 1) return false;
            value = int(read);
            return true;
        });
    }
    // An empty text is refused. The default appears in the help only when the variable starts
    // non-empty.
    BenchArguments& option(const std::string& name, std::string& value, const std::string& help) {
        return add(name, "TEXT", help + (value.empty() ? "" : " (" + value + ")"), [&value](const std::string& text) {
            value = text;
            return !text.empty();
        });
    }
    // The empty value name makes this a switch: parse passes it an empty value, and "--name=x" is
    // refused.
    BenchArguments& flag(const std::string& name, bool& value, const std::string& help) {
        flags_.push_back({name, "", help, [&value](const std::string&) {
                              value = true;
                              return true;
                          }});
        return *this;
    }
    // Arguments that start with `prefix` are kept for another parser (see `passedOn`).
    BenchArguments& passOn(const std::string& prefix) {
        passedPrefix_ = prefix;
        return *this;
    }

    // Nothing when the benchmark may run; otherwise the exit code (0 after --help, 2 after a refusal).
    std::optional<int> parse(int argc, char** argv) {
        // passedOn_ is rebuilt on each parse with argv[0] first, so the other parser sees an
        // ordinary argv. Its pointers point into argv and stay valid only as long as argv does.
        passedOn_ = {argv[0]};
        for (int index = 1; index < argc; ++index) {
            std::string argument = argv[index];
            // --help stops parsing at once with exit code 0, even when later arguments would be
            // refused.
            if (argument == "--help" || argument == "-h") {
                printHelp(argv[0]);
                return 0;
            }
            // The prefix is matched before any '=' split, so a passed-on "name=value" argument is
            // kept whole.
            if (!passedPrefix_.empty() && argument.starts_with(passedPrefix_)) {
                passedOn_.push_back(argv[index]);
                continue;
            }
            std::optional<std::string> inline_;
            // The split is at the first '=': "--rate=a=b" gives the name "--rate" and the value
            // "a=b".
            if (const auto equals = argument.find('='); equals != std::string::npos) {
                inline_ = argument.substr(equals + 1);
                argument.resize(equals);
            }
            // The search is linear, and when a name is declared twice the first declaration wins.
            const Flag* flag = find(argument);
            if (!flag) return refuse(argv[0], "unknown argument " + std::string(argv[index]));
            std::string value;
            if (!flag->valueName.empty()) {
                if (inline_) {
                    value = *inline_;
                } else if (index + 1 < argc) {
                    // The next argument is taken as the value even if it starts with "--": in
                    // "--count --help", "--help" becomes the count's value, and apply refuses it.
                    value = argv[++index];
                } else {
                    return refuse(argv[0], argument + " needs a value");
                }
            } else if (inline_) {
                return refuse(argv[0], argument + " takes no value");
            }
            if (!flag->apply(value)) return refuse(argv[0], "bad value for " + argument + ": " + value);
        }
        return std::nullopt;
    }

    // argv[0] and the arguments kept for another parser.
    std::vector<char*>& passedOn() { return passedOn_; }

private:
    struct Flag {
        std::string name;
        std::string valueName;  // empty for a switch
        std::string help;
        std::function<bool(const std::string&)> apply;
    };

    BenchArguments& add(const std::string& name, const std::string& valueName, const std::string& help,
                        std::function<bool(const std::string&)> apply) {
        flags_.push_back({name, valueName, help, std::move(apply)});
        return *this;
    }
    const Flag* find(const std::string& name) const {
        for (const auto& flag : flags_) {
            if (flag.name == name) return &flag;
        }
        return nullptr;
    }
    // %g keeps six significant digits: 0.25 prints as "0.25" and 1234567 as "1.23457e+06".
    static std::string shortest(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }
    void printHelp(const char* program) const {
        std::printf("%s\n\nusage: %s [options]\n", description_.c_str(), program);
        for (const auto& flag : flags_) {
            const std::string left = flag.name + (flag.valueName.empty() ? "" : " " + flag.valueName);
            std::printf("  %-22s %s\n", left.c_str(), flag.help.c_str());
        }
        // The prefix is listed with a '*' to mark every argument that begins with it.
        if (!passedPrefix_.empty()) std::printf("  %-22s passed on (see --help of that library)\n", (passedPrefix_ + "*").c_str());
        std::printf("  %-22s this text\n", "--help");
    }
    int refuse(const char* program, const std::string& reason) const {
        std::fprintf(stderr, "%s: %s (see --help)\n", program, reason.c_str());
        return 2;
    }

    std::string description_;
    std::vector<Flag> flags_;
    std::string passedPrefix_;
    std::vector<char*> passedOn_;
};
