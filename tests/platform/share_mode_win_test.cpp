/*
 * Checks which handles of others readWholeFile accepts on a file: it fails while one is open for
 * writing and succeeds beside one open for reading. A second handle in the same process plays the
 * other program, since Windows checks sharing for each handle.
 */
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/wide_text_win.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace ruvelta {
namespace {

// A file that another program is still writing must not be read half-way.
TEST(ShareModes, ReadIsRefusedWhileAWriterHoldsTheFile)
{
    test::TempFolder folder;
    const auto path = folder.write("being-written.txt", "partial").wstring();
    // The writer shares both reading and writing, so the refusal comes from the reader's side,
    // which does not accept an open writer.
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);

    const std::u16string u16path = utf16(path);
    try {
        readWholeFile(u16path);
        ADD_FAILURE() << "the read went through";
    } catch (const Error& e) {
        // Searching back from position 0 can match only at the start, so 0 means that the message
        // begins with this text.
        EXPECT_EQ(e.message().rfind(u"Cannot open file \"" + u16path + u"\". ", 0), 0u);
    }
    CloseHandle(writer);
    EXPECT_EQ(readWholeFile(u16path), "partial");
}

TEST(ShareModes, ReadIsAllowedBesideAnotherReader)
{
    test::TempFolder folder;
    const auto path = folder.write("read.txt", "text").wstring();
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(readWholeFile(utf16(path)), "text");
    CloseHandle(reader);
}

}  // namespace
}  // namespace ruvelta
