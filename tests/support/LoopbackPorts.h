#pragma once
// Ports on 127.0.0.1 for the servers the tests start: a free one to hand a server, and whether
// something accepts connections on one yet.
namespace loopback {

// A port the kernel just handed out and released at once; another process may still take it,
// so callers retry on a clash. 0 when none could be had.
int freePort();
bool acceptsConnections(int port);

}  // namespace loopback
