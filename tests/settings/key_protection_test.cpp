#include "platform/error.h"
#include "platform/secret_protection.h"
#include "platform/text_codec.h"
#include "platform/base64.h"
#include "platform/wide_text_win.h"
#include "platform/work_paths.h"
#include "settings_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <windows.h>
#include <wincrypt.h>

namespace ruvelta::test {
namespace {

const std::u16string kKey = u"Llave-Ñandú-2026";

// DPAPI as earlier versions called it: the current user's scope, no entropy.
std::string protectTheOldWay(const std::string& plain)
{
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return {};
    std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return sealed;
}

bool unprotectsWithoutEntropy(const std::string& sealed)
{
    DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    LocalFree(out.pbData);
    return true;
}

std::string settingsFileWithKey(std::string_view scheme, const std::string& sealedKey)
{
    return R"({"format": "ruvelta-settings", "version": 1, "keyProtection": ")" + std::string(scheme)
        + R"(", "records": [{"host": "http://srv.example", "port": 8077, "linea1": "Gracias", "psw": ")"
        + encodeBase64(sealedKey) + R"("}]})";
}

TEST(KeyProtection, ProtectedBytesHideTheSecretAndComeBackOnlyWithTheProgramsEntropy)
{
    const std::string plain = toUtf8(kKey);
    const std::string sealed = protectSecret(plain);
    EXPECT_EQ(secretProtectionScheme(), "dpapi-machine");
    EXPECT_EQ(sealed.find(plain), std::string::npos);
    EXPECT_GT(sealed.size(), plain.size());
    EXPECT_EQ(unprotectSecret(sealed, secretProtectionScheme()), plain);
    EXPECT_FALSE(unprotectsWithoutEntropy(sealed));
}

// A proxy password is usually the person's own: only the user who saved it may unprotect it. Another user of the
// desk cannot be made under Wine (nor does Wine's DPAPI record the scope in its blobs): what is checked is that the
// secret goes under its own scheme and entropy, which the machine-wide key's do not open.
TEST(KeyProtection, AProxyPasswordIsProtectedForItsUserAlone)
{
    const std::string plain = "contraseña-de-red";
    const std::string sealed = protectSecret(plain, SecretScope::User);
    EXPECT_EQ(secretProtectionScheme(SecretScope::User), "dpapi-user");
    EXPECT_EQ(sealed.find(plain), std::string::npos);
    EXPECT_EQ(unprotectSecret(sealed, "dpapi-user"), plain);
    EXPECT_FALSE(unprotectsWithoutEntropy(sealed));
    EXPECT_THROW(unprotectSecret(sealed, "dpapi-machine"), Error) << "the key's entropy does not open it";
}

// The user's own log-in lives in the user's roaming profile, which only that user (and administrators) may open.
TEST(KeyProtection, TheProxyLogInsPlaceIsInTheUsersProfile)
{
    wchar_t profile[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableW(L"APPDATA", profile, MAX_PATH), 0u);
    const WorkPaths standard = WorkPaths::standard();
    EXPECT_EQ(standard.proxyLoginFile, asUtf16(profile) + std::u16string(u"\\Ruvelta\\proxy"));
    EXPECT_EQ(standard.sharedProxyLoginFile, u"C:\\Pavesca\\proxy") << "only read once, to carry it over";
}

TEST(KeyProtection, BytesThatWereNeverProtectedAreRefused)
{
    for (const std::string_view scheme : {"dpapi-machine", "dpapi"}) {
        SCOPED_TRACE(std::string(scheme));
        try {
            unprotectSecret("not a protected blob, just text", scheme);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            const std::u16string start = u"The connection key cannot be unprotected. ";
            EXPECT_EQ(e.message().substr(0, start.size()), start);
        }
    }
}

TEST_F(SettingsFileTest, KeyNeverReachesTheFileInTheClear)
{
    SettingsStore writer = store();
    writer.open();
    writer.append();
    writer.setText("host", u"http://srv.example");
    writer.setText("psw", kKey);
    writer.post();
    writer.close();

    const std::string bytes = fileBytes();
    for (const std::string& form :
         {toUtf8(kKey), toAnsi(kKey), encodeBase64(toUtf8(kKey)), encodeBase64(toAnsi(kKey)), std::string("Llave")}) {
        SCOPED_TRACE(form);
        EXPECT_EQ(bytes.find(form), std::string::npos);
    }
    EXPECT_NE(bytes.find(R"("keyProtection": "dpapi-machine")"), std::string::npos);

    SettingsStore reader = store();
    reader.open();
    reader.first();
    EXPECT_EQ(reader.text("psw"), kKey);
    EXPECT_FALSE(reader.keyUnreadable());
}

