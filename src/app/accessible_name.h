#pragma once
// A name that screen readers announce for a control whose own text cannot serve (a box's text is what the user
// typed, the log's text is the log): the system's accessible object for the control, with the name replaced.

#include <windows.h>

#include <string>

namespace ruvelta {

// The answer to WM_GETOBJECT for OBJID_CLIENT: the control's standard accessible object named name; 0 (the
// system's own object) when it cannot be made.
LRESULT accessibleObjectNamed(HWND control, WPARAM flags, const std::wstring& name);

}  // namespace ruvelta
