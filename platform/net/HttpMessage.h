#pragma once
// The plain parts of an HTTP exchange that every layer shares: header fields keyed without regard
// to case (as HTTP names are), and a response as it came back from the last hop of any redirects.
#include <map>
#include <string>
#include <strings.h>

namespace net {

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

using HeaderMap = std::map<std::string, std::string, CaseInsensitiveLess>;

struct Response {
    std::string data;
    int statusCode = 0;  // 0 when no reply arrived
    HeaderMap headerFields;
    std::string finalUrl;  // after redirects
};

}  // namespace net
