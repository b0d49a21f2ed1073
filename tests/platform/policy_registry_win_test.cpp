// The policy values as the registry holds them, in the machine's key and in the user's.

#include "platform/policy_registry.h"
#include "platform/text_codec.h"
#include "support/policy_values_win.h"

#include <gtest/gtest.h>

namespace ruvelta::test {
namespace {

using Type = PolicyRegistryValue::Type;

// The value as read; a missing one fails the test and reads as of no type.
PolicyRegistryValue readBack(PolicyScope scope, std::u16string_view name)
{
    const std::optional<PolicyRegistryValue> value = readPolicyValue(scope, name);
    EXPECT_TRUE(value) << toUtf8(name);
    // EXPECT_TRUE does not stop the test, so a missing value must not be dereferenced here; the
    // default one goes on to the caller's comparisons.
    return value.value_or(PolicyRegistryValue{});
}

TEST(PolicyRegistry, ReadsTextsAndNumbersOfEachScopeApart)
{
    PolicyValues registry;
    registry.setText(PolicyScope::machine, L"Servidor", L"https://equipo.empresa.com");
    registry.setText(PolicyScope::user, L"Servidor", L"https://usuario.empresa.com");
    // Above 2147483647, the largest signed 32-bit number: read through a signed int it would come
    // back as -294967296.
    registry.setNumber(PolicyScope::user, L"DiasRegistro", 4000000000u);

    const PolicyRegistryValue machine = readBack(PolicyScope::machine, u"Servidor");
    EXPECT_EQ(machine.type, Type::text);
    EXPECT_EQ(toUtf8(machine.text), "https://equipo.empresa.com");
    EXPECT_EQ(toUtf8(readBack(PolicyScope::user, u"Servidor").text), "https://usuario.empresa.com");
    const PolicyRegistryValue days = readBack(PolicyScope::user, u"DiasRegistro");
    EXPECT_EQ(days.type, Type::number);
    EXPECT_EQ(days.number, 4000000000u);
    // The number was set for the user alone, so the machine's scope must not fall back on it.
    EXPECT_FALSE(readPolicyValue(PolicyScope::machine, u"DiasRegistro"));
}

TEST(PolicyRegistry, NoKeyOrNoValueIsNoPolicy)
{
    PolicyValues registry;
    // These two reads come before anything is set; the one after setNumber finds a value of
    // another name in the same scope, but still none of this name.
    EXPECT_FALSE(readPolicyValue(PolicyScope::machine, u"Servidor"));
    EXPECT_FALSE(readPolicyValue(PolicyScope::user, u"Servidor"));
    registry.setNumber(PolicyScope::machine, L"EnvioAutomatico", 1);
    EXPECT_FALSE(readPolicyValue(PolicyScope::machine, u"Servidor"));
}

TEST(PolicyRegistry, ATextWithoutItsEndingNulAndOtherTypesComeAsTheyAre)
{
    PolicyValues registry;
    // Eight characters, 16 bytes and no nul: the reader has to take the length from the stored
    // size, since looking for an end would run past the data, and cutting off a supposed nul would
    // lose the final "a".
    const wchar_t unended[] = {L'h', L't', L't', L'p', L':', L'/', L'/', L'a'};
    registry.setRaw(PolicyScope::machine, L"Servidor", REG_SZ, unended, sizeof unended);
    const BYTE bytes[] = {1, 2, 3};
    registry.setRaw(PolicyScope::machine, L"DiasRegistro", REG_BINARY, bytes, sizeof bytes);
    // Text in the wide sense, and with its nul four bytes long like a REG_DWORD, yet it must come
    // as another type: the registry's type decides, not the content or its size.
    registry.setRaw(PolicyScope::machine, L"EnvioAutomatico", REG_EXPAND_SZ, L"1", 2 * sizeof(wchar_t));

    EXPECT_EQ(toUtf8(readBack(PolicyScope::machine, u"Servidor").text), "http://a");
    EXPECT_EQ(readBack(PolicyScope::machine, u"DiasRegistro").type, Type::other);
    EXPECT_EQ(readBack(PolicyScope::machine, u"EnvioAutomatico").type, Type::other);
}

// A REG_DWORD of another size than four bytes is a number that cannot be read: the policies then say it is ignored.
TEST(PolicyRegistry, ANumberOfAnotherSizeComesAsABrokenNumber)
{
    PolicyValues registry;
    const BYTE two[] = {30, 0};
    // Its first four bytes alone would read as 30, a believable number, so the size has to be
    // checked before the bytes are used. The two-byte value above is the opposite case, where a
    // four-byte read would take in bytes that were not stored.
    const BYTE eight[] = {30, 0, 0, 0, 0, 0, 0, 0};
    registry.setRaw(PolicyScope::machine, L"DiasRegistro", REG_DWORD, two, sizeof two);
    registry.setRaw(PolicyScope::user, L"DiasRegistro", REG_DWORD, eight, sizeof eight);
    // A number with no data at all: the value exists, so it must come as a broken number and not
    // as a missing policy.
    registry.setRaw(PolicyScope::machine, L"EnvioAutomatico", REG_DWORD, nullptr, 0);

    EXPECT_EQ(readBack(PolicyScope::machine, u"DiasRegistro").type, Type::brokenNumber);
    EXPECT_EQ(readBack(PolicyScope::user, u"DiasRegistro").type, Type::brokenNumber);
    EXPECT_EQ(readBack(PolicyScope::machine, u"EnvioAutomatico").type, Type::brokenNumber);
}

}  // namespace
}  // namespace ruvelta::test
