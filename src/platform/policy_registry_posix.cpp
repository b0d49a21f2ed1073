/*
 * Answers every query with nothing, whichever scope or name is asked.
 */
#include "platform/policy_registry.h"

namespace ruvelta {

std::optional<PolicyRegistryValue> readPolicyValue(PolicyScope, std::u16string_view)
{
    return std::nullopt;
}

}  // namespace ruvelta
