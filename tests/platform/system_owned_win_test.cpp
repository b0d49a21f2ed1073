/*
 * Checks that an owner gives a system resource back exactly once: after moves, when another takes
 * its place and when a throw unwinds the scope. The effect is observed from outside the owner, by
 * asking GDI whether the brush still exists, by listing what the release function received, or by
 * reading a COM reference count. ScopeExit is held to the same rule for a callable.
 */
#include "platform/scope_exit.h"
#include "platform/system_owned_win.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include <objbase.h>
#include <windows.h>
#define SECURITY_WIN32
#include <security.h>

namespace ruvelta {
namespace {

using Brush = SystemOwned<HBRUSH, DeleteObject>;

// A drawing object the system has deleted is no object of any kind any more.
bool exists(HBRUSH brush)
{
    return GetObjectType(brush) != 0;
}

TEST(SystemOwned, GivesADrawingObjectBackOnceWhenItsLastOwnerGoes)
{
    HBRUSH made = CreateSolidBrush(RGB(1, 2, 3));
    ASSERT_TRUE(exists(made));
    {
        Brush first(made);
        Brush second(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_TRUE(exists(made)) << "a move gives nothing back";
        Brush third;
        // The moved-from owners stay in scope until the block ends, so they must be empty by then,
        // or the brush would be deleted more than once.
        third = std::move(second);
        EXPECT_EQ(third.get(), made);
        EXPECT_TRUE(exists(made));
    }
    EXPECT_FALSE(exists(made));
}

TEST(SystemOwned, GivesBackWhatItHeldBeforeItTakesTheNextAndOnAThrow)
{
    HBRUSH earlier = CreateSolidBrush(RGB(4, 5, 6));
    HBRUSH later = CreateSolidBrush(RGB(7, 8, 9));
    Brush owner(earlier);
    *owner.receive() = later;
    // receive() has already deleted the brush it held before the new handle is written through its
    // pointer; otherwise the earlier one would leak.
    EXPECT_FALSE(exists(earlier));
    EXPECT_TRUE(exists(later));

    EXPECT_THROW(
        [&] {
            // The exchange leaves owner empty, so unwinding deletes the brush through taken, and
            // owner has nothing left to delete at the end of the test.
            const Brush taken(std::exchange(owner, Brush{}));
            throw std::runtime_error("between the taking and the giving back");
        }(),
        std::runtime_error);
    EXPECT_FALSE(exists(later));
}

// SSPI's handles are structures, given back through a pointer to them.
std::vector<ULONG_PTR> givenBack;
// Serves as a template argument, so it records into a variable at namespace scope, which the test
// clears before use.
void giveBackHandle(SecHandle* handle)
{
    givenBack.push_back(handle->dwLower);
}

TEST(SystemOwned, GivesAStructureHandleBackThroughAPointerWhateverItHolds)
{
    givenBack.clear();
    {
        SystemOwned<SecHandle, giveBackHandle> none;
        SystemOwned<SecHandle, giveBackHandle> zero(SecHandle{0, 0});
        SystemOwned<SecHandle, giveBackHandle> seven(SecHandle{7, 0});
        EXPECT_FALSE(none.valid());
        EXPECT_TRUE(zero.valid()) << "a structure holds whatever it was given";
        SystemOwned<SecHandle, giveBackHandle> moved(std::move(seven));
        EXPECT_EQ(moved.pointer()->dwLower, 7u);
    }
    // Locals go in reverse order: moved gives back 7, the emptied seven nothing, zero its 0, and
    // none nothing.
    EXPECT_EQ(givenBack, (std::vector<ULONG_PTR>{7, 0}));
}

// A COM object's reference goes back through its own Release, once, however its owner's scope ends.
TEST(SystemOwned, GivesACOMReferenceBackOnceThroughItsObjectOnAThrow)
{
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    // The count goes from 1 to 2. The owner's release brings it to 1, so the stream outlives the
    // throw and can be examined, and the final Release returns 0.
    stream->AddRef();  // the test's own, to read the count by
    EXPECT_THROW(
        [&] {
            ComReference<IStream> owner(stream);
            const ComReference<IStream> moved(std::move(owner));
            const char bytes[] = "abc";
            ULONG written = 0;
            ASSERT_EQ(moved->Write(bytes, 3, &written), S_OK);
            throw std::runtime_error("between the taking and the giving back");
        }(),
        std::runtime_error);
    STATSTG status{};
    ASSERT_EQ(stream->Stat(&status, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(status.cbSize.QuadPart, 3u) << "the owner reaches the object's methods";
    EXPECT_EQ(stream->Release(), 0u) << "the owner gave its reference back, and only its own";
}

TEST(ScopeExit, RunsWhenTheScopeEndsAndWhenItIsLeftByAThrow)
{
    std::vector<int> ran;
    {
        const ScopeExit first([&] { ran.push_back(1); });
        ran.push_back(0);
    }
    try {
        // Unwinding destroys second before the handler's body runs, so 2 is recorded ahead of 3.
        const ScopeExit second([&] { ran.push_back(2); });
        throw std::runtime_error("out");
    } catch (const std::runtime_error&) {
        ran.push_back(3);
    }
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace ruvelta
