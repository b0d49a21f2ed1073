// The rights the installer gives each kind of folder, as SDDL; which folders may stand on the program's path, judged
// on given descriptors; and what it does in real folders: the placeholder and its own files made once, a path made
// folder by folder, a copy's folder removed without reaching past a second name of a file. Wine enforces none of
// these rights, keeps no descriptor it is given (a folder reads back with Wine's default) and makes no junction: only
// a real desk shows a user refused, or that setting a folder's descriptor leaves the files in it as they were.

#include "folder_rights.h"
#include "platform/wide_text_win.h"
#include "platform/work_paths.h"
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
        // Also what every folder made on the way to the program folder gets.
        {"program folder", FolderKind::Program, UsersOnFolder::Granted, L"D:P" + admins + L"(A;OICI;0x1200a9;;;BU)"},
        {"program folder, before users", FolderKind::Program, UsersOnFolder::NotYet, L"D:P" + admins},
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

TEST(FolderRights, AFolderMayStandOnTheProgramsPathOnlyWhenNobodyButAdministratorsCanChangeIt)
{
    const std::wstring trustedInstaller = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
    const std::wstring admins = L"(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    const struct {
        const char* name;
        std::wstring sddl;
        FolderVerdict verdict;
    } cases[] = {
        // As Windows sets them up: the drive's root lets Authenticated Users add folders of their own, and passes
        // Modify down to what they make; Program Files lets users and app packages read and run.
        {"a drive's root",
         L"O:" + trustedInstaller + L"D:PAI" + admins
             + L"(A;OICIIO;GA;;;CO)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)(A;;LC;;;AU)",
         FolderVerdict::Done},
        {"Program Files",
         L"O:" + trustedInstaller + L"D:PAI(A;;FA;;;" + trustedInstaller + L")(A;CIIO;GA;;;" + trustedInstaller
             + L")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)"
             + L"(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)(A;OICIIO;GXGR;;;AC)",
         FolderVerdict::Done},
        {"a folder an administrator made in a drive's root, with the Modify it passes down",
         L"O:BAD:AI(A;ID;FA;;;BA)(A;OICIIOID;GA;;;BA)(A;ID;FA;;;SY)(A;OICIIOID;GA;;;SY)(A;OICIID;0x1200a9;;;BU)"
         L"(A;ID;0x1301bf;;;AU)(A;OICIIOID;SDGXGWGR;;;AU)",
         FolderVerdict::OpenToUsers},
        {"the program folder as the installer leaves it", L"O:BAD:P" + admins + L"(A;OICI;0x1200a9;;;BU)",
         FolderVerdict::Done},
        {"a work folder, where users add files", L"O:BAD:P" + admins + L"(A;;0x1200ab;;;BU)(A;OIIO;0x13019f;;;BU)",
         FolderVerdict::OpenToUsers},
        {"users may add folders of their own, and nothing else", L"O:BAD:P" + admins + L"(A;;0x1200ad;;;BU)",
         FolderVerdict::Done},
        {"Everyone may add files", L"O:BAD:P" + admins + L"(A;;0x1200ab;;;WD)", FolderVerdict::OpenToUsers},
        {"INTERACTIVE may delete what it holds", L"O:BAD:P" + admins + L"(A;;0x1200e9;;;IU)",
         FolderVerdict::OpenToUsers},
        {"users may delete it", L"O:BAD:P" + admins + L"(A;;0x1300a9;;;BU)", FolderVerdict::OpenToUsers},
        {"users may change its attributes (an empty folder becomes a junction)",
         L"O:BAD:P" + admins + L"(A;;0x1201a9;;;BU)", FolderVerdict::OpenToUsers},
        {"users may re-permission it", L"O:BAD:P" + admins + L"(A;;WD;;;BU)", FolderVerdict::OpenToUsers},
        {"users may take it over", L"O:BAD:P" + admins + L"(A;;WO;;;BU)", FolderVerdict::OpenToUsers},
        {"Authenticated Users have everything", L"O:BAD:P" + admins + L"(A;;GA;;;AU)", FolderVerdict::OpenToUsers},
        {"a user's own account may write in it", L"O:BAD:P" + admins + L"(A;;FA;;;S-1-5-21-1-2-3-1001)",
         FolderVerdict::OpenToUsers},
        {"Modify only for what is made inside", L"O:BAD:P" + admins + L"(A;OICIIO;SDGXGWGR;;;AU)", FolderVerdict::Done},
        {"users denied everything", L"O:BAD:P" + admins + L"(D;;FA;;;BU)", FolderVerdict::Done},
        {"its creator's entry stands for its owner", L"O:SYD:P" + admins + L"(A;;FA;;;CO)(A;;FA;;;OW)",
         FolderVerdict::Done},
        {"owned by a user, with safe rights", L"O:S-1-5-21-1-2-3-1001D:P" + admins, FolderVerdict::ForeignOwner},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(
            ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
            << narrow(c.sddl);
        EXPECT_EQ(programPathVerdict(descriptor), c.verdict);
        LocalFree(descriptor);
    }

    // No list of rights at all lets everyone do anything (built by hand: Wine reads NO_ACCESS_CONTROL as an empty list).
    SECURITY_DESCRIPTOR withoutList;
    InitializeSecurityDescriptor(&withoutList, SECURITY_DESCRIPTOR_REVISION);
    DWORD sidSize = SECURITY_MAX_SID_SIZE;
    unsigned char administrators[SECURITY_MAX_SID_SIZE];
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sidSize));
    SetSecurityDescriptorOwner(&withoutList, administrators, FALSE);
    SetSecurityDescriptorDacl(&withoutList, TRUE, nullptr, FALSE);
    EXPECT_EQ(programPathVerdict(&withoutList), FolderVerdict::OpenToUsers);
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

