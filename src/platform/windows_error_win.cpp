/*
 * Words a failed Windows call in two ways: the system's own message, tidied by systemReasonText,
 * or a caller's label with the code in hexadecimal.
 */
#include "platform/windows_error.h"

#include "platform/file_system_internal.h"
#include "platform/system_owned_win.h"
#include "platform/text_codec.h"
#include "platform/wide_text_win.h"

#include <windows.h>

#include <cstdio>

namespace ruvelta {

std::u16string windowsErrorText(unsigned long code)
{
    SystemOwned<wchar_t*, LocalFree> buffer;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(buffer.receive()), 0, nullptr);
    std::u16string text(asUtf16(buffer.get()), length);
    // The length is 0 when the look-up fails, so code 12345 without a message becomes "System
    // error 12345".
    if (text.empty())
        text = u"System error " + fromAscii(std::to_string(code));
    return systemReasonText(text);
}

std::string windowsFailure(std::string_view what, unsigned long code)
{
    char hex[16];
    // Pads to eight digits: code 5 gives "0x00000005".
    std::snprintf(hex, sizeof hex, "0x%08lX", code);
    return std::string(what) + " (" + hex + ")";
}

}  // namespace ruvelta
