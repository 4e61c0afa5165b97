#pragma once
// The event names of a diagnostics journal file ("<time> ev=<name> availMB=<n>" lines), oldest
// first; nothing when the file is missing.
#include <string>
#include <vector>

std::vector<std::string> journalEventsIn(const std::string& journalPath);
