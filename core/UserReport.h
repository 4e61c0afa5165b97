#pragma once
// The launch's report of the user to the service: "update_user.php" with the user's identifier
// (the account id when signed in, else the phone's code) and the region of the phone's locale
// (left out when the locale has none); once the service has taken it, "send_recording.php" tells
// the service that this phone is not recording. Failures are logged; nothing is retried.
// Main thread; completions on the main queue.
namespace UserReport {

void send();

}  // namespace UserReport
