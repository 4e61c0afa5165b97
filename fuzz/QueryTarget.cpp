// Query parsing (connect links, the stand-in's view of our requests): whatever the text, the
// items it yields come back unchanged through the builder and the parser.
#include <string_view>

#include "fuzz/FuzzTargets.h"
#include "platform/net/QueryBuilder.h"

void fuzzQuery(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto items = net::QueryBuilder::parse(text);
    net::QueryBuilder rebuilt;
    for (const auto& [name, value] : items) rebuilt.add(name, value);
    if (net::QueryBuilder::parse(rebuilt.build()) != items) fuzzCheckFailed("query items change through build and parse");
}
