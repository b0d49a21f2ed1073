#include "platform/file_owner.h"

namespace ruvelta {

bool isMachineAccountSid(std::u16string_view sid)
{
    constexpr std::u16string_view kMachineAccounts[] = {
        u"S-1-5-18",                                                        // SYSTEM
        u"S-1-5-32-544",                                                    // Administrators
        u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",  // TrustedInstaller
    };
    for (const std::u16string_view account : kMachineAccounts)
        if (sid == account)
            return true;
    return false;
}

}  // namespace ruvelta
