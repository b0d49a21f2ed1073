#pragma once
// The program's policy keys in the registry, written as Group Policy writes them. Both keys are removed when this
// ends, and when it starts, for the tests that follow in the prefix.

#include "platform/policy_registry.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace ruvelta::test {

class PolicyValues {
public:
    PolicyValues();
    ~PolicyValues();
    PolicyValues(const PolicyValues&) = delete;
    PolicyValues& operator=(const PolicyValues&) = delete;

    // Each throws std::runtime_error when the registry refuses.
    void setText(PolicyScope scope, const std::wstring& name, const std::wstring& value) const;
    void setNumber(PolicyScope scope, const std::wstring& name, std::uint32_t value) const;
    // A value of any type, its bytes as given.
    void setRaw(PolicyScope scope, const std::wstring& name, DWORD type, const void* bytes, DWORD size) const;
    void remove(PolicyScope scope, const std::wstring& name) const;
    void removeAll() const;
};

}  // namespace ruvelta::test
