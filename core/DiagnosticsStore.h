#pragma once
// The diagnostics folder and its files: the current journal ("journal.log"), journals of runs that
// ended without a clean exit ("died_<unix time>.log") and stored system payloads
// ("mx_<uuid>.json"). Chooses what one report of stored diagnostics carries and removes files only
// when told that report was delivered. Not thread-safe: the diagnostics queue is its only user.
#include <string>
#include <vector>

#include "core/DiagnosticsReport.h"

class DiagnosticsStore {
public:
    static constexpr size_t kMaxPayloadsPerReport = 4;
    // Kept while no report gets through; beyond these the oldest go (a journal is under 100 KB).
    static constexpr size_t kMaxDiedJournals = 8;
    static constexpr size_t kMaxPayloads = 32;

    explicit DiagnosticsStore(std::string folder) : folder_(std::move(folder)) {}
    const std::string& folder() const { return folder_; }
    std::string journalPath() const;

    // Renames the journal of a run that died to "died_<time>.log"; when that name is taken (two
    // such launches in one second) it becomes "died_<time>_2.log" and so on, never replacing the
    // other file. The new path, or "" when there was no journal or it could not be moved. Only the
    // newest kMaxDiedJournals are kept.
    std::string keepJournalOfDeadRun(double unixTime) const;
    void removeJournal() const;

    // Writes the payload to a fresh "mx_<uuid>.json" through a temporary file, so a half-written
    // payload is never taken. False on a file error. Only the newest kMaxPayloads are kept.
    bool storePayload(const std::string& jsonText) const;

    struct Batch {
        std::vector<DiagnosticsEntry> diagnostics;
        std::string journal;
        // Removed once the report is delivered: every payload file taken (also the empty or
        // unreadable ones) and the died journal whose tail is sent.
        std::vector<std::string> deliveredFiles;

        bool hasContent() const { return !diagnostics.empty() || !journal.empty(); }
    };
    // In name order: up to kMaxPayloadsPerReport payload files, and the tail of the first died
    // journal that has any text (an empty one is removed at once: it has nothing to send).
    Batch nextBatch() const;
    void remove(const std::vector<std::string>& paths) const;

private:
    std::vector<std::string> sortedNames() const;
    // Removes the files of that prefix beyond the newest `keep`.
    void keepNewest(const std::string& prefix, size_t keep) const;
    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    std::string folder_;
};
