#pragma once
// Whether the phone has a GPU for image work and WebRTC video (the platform's default Metal
// device). A setting on this machine: Config "gpu_present" (true by default, as on every phone
// the application supports); tests may override it. Without one, image work runs on the CPU.
#include <optional>

namespace sys {

class GraphicsDevice {
public:
    static bool systemDefaultAvailable();
};

}  // namespace sys
