#pragma once
// A resource root made for one test: language folders with small string tables, set as the
// application's resource root, with fresh user defaults and the localisation state started over.
#include <string>
#include <vector>

#include "tests/support/ManualClockTest.h"

class ResourceFixture : public RealClockTest {
protected:
    void SetUp() override;

    // Writes "<root>/<language>.lproj/Localizable.strings" with the given bytes.
    void writeTable(const std::string& language, const std::string& bytes);
    // "AppleLanguages" in the user defaults, then a fresh start of the bundles and localisation.
    void preferLanguages(const std::vector<std::string>& languages);
    void relaunch();

    std::string root_;
};
