/*
 * Reads one policy value straight from the registry on each call, so a changed policy shows at the
 * next read. A first query learns only type and size; a second one, limited to that type, fetches
 * the data, and a value that vanished or changed type in between comes back as nothing.
 */
#include "platform/policy_registry.h"

#include <windows.h>

#include <string>

namespace ruvelta {

namespace {

constexpr wchar_t kPolicyKey[] = L"SOFTWARE\\Policies\\Ruvelta";

}  // namespace

std::optional<PolicyRegistryValue> readPolicyValue(PolicyScope scope, std::u16string_view name)
{
    const HKEY root = scope == PolicyScope::machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const std::wstring valueName(name.begin(), name.end());
    DWORD type = REG_NONE;
    DWORD size = 0;
    // RRF_NOEXPAND leaves a REG_EXPAND_SZ value its own type, so it ends as Type::other with no
    // text.
    if (RegGetValueW(root, kPolicyKey, valueName.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    PolicyRegistryValue value;
    if (type == REG_DWORD && size != sizeof(DWORD)) {
        value.type = PolicyRegistryValue::Type::brokenNumber;
    } else if (type == REG_DWORD) {
        DWORD number = 0;
        size = sizeof number;
        if (RegGetValueW(root, kPolicyKey, valueName.c_str(), RRF_RT_REG_DWORD, nullptr, &number, &size)
            != ERROR_SUCCESS)
            return std::nullopt;
        value.type = PolicyRegistryValue::Type::number;
        value.number = number;
    } else if (type == REG_SZ) {
        // The size includes the ending NUL, which RegGetValueW adds when the stored text lacks it.
        std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        if (RegGetValueW(root, kPolicyKey, valueName.c_str(), RRF_RT_REG_SZ, nullptr, text.data(), &size)
            != ERROR_SUCCESS)
            return std::nullopt;
        // Cuts the spare room and the NUL: "abc" reports 8 bytes, gets 5 characters of buffer and
        // ends as 3.
        text.resize(wcsnlen(text.c_str(), text.size()));
        value.type = PolicyRegistryValue::Type::text;
        value.text.assign(text.begin(), text.end());
    }
    return value;
}

}  // namespace ruvelta
