#pragma once
// A private data root per test, so the diagnostics folder, the user defaults and the phone's facts
// are the test's own; helpers to read and lay out the folder's files.
#include <cstdint>
#include <string>
#include <vector>

class DiagnosticsFolder {
public:
    // Points Config "data_root" and the standard user defaults at a fresh folder; fixes the phone's
    // facts the journal and the reports carry.
    DiagnosticsFolder();
    ~DiagnosticsFolder();

    std::string path(const std::string& name) const;
    // Sorted file names of the diagnostics folder.
    std::vector<std::string> names() const;
    std::vector<std::string> namesStartingWith(const std::string& prefix) const;
    std::vector<std::string> journalLines() const;
    std::string read(const std::string& name) const;
    void write(const std::string& name, const std::string& bytes) const;

    static constexpr uint64_t kAvailableBytes = 512ull * 1048576 + 1000;  // reads as 512 MiB
    static constexpr const char* kVendorId = "5B0A4F3E-1C2D-4E5F-8A9B-0C1D2E3F4A5B";
    static constexpr const char* kMachine = "iPhone14,2";
    static constexpr const char* kPhoneCode = "ABCD2345";

private:
    std::string root_;
};

// The journal line the application writes, whole: time, event and memory.
bool isWholeJournalLine(const std::string& line);
