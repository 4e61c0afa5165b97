/*
 * Gives each test its own diagnostics folder and fixed device facts. The constructor installs a
 * fresh data root, stores the phone code in the user defaults, and sets the values that journal
 * lines and reports carry. The destructor resets the shared QZDiagnostics and the device, and
 * removes the data root. The helpers list, read and write raw bytes in QZDiagnostics::dirPath().
 */
#include "DiagnosticsFolder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "core/DefaultsKeys.h"
#include "core/QZDiagnostics.h"
#include "platform/base/Config.h"
#include "platform/base/UserDefaults.h"
#include "platform/system/Device.h"
#include "tests/support/FreshPhone.h"

DiagnosticsFolder::DiagnosticsFolder() {
    root_ = fresh_phone::install("diagnostics");
    base::UserDefaults::standard().setString(kPhoneCode, DefaultsKey::kOneCodePerDevice);
    auto& device = sys::Device::current();
    // 512 MiB plus 1000 bytes, which the journal shows as availMB=512 because partial mebibytes
    // are dropped.
    device.setAvailableMemory(kAvailableBytes);
    device.setVendorIdentifier(kVendorId);
    device.setMachineName(kMachine);
    device.setSystemVersion("16.4");
    device.setBundleIdentifier("com.zorvik.app");
    device.setShortVersion("3.2.0");
    device.setBuildVersion("320");
}

DiagnosticsFolder::~DiagnosticsFolder() {
    QZDiagnostics::resetSharedForTesting();
    sys::Device::current().resetForTesting();
    base::Config::shared().remove(base::ConfigKey::kDataRoot);
}

std::string DiagnosticsFolder::path(const std::string& name) const { return QZDiagnostics::dirPath() + "/" + name; }

std::vector<std::string> DiagnosticsFolder::names() const {
    std::vector<std::string> found;
    // Directory order is unspecified, so the names are sorted below.
    for (const auto& entry : std::filesystem::directory_iterator(QZDiagnostics::dirPath())) {
        found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> DiagnosticsFolder::namesStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& name : names()) {
        // rfind from position 0 only matches at the start, so this is a prefix test.
        if (name.rfind(prefix, 0) == 0) found.push_back(name);
    }
    return found;
}

std::vector<std::string> DiagnosticsFolder::journalLines() const {
    std::istringstream text(read("journal.log"));
    std::vector<std::string> lines;
    // getline strips each '\n', and a last line without one still counts.
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

std::string DiagnosticsFolder::read(const std::string& name) const {
    std::ifstream file(path(name), std::ios::binary);
    // Read in binary so bytes come back unchanged; a missing file yields an empty string.
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void DiagnosticsFolder::write(const std::string& name, const std::string& bytes) const {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // next read.
    std::ofstream(path(name), std::ios::binary) << bytes;
}

bool isWholeJournalLine(const std::string& line) {
    // Matches a timestamp with a ±hhmm offset, " ev=" followed by a non-space character, and "
    // availMB=" with digits, all without the trailing newline. The greedy ".*" lets an event
    // contain spaces.
    static const std::regex whole(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} ev=\S.* availMB=\d+)");
    return std::regex_match(line, whole);
}
