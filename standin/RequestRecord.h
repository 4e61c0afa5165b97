#pragma once
// Turns a request as cpp-httplib parsed it into the RecordedRequest tests assert on: the query taken
// from the raw target (so form fields never mix into it), url-encoded form fields, a JSON body,
// multipart text fields and file parts, and header names in lower case.
#include <httplib.h>

#include "standin/StandinServer.h"

namespace standin {

RecordedRequest recordOf(const httplib::Request& request);

std::string lowerCaseAscii(std::string text);

// The named field from the form, else from the query.
std::optional<std::string> fieldOf(const RecordedRequest& request, const std::string& name);

}  // namespace standin
