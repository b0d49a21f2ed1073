// The rights a crash's dump is written with: the logs folder is every user's, the dump's memory the crashed user's.

#include "app/crash_report.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ruvelta::test {
namespace {

// Checks the access descriptor that crashDumpDescriptor builds for a user's SID, first as SDDL
// text and then by what Windows makes of it. grantsOf has the system parse the text and returns
// the entries in DACL order, with the protected flag through its reference parameter. Comparing
// both catches a text that matches but grants something else.
constexpr char16_t kAna[] = u"S-1-5-21-1004336348-1177238915-682003330-1001";

// What the descriptor grants, read back through the system: each entry's trustee and rights.
std::vector<std::pair<std::wstring, DWORD>> grantsOf(const std::wstring& sddl, bool& protectedDacl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    // The P after "D:" in the SDDL sets this bit.
    protectedDacl = (control & SE_DACL_PROTECTED) != 0;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    std::vector<std::pair<std::wstring, DWORD>> grants;
    // A null DACL yields an empty list, which matches no case here, though Windows takes it as
    // full access for everyone.
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        GetAce(dacl, i, &entry);
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(allowed->Header.AceFlags, 0) << "nothing passed on, nothing inherited";
        LPWSTR trustee = nullptr;
        // The SID lies inline at the entry's end, so the address of SidStart is the SID's.
        ConvertSidToStringSidW(&allowed->SidStart, &trustee);
        grants.emplace_back(trustee, allowed->Mask);
        LocalFree(trustee);
    }
    // dacl points into the descriptor, so this comes after the loop.
    LocalFree(descriptor);
    return grants;
}

TEST(CrashDumpRights, OnlyTheSystemTheAdministratorsAndTheCrashedUserMayOpenTheDump)
{
    // Grants follow the SDDL's order, as vectors compare element by element: SY reads back as
    // S-1-5-18, BA as S-1-5-32-544.
    const struct {
        std::u16string user;
        std::wstring sddl;
        std::vector<std::pair<std::wstring, DWORD>> grants;
    } cases[] = {
        {kAna,
         L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;S-1-5-21-1004336348-1177238915-682003330-1001)",
         {{L"S-1-5-18", FILE_ALL_ACCESS},
          {L"S-1-5-32-544", FILE_ALL_ACCESS},
          {L"S-1-5-21-1004336348-1177238915-682003330-1001", FILE_ALL_ACCESS}}},
        // A user the system does not name: the administrators alone.
        {u"", L"D:P(A;;FA;;;SY)(A;;FA;;;BA)", {{L"S-1-5-18", FILE_ALL_ACCESS}, {L"S-1-5-32-544", FILE_ALL_ACCESS}}},
    };
    for (const auto& c : cases) {
        const std::wstring sddl = crashDumpDescriptor(c.user);
        EXPECT_EQ(sddl, c.sddl);
        bool protectedDacl = false;
        EXPECT_EQ(grantsOf(sddl, protectedDacl), c.grants);
        EXPECT_TRUE(protectedDacl) << "nothing inherited from the folder, where Users may read";
    }
}

}  // namespace
}  // namespace ruvelta::test
