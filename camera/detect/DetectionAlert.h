#pragma once
// The camera's detection alert: GET send_push.php?translationID=<the phone's code>&message=<type>
// on the service, which pushes the event to the camera's monitors. A failure is ignored and
// nothing retries; the sound alert writes the reply to the console, the motion alert ignores it.
// Any thread may send.
#include "camera/detect/PushMessageType.h"

class DetectionAlert {
public:
    enum class Reply { ignored, logged };
    static void send(PushMessageType type, Reply reply = Reply::ignored);
};
