// The rights the installer gives each kind of folder, as SDDL, and what it does in a real folder: the placeholder and
// its own files made once. Wine enforces none of these rights, keeps no descriptor it is given (a folder reads back
// with Wine's default) and makes no junction: only a real desk shows a user refused, or that setting a folder's
// descriptor leaves the files in it as they were.

#include "folder_rights.h"
#include "support/temp_folder.h"

#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

namespace ruvelta::test {
namespace {

using namespace ruvelta::setup;

std::wstring sddlOf(PSECURITY_DESCRIPTOR descriptor)
{
    wchar_t* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                              &text, nullptr))
        return L"(not convertible)";
    std::wstring sddl = text;
    LocalFree(text);
    return sddl;
}

std::string narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// What the descriptor's entries give Users on the object itself (not what they pass down).
DWORD usersRightsOnItself(PSECURITY_DESCRIPTOR descriptor)
{
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    DWORD rights = 0;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        GetAce(dacl, i, reinterpret_cast<void**>(&ace));
        if (!(ace->Header.AceFlags & INHERIT_ONLY_ACE)
            && IsWellKnownSid(reinterpret_cast<PSID>(&ace->SidStart), WinBuiltinUsersSid))
            rights |= ace->Mask;
    }
    return rights;
}

TEST(FolderRights, EachKindOfFolderGetsAProtectedDescriptorOfItsOwn)
{
    // SYSTEM and Administrators: full control of everything. Users, on a folder they work in: list it, pass through
    // it, add files (0x1200ab); on its files only: read, write, delete (0x13019f); read and run: 0x1200a9.
    // P: nothing inherited from above.
    const std::wstring admins = L"(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    const std::wstring workIn = L"(A;;0x1200ab;;;BU)";
    const std::wstring changeFiles = L"(A;OIIO;0x13019f;;;BU)";
    const struct {
        const char* name;
        FolderKind kind;
        UsersOnFolder users;
        std::wstring intended;
    } cases[] = {
        {"settings folder", FolderKind::Settings, UsersOnFolder::Granted, L"D:P" + admins + workIn + changeFiles},
        {"settings folder, before users", FolderKind::Settings, UsersOnFolder::NotYet, L"D:P" + admins + changeFiles},
        {"work root", FolderKind::WorkRoot, UsersOnFolder::Granted, L"D:P" + admins + L"(A;;0x1200a9;;;BU)"},
        {"work root, before users", FolderKind::WorkRoot, UsersOnFolder::NotYet, L"D:P" + admins},
        {"work folder", FolderKind::Work, UsersOnFolder::Granted, L"D:P" + admins + workIn + changeFiles},
        {"work folder, before users", FolderKind::Work, UsersOnFolder::NotYet, L"D:P" + admins + changeFiles},
        {"program folder", FolderKind::Program, UsersOnFolder::Granted, L"D:P" + admins + L"(A;OICI;0x1200a9;;;BU)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SecurityDescriptor descriptor = folderDescriptor(c.kind, c.users);
        EXPECT_EQ(narrow(sddlOf(descriptor.get())), narrow(c.intended));
        // What would let a user replace the folder, or make it a junction once it is empty.
        const DWORD replace = DELETE | WRITE_DAC | WRITE_OWNER | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA
            | FILE_DELETE_CHILD | FILE_ADD_SUBDIRECTORY;
        EXPECT_EQ(usersRightsOnItself(descriptor.get()) & replace, 0u);
    }
}

TEST(FolderRights, ThePlaceholderIsOnlyReadByUsers)
{
    SecurityDescriptor descriptor = placeholderDescriptor();
    EXPECT_EQ(narrow(sddlOf(descriptor.get())), "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)");
}

class FolderRightsInAFolder : public ::testing::Test {
protected:
    std::wstring path(const std::string& relative) const { return (folder.path() / relative).wstring(); }
    std::string read(const std::string& relative) const { return folder.read(relative); }

    TempFolder folder;
};

TEST_F(FolderRightsInAFolder, AMissingFolderIsMadeAndGetsAPlaceholderThatReplacesAnyEntryOfItsName)
{
    CheckedFolder made(path("out"), FolderKind::Work);
    ASSERT_EQ(made.check().verdict, FolderVerdict::Done) << made.check().lastError;
    EXPECT_EQ(made.putPlaceholder().verdict, FolderVerdict::Done);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / "out" / kPlaceholderName));

    folder.write("in/carpeta.ruvelta", "puesto por un usuario");
    CheckedFolder existing(path("in"), FolderKind::Work);
    ASSERT_EQ(existing.check().verdict, FolderVerdict::Done) << existing.check().lastError;
    EXPECT_EQ(existing.putPlaceholder().verdict, FolderVerdict::Done);
    EXPECT_EQ(read("in/carpeta.ruvelta"), "");
}

TEST_F(FolderRightsInAFolder, ItsOwnFileIsMadeOnceAndAnExistingOneIsLeftAsItIs)
{
    CheckedFolder settings(path("Pavesca"), FolderKind::Settings);
    ASSERT_EQ(settings.check().verdict, FolderVerdict::Done);
    auto first = settings.createFileOnce(L"ieMST", "primera");
    EXPECT_EQ(first.outcome.verdict, FolderVerdict::Done);
    EXPECT_TRUE(first.created);
    auto second = settings.createFileOnce(L"ieMST", "segunda");
    EXPECT_EQ(second.outcome.verdict, FolderVerdict::Done);
    EXPECT_FALSE(second.created);
    EXPECT_EQ(read("Pavesca/ieMST"), "primera");
}

TEST_F(FolderRightsInAFolder, AFileIsNotAFolderAndAMissingFolderIsNotMadeByTheCheckAlone)
{
    folder.write("archivo", "x");
    EXPECT_EQ(CheckedFolder(path("archivo")).check().verdict, FolderVerdict::Missing);
    EXPECT_EQ(CheckedFolder(path("falta")).check().verdict, FolderVerdict::Missing);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "falta"));
}

}  // namespace
}  // namespace ruvelta::test
