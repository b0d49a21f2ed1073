// The deletions that an uninstall run in place left for the next restart, cancelled for a reinstall into that folder.

#include "restart_handover.h"

#include <gtest/gtest.h>

namespace ruvelta::test {
namespace {

using namespace ruvelta::setup;
using Operations = std::vector<std::wstring>;

// The pending list is flat and read in twos: a path, then what is to happen to it, the layout in
// which Windows keeps renames put off until the next start. An entry can be dropped only together
// with its partner; removing one of the two would shift all later pairs.
TEST(RestartHandover, OnlyTheDeletionsOfTheGivenPathsAreCancelled)
{
    const Operations paths = {L"C:\\Program Files\\Ruvelta\\Desinstalar.exe", L"C:\\Program Files\\Ruvelta"};
    const struct {
        const char* name;
        Operations pending;
        Operations kept;
    } cases[] = {
        {"nothing waits", {}, {}},
        {"the uninstaller and its folder, as the uninstall left them",
         {L"\\??\\C:\\Program Files\\Ruvelta\\Desinstalar.exe", L"", L"\\??\\C:\\Program Files\\Ruvelta", L""},
         {}},
        {"letter case ignored", {L"\\??\\c:\\program files\\ruvelta\\DESINSTALAR.EXE", L""}, {}},
        {"the folder listed with a trailing separator", {L"\\??\\C:\\Program Files\\Ruvelta\\", L""}, {}},
        {"another folder whose name starts the same stays",
         {L"\\??\\C:\\Program Files\\Ruvelta Año\\", L""},
         {L"\\??\\C:\\Program Files\\Ruvelta Año\\", L""}},
        {"other programs' deletions and renames stay",
         {L"\\??\\C:\\Otro\\viejo.dll", L"", L"\\??\\C:\\Program Files\\Ruvelta", L"", L"\\??\\C:\\Otro\\nuevo.dll",
          L"!\\??\\C:\\Otro\\uso.dll"},
         {L"\\??\\C:\\Otro\\viejo.dll", L"", L"\\??\\C:\\Otro\\nuevo.dll", L"!\\??\\C:\\Otro\\uso.dll"}},
        {"a rename of a given path is no deletion",
         {L"\\??\\C:\\Program Files\\Ruvelta\\Desinstalar.exe", L"\\??\\C:\\Otro\\Desinstalar.exe"},
         {L"\\??\\C:\\Program Files\\Ruvelta\\Desinstalar.exe", L"\\??\\C:\\Otro\\Desinstalar.exe"}},
        {"a file in the folder is not the folder",
         {L"\\??\\C:\\Program Files\\Ruvelta\\Ruvelta.exe.anterior", L""},
         {L"\\??\\C:\\Program Files\\Ruvelta\\Ruvelta.exe.anterior", L""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the whole list, so the order and spelling of what is kept count too: the
        // leading ! of a rename's target must come back unchanged.
        EXPECT_EQ(withoutDeletionsOf(c.pending, paths), c.kept);
    }
}

}  // namespace
}  // namespace ruvelta::test
