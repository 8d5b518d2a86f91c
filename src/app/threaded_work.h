#pragma once

// What of the module runs on threads of its own: the HTTP clients' network
// managers (each with a Qt thread running an event loop), the picture
// decoders and the readers of large photo scans. All of it must end while
// the application object stands whole: a network thread that still delivers
// events while the application is destroyed takes the process down.
namespace kelmoro::app {

// Ends that work now, in order: the network managers first (their threads
// quit inside their destructors, requests under way fail without a word),
// then the decodes and scan readings still queued or running. Later use makes
// new managers and pools, so calling it twice, or before more work, is fine.
void endThreadedWork();

// Ends that work, as a last resort, when the application is destroyed
// without the module's shutdown. Idempotent.
void endThreadedWorkWithTheApplication();

} // namespace kelmoro::app
