#pragma once
// Switches the process (C and C++ locales) to German, whose numbers take a decimal comma, for the
// scope's lifetime, then back to "C". scripts/install-deps generates the locale; a missing one
// fails the test rather than skipping it.
class CommaDecimalLocale {
public:
    CommaDecimalLocale();
    ~CommaDecimalLocale();
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    // Whether the locale is in force: printf writes 0.5 as "0,500000".
    bool active() const { return active_; }

private:
    bool active_ = false;
};
