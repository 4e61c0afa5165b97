#pragma once
// What the camera screen keeps for the whole process rather than per screen: the info poll's tick
// count and the time of the last restart forced by a wrong publishing address, so reopening the
// screen neither restarts the count nor lifts the pause between restarts. A process starts them
// at zero; the test harness does so again before each test.

void resetStreamScreenProcessState();