// The first run that can read a key protected the old way protects it anew, so every user of the machine can read
// it from then on, though nothing was saved.
TEST_F(SettingsFileTest, FileWrittenTheOldWayIsProtectedAnewByTheFirstRunThatReadsIt)
{
    const std::string sealed = protectTheOldWay(toUtf8(kKey));
    ASSERT_FALSE(sealed.empty());
    writeFile(settingsFileWithKey("dpapi", sealed));

    SettingsStore settings = store();
    settings.open();
    // Rewritten at once, not only at the end of the run: a run that is killed leaves it protected anew.
    const std::string rewritten = fileBytes();
    settings.first();
    EXPECT_EQ(settings.text("psw"), kKey);
    EXPECT_FALSE(settings.keyUnreadable());
    settings.close();
    EXPECT_EQ(fileBytes(), rewritten);

    const nlohmann::json file = nlohmann::json::parse(rewritten);
    EXPECT_EQ(file["keyProtection"], "dpapi-machine");
    EXPECT_NE(file["records"][0]["psw"], encodeBase64(sealed));
    EXPECT_FALSE(file["records"][0].contains("keyProtection"));
    SettingsStore reader = store();
    reader.open();
    reader.first();
    EXPECT_EQ(reader.text("psw"), kKey);
    EXPECT_EQ(reader.integer("port"), 8077);
    EXPECT_EQ(reader.text("linea1"), u"Gracias");
    reader.close();
    EXPECT_EQ(fileBytes(), rewritten) << "written once, not at every end";
}

// Protecting the file anew protects what this user can read; a record whose key another user protected keeps its
// bytes and names the scheme they are in, so that user still reads it.
TEST_F(SettingsFileTest, ProtectingTheFileAnewKeepsTheKeyOfARecordThisUserCannotRead)
{
    const std::string mine = protectTheOldWay(toUtf8(kKey));
    const std::string theirs = "sealed by another user";
    writeFile(R"({"format": "ruvelta-settings", "version": 1, "keyProtection": "dpapi", "records": [)"
              R"({"host": "http://mio.example", "psw": ")"
              + encodeBase64(mine)
              + R"("}, )"
                R"({"host": "http://suyo.example", "psw": ")"
              + encodeBase64(theirs) + R"("}]})");

    SettingsStore settings = store();
    settings.open();
    settings.close();

    const nlohmann::json file = nlohmann::json::parse(fileBytes());
    EXPECT_EQ(file["keyProtection"], "dpapi-machine");
    const nlohmann::json& records = file["records"];
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0]["psw"], encodeBase64(mine));
    EXPECT_FALSE(records[0].contains("keyProtection"));
    EXPECT_EQ(records[1]["psw"], encodeBase64(theirs));
    EXPECT_EQ(records[1]["keyProtection"], "dpapi");

    SettingsStore reader = store();
    reader.open();
    reader.first();
    EXPECT_EQ(reader.text("psw"), kKey);
    EXPECT_FALSE(reader.keyUnreadable());
    reader.next();
    EXPECT_TRUE(reader.keyUnreadable());
    EXPECT_EQ(reader.text("host"), u"http://suyo.example");
}

// What another user's key looks like to this one: bytes that do not unprotect here.
TEST_F(SettingsFileTest, KeyThatCannotBeUnprotectedLoadsEmptyKeepsTheRestAndLeavesTheFileAlone)
{
    std::string corrupted = protectTheOldWay("llave de otro usuario");
    ASSERT_GT(corrupted.size(), 40u);
    corrupted[corrupted.size() - 30] ^= 0x5A;
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"old scheme, foreign bytes", settingsFileWithKey("dpapi", "sealed elsewhere")},
        {"old scheme, damaged blob", settingsFileWithKey("dpapi", corrupted)},
        {"machine scheme, blob without the entropy", settingsFileWithKey("dpapi-machine", protectTheOldWay("x"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(c.file);

        SettingsStore settings = store();
        settings.open();
        ASSERT_EQ(settings.recordCount(), 1);
        settings.first();
        EXPECT_TRUE(settings.keyUnreadable());
        EXPECT_TRUE(settings.isNull("psw"));
        EXPECT_EQ(settings.text("host"), u"http://srv.example");
        EXPECT_EQ(settings.integer("port"), 8077);
        EXPECT_EQ(settings.text("linea1"), u"Gracias");
        settings.close();
        EXPECT_EQ(fileBytes(), c.file) << "untouched until the user saves";

        settings.open();
        settings.edit();
        settings.setText("psw", kKey);
        settings.post();
        settings.close();
        SettingsStore reader = store();
        reader.open();
        reader.first();
        EXPECT_FALSE(reader.keyUnreadable());
        EXPECT_EQ(reader.text("psw"), kKey);
        EXPECT_EQ(reader.text("linea1"), u"Gracias");
    }
}

}  // namespace
}  // namespace ruvelta::test
