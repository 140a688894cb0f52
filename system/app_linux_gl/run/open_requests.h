#pragma once
// Open requests on their way to the application: the launch's own kavodisplay:// URLs, and those a later
// launch hands over through the service socket. They wait until the application object is initialised,
// then reach it on the main thread in the order they came: g_url_params becomes the request's last URL
// and on_open_urls gets them all. A handed-over request also raises the main window, with or without
// URLs (a second launch without arguments brings the running instance to the front).
#include "core/fbstring.h"

namespace kavo::shell {

// Main thread, at the start of a run: the launch's own URLs wait for the application.
void begin_open_requests(fbvector<fbstring> launch_urls);
// Any thread (the listener's): queued, delivered by a main-thread job.
void queue_handed_over_request(fbvector<fbstring> urls);
// Main thread, once the application is initialised: what waits is delivered now, the rest as it comes.
void open_requests_ready();
// Main thread, at the end of a run: what still waits is dropped.
void end_open_requests();

}  // namespace kavo::shell
