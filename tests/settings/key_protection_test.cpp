#include "platform/error.h"
#include "platform/secret_protection.h"
#include "platform/text_codec.h"
#include "settings/base64.h"
#include "settings_test_support.h"

#include <gtest/gtest.h>

namespace ruvelta::test {
namespace {

const std::u16string kKey = u"Llave-Ñandú-2026";

TEST(KeyProtection, ProtectedBytesHideTheSecretAndComeBack)
{
    const std::string plain = toUtf8(kKey);
    const std::string sealed = protectSecret(plain);
    EXPECT_EQ(secretProtectionScheme(), "dpapi");
    EXPECT_EQ(sealed.find(plain), std::string::npos);
    EXPECT_GT(sealed.size(), plain.size());
    EXPECT_EQ(unprotectSecret(sealed), plain);
}

TEST(KeyProtection, BytesThatWereNeverProtectedAreRefused)
{
    try {
        unprotectSecret("not a protected blob, just text");
        FAIL() << "no error";
    } catch (const Error& e) {
        const std::u16string start = u"The connection key cannot be unprotected. ";
        EXPECT_EQ(e.message().substr(0, start.size()), start);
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
    for (const std::string& form : {toUtf8(kKey), toAnsi(kKey), encodeBase64(toUtf8(kKey)), encodeBase64(toAnsi(kKey)),
                                    std::string("Llave")}) {
        SCOPED_TRACE(form);
        EXPECT_EQ(bytes.find(form), std::string::npos);
    }
    EXPECT_NE(bytes.find(R"("keyProtection": "dpapi")"), std::string::npos);

    SettingsStore reader = store();
    reader.open();
    reader.first();
    EXPECT_EQ(reader.text("psw"), kKey);
}

TEST_F(SettingsFileTest, KeyThatCannotBeUnprotectedRefusesTheFile)
{
    const std::string bytes = R"({"format": "ruvelta-settings", "version": 1, "keyProtection": "dpapi", "records": [)"
                              R"({"host": "http://srv.example", "psw": ")" +
                              encodeBase64("sealed elsewhere") + R"("}]})";
    writeFile(bytes);
    SettingsStore settings = store();
    try {
        settings.open();
        FAIL() << "opened";
    } catch (const Error& e) {
        const std::u16string start =
            u"Cannot load settings file \"" + filePath() + u"\". The connection key cannot be unprotected. ";
        EXPECT_EQ(e.message().substr(0, start.size()), start) << toUtf8(e.message());
    }
    settings.close();
    EXPECT_EQ(fileBytes(), bytes);
}

}  // namespace
}  // namespace ruvelta::test
