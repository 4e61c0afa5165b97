/*
 * Sets the process-wide C++ locale to de_DE.UTF-8 for the object's lifetime and checks that printf
 * output really uses the decimal comma.
 */
#include "tests/support/CommaDecimalLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale>
#include <stdexcept>
#include <string>

CommaDecimalLocale::CommaDecimalLocale() {
    try {
        // Setting a named locale as the global C++ locale also sets the C locale, which is why the
        // snprintf below sees it.
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::runtime_error&) {
        ADD_FAILURE() << "the locale de_DE.UTF-8 is missing: scripts/install-deps generates it";
        return;
    }
    char printed[32];
    std::snprintf(printed, sizeof printed, "%f", 0.5);
    active_ = std::string(printed) == "0,500000";
    if (!active_) ADD_FAILURE() << "de_DE.UTF-8 printed 0.5 as " << printed;
}

CommaDecimalLocale::~CommaDecimalLocale() {
    // Both the C++ and C locales go back to classic "C", even when the constructor failed halfway.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}
