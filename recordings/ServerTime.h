#pragma once
// The service stamps recordings and events with a "yyyy-MM-dd HH:mm:ss" text in a fixed zone one
// hour ahead of UTC all year. The recordings list and the event history show such a stamp in the
// phone's own zone as "HH:mm dd.MM.yyyy"; a stamp that cannot be read shows as an empty text.
#include <string>

namespace ServerTime {
std::string localDisplay(const std::string& created);
}
