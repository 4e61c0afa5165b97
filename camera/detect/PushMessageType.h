#pragma once
// The event codes of the camera's alert requests: the "message" value of send_push.php. The
// service pushes the event to the camera's monitors and keeps it in the event history, where the
// same values come back as "push_type".
enum class PushMessageType : int {
    motion = 1,
    sound = 2,
    lowBattery = 3,
    noVideo = 5,  // sent by the service alone
};
