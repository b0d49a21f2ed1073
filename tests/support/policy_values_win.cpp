/*
 * Writes and clears values under one policy key, in the machine hive or the user hive as the scope
 * chooses. The typed setters pass their bytes through setRaw(), and check() turns a refused
 * registry call into an exception.
 */
#include "support/policy_values_win.h"

#include <stdexcept>

namespace ruvelta::test {

namespace {

constexpr wchar_t kPolicyKey[] = L"SOFTWARE\\Policies\\Ruvelta";

HKEY rootOf(PolicyScope scope)
{
    return scope == PolicyScope::machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

void check(LSTATUS status, const char* what)
{
    if (status != ERROR_SUCCESS)
        throw std::runtime_error(std::string("the registry refused to ") + what + ": " + std::to_string(status));
}

}  // namespace

PolicyValues::PolicyValues()
{
    removeAll();
}

PolicyValues::~PolicyValues()
{
    removeAll();
}

void PolicyValues::setRaw(PolicyScope scope, const std::wstring& name, DWORD type, const void* bytes, DWORD size) const
{
    check(RegSetKeyValueW(rootOf(scope), kPolicyKey, name.c_str(), type, bytes, size), "write a policy");
}

void PolicyValues::setText(PolicyScope scope, const std::wstring& name, const std::wstring& value) const
{
    // REG_SZ data is sized in bytes and includes the terminator: "abc" gives (3 + 1) * 2 = 8.
    setRaw(scope, name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void PolicyValues::setNumber(PolicyScope scope, const std::wstring& name, std::uint32_t value) const
{
    const DWORD number = value;
    setRaw(scope, name, REG_DWORD, &number, sizeof number);
}

void PolicyValues::remove(PolicyScope scope, const std::wstring& name) const
{
    // A value that is not there throws here, unlike in removeAll().
    check(RegDeleteKeyValueW(rootOf(scope), kPolicyKey, name.c_str()), "remove a policy");
}

void PolicyValues::removeAll() const
{
    for (const PolicyScope scope : {PolicyScope::machine, PolicyScope::user}) {
        const LSTATUS status = RegDeleteTreeW(rootOf(scope), kPolicyKey);
        // A key that was never made is already the wanted state, so only other errors throw.
        if (status != ERROR_FILE_NOT_FOUND)
            check(status, "remove the policies");
        RegDeleteKeyW(rootOf(scope), kPolicyKey);
    }
}

}  // namespace ruvelta::test
