#pragma once
// The process-wide state every test starts from and leaves behind: each singleton of the
// application and of the platform under it as a fresh process has it, the main run loop empty, the
// configuration as read from its file, and user defaults and push registration in an empty store
// of their own. A fixture sets what it needs on top of this; the clock is the fixture's choice.
class ProcessState {
public:
    static void reset();
    // The same phone's next process: the application's state and the services it opens as a new
    // process starts them, on the configuration, stores, devices and network the test left.
    static void restartApplication();
};
