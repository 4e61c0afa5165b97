#include "core/link/QZRtc.h"

bool QZRtc::available() { return false; }

bool QZRtc::videoAvailable() { return available(); }
