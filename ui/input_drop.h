// Input that waited while a handler kept the window from answering (the firmware upload runs
// inside its click) would be carried out once the handler returns, long after the user gave it
// up. This throws it away instead.
#pragma once

// Delivers what waits in the queue now, except the user's clicks, key presses, wheel turns and
// shortcuts, which are dropped. Timers and socket notifiers are left for the event loop.
void DropWaitingInput();
