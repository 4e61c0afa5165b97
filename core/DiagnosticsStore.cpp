/*
 * Keeps the diagnostics folder's files. A died run's journal is moved aside with a rename that
 * never replaces another file. A payload is written to a synced temporary file and then renamed
 * into place. After each of these, keepNewest trims that prefix's files by modification time.
 * nextBatch walks sortedNames in name order and gathers what one report carries, plus the files to
 * delete, which remove deletes only when the caller asks.
 */
#include "DiagnosticsStore.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/DiagnosticsJournal.h"
#include "platform/base/Crypto.h"
#include "platform/base/Values.h"

namespace {

constexpr const char* kJournalName = "journal.log";
constexpr const char* kDiedPrefix = "died_";
constexpr const char* kDiedSuffix = ".log";
constexpr const char* kPayloadPrefix = "mx_";
constexpr const char* kPayloadSuffix = ".json";
// Once the plain name and the suffixes _2 to _1000 are all taken, the journal stays where it is
// and "" is returned.
constexpr int kMaxDiedNameTries = 1000;

// An empty file still reads as true with empty bytes; false comes only from a failure to open or
// read.
bool readFile(const std::string& path, std::string& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// fsync runs before the rename publishes the name, so the stored payload is already on disk. A
// write that returns 0 stops the loop and makes the check fail.
bool writeFileSynced(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t written = 0;
    while (written < bytes.size()) {
        auto result = write(fd, bytes.data() + written, bytes.size() - written);
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) break;
        written += static_cast<size_t>(result);
    }
    bool ok = written == bytes.size() && fsync(fd) == 0;
    // close is always called, and its failure also counts as a failure.
    return close(fd) == 0 && ok;
}

}  // namespace

std::string DiagnosticsStore::journalPath() const { return path(kJournalName); }

std::string DiagnosticsStore::keepJournalOfDeadRun(double unixTime) const {
    // The time is rounded to whole seconds, so two deaths in the same second share one stem.
    auto stem = kDiedPrefix + base::values::formatNumber(unixTime, "%.0f");
    for (int attempt = 1; attempt <= kMaxDiedNameTries; ++attempt) {
        auto name = stem + (attempt == 1 ? "" : "_" + std::to_string(attempt)) + kDiedSuffix;
        auto target = path(name);
        // RENAME_NOREPLACE fails with EEXIST instead of overwriting, which sends the loop to the
        // next name; a missing journal fails with another errno and returns "".
        if (renameat2(AT_FDCWD, journalPath().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            keepNewest(kDiedPrefix, kMaxDiedJournals);
            return target;
        }
        if (errno != EEXIST) return "";
    }
    return "";
}

void DiagnosticsStore::removeJournal() const { unlink(journalPath().c_str()); }

bool DiagnosticsStore::storePayload(const std::string& jsonText) const {
    auto uuid = base::crypto::uuidString();
    // The temporary name starts with ".", not "mx_", so nextBatch and keepNewest pass over it
    // while it is being written.
    auto temporary = path(".incoming-" + uuid);
    if (!writeFileSynced(temporary, jsonText)) {
        unlink(temporary.c_str());
        return false;
    }
    // A failed rename leaves no temporary file behind.
    if (rename(temporary.c_str(), path(kPayloadPrefix + uuid + kPayloadSuffix).c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    keepNewest(kPayloadPrefix, kMaxPayloads);
    return true;
}

void DiagnosticsStore::keepNewest(const std::string& prefix, size_t keep) const {
    std::vector<std::pair<std::filesystem::file_time_type, std::string>> files;
    std::error_code error;
    for (const auto& name : sortedNames()) {
        if (!name.starts_with(prefix)) continue;
        // The error is ignored: a file whose time cannot be read gets file_time_type::min(), so it
        // sorts as the oldest and is removed first.
        files.emplace_back(std::filesystem::last_write_time(path(name), error), name);
    }
    if (files.size() <= keep) return;
    // Newest first.
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = keep; i < files.size(); ++i) unlink(path(files[i].second).c_str());
}

std::vector<std::string> DiagnosticsStore::sortedNames() const {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder_, error), end; !error && entry != end;
         entry.increment(error)) {
        names.push_back(entry->path().filename().string());
    }
    // "died_" sorts before "mx_", so a died journal is reached before the payload limit can stop
    // the walk. "journal.log" and temporary files match neither prefix.
    std::sort(names.begin(), names.end());
    return names;
}

DiagnosticsStore::Batch DiagnosticsStore::nextBatch() const {
    Batch batch;
    size_t payloadsTaken = 0;
    bool journalTaken = false;
    for (const auto& name : sortedNames()) {
        // Payloads beyond four wait for a later batch.
        if (payloadsTaken == kMaxPayloadsPerReport) break;
        if (name.starts_with(kPayloadPrefix)) {
            ++payloadsTaken;
            // Added even when unreadable, so a bad payload is removed after the next delivery
            // instead of staying forever.
            batch.deliveredFiles.push_back(path(name));
            std::string text;
            // A payload that cannot be read as UTF-8 text goes without being reported.
            if (readFile(path(name), text) && !text.empty() && DiagnosticsJournal::lenientUtf8(text) == text) {
                batch.diagnostics.push_back({DiagnosticsReport::kindForPayload(text), std::move(text)});
            }
        } else if (name.starts_with(kDiedPrefix) && !journalTaken) {
            auto tail = DiagnosticsJournal::readTail(path(name));
            if (tail.empty()) {
                // The walk then goes on to the next died journal.
                unlink(path(name).c_str());
                continue;
            }
            batch.journal = std::move(tail);
            batch.deliveredFiles.push_back(path(name));
            journalTaken = true;
        }
    }
    return batch;
}

void DiagnosticsStore::remove(const std::vector<std::string>& paths) const {
    // Failures to unlink are ignored.
    for (const auto& file : paths) unlink(file.c_str());
}
