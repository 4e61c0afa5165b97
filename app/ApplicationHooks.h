#pragma once
// The wiring of start-up to the parts of the application above core: the pairing screens' reading
// of connect codes from links, and the live link's journal, reports and output volume.
struct AppHooks;

AppHooks applicationHooks();
