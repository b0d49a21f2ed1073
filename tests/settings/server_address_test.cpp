/*
 * Checks which texts are accepted as a server's base address and what the settings file made from
 * one holds. The tests on ServerAddressFile write the generated text to disk and open it with a
 * SettingsStore, so the address is compared as the settings reader returns it, not as it was
 * written.
 */
#include "platform/error.h"
#include "platform/text_codec.h"
#include "settings/server_address.h"
#include "settings_test_support.h"
#include "support/server_addresses_as_stored.h"

#include <gtest/gtest.h>

namespace ruvelta::test {
namespace {

TEST(ServerAddress, TakesAbsoluteHttpAndHttpsBasesWithoutTrailingSlash)
{
    struct Case {
        std::u16string address;
        bool accepted;
    };
    const Case cases[] = {
        {u"https://servidor.ejemplo.com", true},
        {u"http://servidor.ejemplo.com:8080", true},
        {u"HTTPS://Servidor.Ejemplo.com", true},
        {u"https://ejemplo.com/ruvelta", true},  // a server under a path
        {u"https://servidor.ejemplo.com/", false},
        {u"https://ejemplo.com/ruvelta/", false},
        {u"servidor.ejemplo.com", false},
        {u"ftp://servidor.ejemplo.com", false},
        {u"https://", false},
        {u"https://:443", false},
        {u"https://servidor.ejemplo.com:0", false},
        {u"https://servidor.ejemplo.com:70000", false},
        {u"https://usuario@servidor.ejemplo.com", false},
        {u"https://servidor ejemplo.com", false},
        {u" https://servidor.ejemplo.com", false},
        {u"https://servidor.ejemplo.com?llave=1", false},
        {u"https://servidor.ejemplo.com#inicio", false},
        {u"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isServerBaseUrl(c.address), c.accepted) << toUtf8(c.address);
}

TEST(ServerAddress, TheBuildsDefaultIsOne)
{
    EXPECT_TRUE(isServerBaseUrl(kDefaultServerBaseUrl)) << toUtf8(kDefaultServerBaseUrl);
}

// A suite of its own, because googletest does not let TEST and TEST_F share one suite name.
class ServerAddressFile : public SettingsFileTest {};

TEST_F(ServerAddressFile, HoldsTheAddressAndNoKey)
{
    writeFile(settingsFileWithServerAddress(u"https://servidor.ejemplo.com"));

    SettingsStore written = store();
    written.open();
    ASSERT_EQ(written.recordCount(), 1);
    written.first();
    EXPECT_EQ(written.text("host"), u"https://servidor.ejemplo.com");
    // Null and not unreadable: the file has no key at all, which differs from a key that cannot be
    // unprotected.
    EXPECT_TRUE(written.isNull("psw"));
    EXPECT_FALSE(written.keyUnreadable());
}

// The check is made on the address as the settings file will hold it: one that the host field would cut, or change
// into a look-alike, is refused, and a settings file is written only for one that comes back whole.
TEST_F(ServerAddressFile, AnAddressIsTakenOnlyWhenTheHostFieldKeepsItAsItStands)
{
    for (const AddressAsStored& c : kAddressesAsStored) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isServerBaseUrl(c.address), c.keptWhole);
        // The fault is notKeptWhole and no other, so these addresses are refused for how they
        // would be stored, not for their form.
        EXPECT_EQ(serverAddressFault(c.address),
                  c.keptWhole ? ServerAddressFault::none : ServerAddressFault::notKeptWhole);
        if (!c.keptWhole) {
            EXPECT_THROW(settingsFileWithServerAddress(c.address), Error);
            continue;
        }
        writeFile(settingsFileWithServerAddress(c.address));
        SettingsStore written = store();
        written.open();
        written.first();
        EXPECT_EQ(written.text("host"), c.address);
    }
}

TEST(ServerAddress, ABadAddressMakesNoSettingsFile)
{
    // Here the form is wrong, a trailing slash, and that throws just as an address that would not
    // be kept whole does.
    EXPECT_THROW(settingsFileWithServerAddress(u"https://servidor.ejemplo.com/"), Error);
}

}  // namespace
}  // namespace ruvelta::test
