/*
 * Sends the end-of-session message synchronously: the window has handled it on return.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "tests/support/session_end.h"

void SendSessionEnd(const QWidget& window) {
  ::SendMessageW(reinterpret_cast<HWND>(window.winId()), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
}
