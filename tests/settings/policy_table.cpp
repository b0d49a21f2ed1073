// Prints the policies the program reads, one a line: name, registry type and, for numbers, the bounds. The
// administrative templates' test compares the templates with it.

#include "platform/text_codec.h"
#include "settings/policies.h"

#include <cstdio>
#include <string>

int main()
{
    using namespace ruvelta;
    for (const PolicyDefinition& policy : kPolicies) {
        const std::string name = toUtf8(policy.name);
        if (policy.type == PolicyRegistryValue::Type::text)
            std::printf("%s REG_SZ\n", name.c_str());
        else
            std::printf("%s REG_DWORD %u %u\n", name.c_str(), static_cast<unsigned>(policy.minimum),
                        static_cast<unsigned>(policy.maximum));
    }
    return 0;
}
