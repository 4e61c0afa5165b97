/*
 * Returns the word after " ev=" on each journal line, in file order, and skips lines without it.
 */
#include "tests/support/JournalEvents.h"

#include <fstream>

std::vector<std::string> journalEventsIn(const std::string& journalPath) {
    std::vector<std::string> events;
    std::ifstream journal(journalPath);
    for (std::string line; std::getline(journal, line);) {
        const auto start = line.find(" ev=");
        if (start == std::string::npos) continue;
        // A line "t ev=boot availMB=5" gives "boot"; without a following space, the rest of the
        // line is taken.
        const auto end = line.find(' ', start + 4);
        events.push_back(line.substr(start + 4, end == std::string::npos ? std::string::npos : end - start - 4));
    }
    return events;
}
