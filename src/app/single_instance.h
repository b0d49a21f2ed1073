#pragma once
// One running copy per logon session. The first start holds a named mutex and answers a registered window message
// on its application window; a later start finds the mutex, broadcasts that message and ends.

#include <windows.h>

namespace ruvelta {

inline constexpr wchar_t kActivationMessageName[] = L"3F154732-CCDE-4BC7-9439-AFCD3BCFA84D";
inline constexpr wchar_t kInstanceMutexName[] = L"10D73234-C9F7-4C2D-BC7E-39B5820AF456";

// Registers the activation message and takes the instance mutex; when this copy is the first, installs the
// activation handler on the application window and returns true. False when another copy runs.
bool setUpInstanceGuard(HWND applicationWindow);

// Puts the activation handler in front of the application window's procedure (part of the set-up).
void installActivationHandler(HWND applicationWindow);

// Lets message through to window from programs with fewer rights, as when this copy runs elevated.
void allowFromLowerRights(HWND window, UINT message);

// Asks the running copy to come forward; waits a bounded time for each window of the desktop.
void broadcastActivation();

// Gives up the mutex so that a later start becomes the running copy. Safe to call twice.
void releaseInstanceGuard();

// The registered number of the activation message.
UINT activationMessage();

}  // namespace ruvelta
