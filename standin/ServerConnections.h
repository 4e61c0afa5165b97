#pragma once
// Drops the connection a request arrived on, before anything is written back, so the client sees
// the connection end without a reply. cpp-httplib does not hand its sockets to handlers: the socket
// is found among the process's descriptors by its two ends and shut down; cpp-httplib still owns
// and closes the descriptor.
#include <httplib.h>

namespace standin::ServerConnections {

// False when no socket with the request's two ends was found.
bool drop(const httplib::Request& request);

}  // namespace standin::ServerConnections
