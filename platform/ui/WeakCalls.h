#pragma once
// The weak calls now live in platform/base; this name stays until its last users move.
#include "platform/base/WeakCalls.h"

namespace ui {
using base::WeakCalls;
}  // namespace ui
