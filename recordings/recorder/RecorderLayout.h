#pragma once
// The spacings the recorder's views share.

// From the screen's edges.
constexpr double kStandardMargin = 20;
// Between neighbouring views.
constexpr double kStandardSpacing = 8;