// A handle as a program that reads a file or lists a folder holds it: others may only read it too.
HANDLE openForReading(const std::wstring& path)
{
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                       nullptr);
}

DWORD64 fileIndex(const std::wstring& path)
{
    HANDLE file =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION information{};
    GetFileInformationByHandle(file, &information);
    CloseHandle(file);
    return (DWORD64{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
}

TEST_F(FolderRightsInAFolder, AMissingFolderIsMadeAndGetsAPlaceholderThatReplacesASecondNameOfAnotherFile)
{
    CheckedFolder made(path("out"), FolderKind::Work);
    ASSERT_EQ(made.check().verdict, FolderVerdict::Done) << made.check().lastError;
    EXPECT_EQ(made.putPlaceholder().verdict, FolderVerdict::Done);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / "out" / kPlaceholderFileName));

    // A user's hard link in the placeholder's place, to a file of theirs: that file is left as it was.
    folder.write("in/de-un-usuario.txt", "de un usuario");
    ASSERT_TRUE(CreateHardLinkW(path("in/carpeta.ruvelta").c_str(), path("in/de-un-usuario.txt").c_str(), nullptr));
    CheckedFolder existing(path("in"), FolderKind::Work);
    ASSERT_EQ(existing.check().verdict, FolderVerdict::Done) << existing.check().lastError;
    EXPECT_EQ(existing.putPlaceholder().verdict, FolderVerdict::Done);
    EXPECT_EQ(read("in/carpeta.ruvelta"), "");
    EXPECT_EQ(read("in/de-un-usuario.txt"), "de un usuario");
}

TEST_F(FolderRightsInAFolder, AReaderOfTheFolderOrOfItsPlaceholderDoesNotStopAnUpgradeWhichKeepsThePlaceholder)
{
    {
        CheckedFolder first(path("out"), FolderKind::Work);
        ASSERT_EQ(first.putPlaceholder().verdict, FolderVerdict::Done);
    }
    const std::wstring placeholder = path("out") + L"\\" + wide(kPlaceholderFileName);
    const DWORD64 placed = fileIndex(placeholder);
    HANDLE listing = openForReading(path("out"));
    HANDLE reading = openForReading(placeholder);
    ASSERT_NE(listing, INVALID_HANDLE_VALUE);
    ASSERT_NE(reading, INVALID_HANDLE_VALUE);
    CheckedFolder again(path("out"), FolderKind::Work);
    EXPECT_EQ(again.check().verdict, FolderVerdict::Done) << again.check().lastError;
    EXPECT_EQ(again.putPlaceholder().verdict, FolderVerdict::Done);
    EXPECT_EQ(again.setDescriptor(folderDescriptor(FolderKind::Work)).verdict, FolderVerdict::Done);
    CloseHandle(reading);
    CloseHandle(listing);
    EXPECT_EQ(fileIndex(placeholder), placed);
}

