#pragma once
// The values an administrator sets for the program through Group Policy: under SOFTWARE\Policies\Ruvelta, of the
// machine (HKLM) or of the user (HKCU).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ruvelta {

enum class PolicyScope { machine, user };

struct PolicyRegistryValue {
    // REG_SZ, REG_DWORD, a REG_DWORD whose data is not four bytes, anything else.
    enum class Type { text, number, brokenNumber, other };
    Type type = Type::other;
    std::u16string text;
    std::uint32_t number = 0;
};

// The value of that name in the scope's policy key; nothing when there is none (nor any key). Outside Windows there
// is no policy.
std::optional<PolicyRegistryValue> readPolicyValue(PolicyScope scope, std::u16string_view name);

}  // namespace ruvelta
