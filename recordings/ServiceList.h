#pragma once
// The list requests of the recordings list and the event history: a GET on the API base for the
// signed-in user (its identifier and request token), with the reply taken as raw bytes, and the
// reply's "data" read out of it. Both screens treat an unreadable reply as an empty list.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace ServiceList {
using Success = std::function<void(const std::string& body)>;
using Failure = std::function<void()>;

void fetch(const std::string& endpoint, Success success, Failure failure);
// The reply's "data" when it is a list; an empty list for anything else.
nlohmann::json dataList(const std::string& body);
// The item's member when it is a text; empty otherwise.
std::string textMember(const nlohmann::json& item, const char* name);
}  // namespace ServiceList