TEST_F(FolderRightsInAFolder, APathIsMadeFolderByFolderAndWhatIsInTheWayIsNamed)
{
    auto making = [] {
        return CheckedPath::Making{folderDescriptor(FolderKind::Program),
                                   folderDescriptor(FolderKind::Program, UsersOnFolder::NotYet)};
    };
    const std::wstring program = path("Apps") + L"\\Pavesca Año\\..\\Pavesca Año\\Ruvelta\\";
    {
        CheckedPath checked(program, CheckedPath::Rule::OnlyAdministratorsChange, Hold::ToLook);
        EXPECT_EQ(checked.check().verdict, FolderVerdict::Done);
        EXPECT_EQ(checked.last(), nullptr);
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "Apps"));
    }
    {
        auto descriptors = making();
        CheckedPath made(program, CheckedPath::Rule::OnlyAdministratorsChange, Hold::ToChangeRights, &descriptors);
        ASSERT_EQ(made.check().verdict, FolderVerdict::Done) << made.check().lastError;
        ASSERT_NE(made.last(), nullptr);
        EXPECT_TRUE(made.last()->made());
        EXPECT_EQ(narrow(made.folder()), narrow(path("Apps") + L"\\Pavesca Año\\Ruvelta"));
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "Apps" / u8"Pavesca A\u00f1o" / "Ruvelta"));
    {
        auto descriptors = making();
        CheckedPath again(program, CheckedPath::Rule::OnlyAdministratorsChange, Hold::ToChangeRights, &descriptors);
        ASSERT_EQ(again.check().verdict, FolderVerdict::Done);
        EXPECT_FALSE(again.last()->made());
    }

    folder.write("Archivo", "un archivo donde iría una carpeta");
    const std::wstring blocked = path("Archivo") + L"\\Ruvelta";
    EXPECT_EQ(CheckedPath(blocked, CheckedPath::Rule::OnlyAdministratorsChange, Hold::ToLook).check().verdict,
              FolderVerdict::Done);
    auto descriptors = making();
    CheckedPath inTheWay(blocked, CheckedPath::Rule::OnlyAdministratorsChange, Hold::ToChangeRights, &descriptors);
    EXPECT_EQ(inTheWay.check().verdict, FolderVerdict::Failed);
    EXPECT_EQ(inTheWay.check().lastError, static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_EQ(narrow(inTheWay.folder()), narrow(path("Archivo")));
    EXPECT_EQ(inTheWay.last(), nullptr);

    for (const wchar_t* notWhole : {L"Ruvelta", L"C:\\"}) {
        CheckedPath refused(notWhole, CheckedPath::Rule::OnlyAdministratorsChange, Hold::ToLook);
        EXPECT_EQ(refused.check().lastError, static_cast<DWORD>(ERROR_BAD_PATHNAME)) << narrow(notWhole);
    }
}

TEST_F(FolderRightsInAFolder, AFolderGoesWithWhatItHoldsWithoutReachingPastASecondNameOfAFile)
{
    folder.write("copia/Ruvelta.exe", "programa");
    folder.write("copia/Guia/guia.html", "<p>guía</p>");
    folder.write("copia/Guia/imagenes/ventana.png", "png");
    folder.write("copia/de-otro.txt", "se queda");
    folder.write("fuera/cartera.txt", "cartera de un usuario");
    ASSERT_TRUE(CreateHardLinkW(path("copia/Guia/enlace.txt").c_str(), path("fuera/cartera.txt").c_str(), nullptr));
    {
        CheckedPath copy(path("copia"), CheckedPath::Rule::NoLinkNorForeignOwner, Hold::ToRemove);
        ASSERT_NE(copy.last(), nullptr);
        for (const wchar_t* name : {L"Ruvelta.exe", L"Guia", L"Desinstalar.exe"})
            EXPECT_EQ(copy.last()->removeName(name).verdict, FolderVerdict::Done) << narrow(name);
        EXPECT_EQ(copy.last()->removeWhenEmpty().verdict, FolderVerdict::Done);
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "copia" / "Guia"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "copia" / "Ruvelta.exe"));
    EXPECT_EQ(read("copia/de-otro.txt"), "se queda");
    EXPECT_EQ(read("fuera/cartera.txt"), "cartera de un usuario");

    std::filesystem::remove(folder.path() / "copia" / "de-otro.txt");
    {
        CheckedPath copy(path("copia"), CheckedPath::Rule::NoLinkNorForeignOwner, Hold::ToRemove);
        ASSERT_NE(copy.last(), nullptr);
        EXPECT_EQ(copy.last()->removeWhenEmpty().verdict, FolderVerdict::Done);
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "copia"));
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
