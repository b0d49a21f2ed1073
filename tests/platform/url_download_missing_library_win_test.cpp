// The URL download when urlmon.dll cannot be loaded. CTest runs this with the library disabled in Wine.

#include "platform/error.h"
#include "platform/text_codec.h"
#include "platform/url_download.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace ruvelta::test {
namespace {

TEST(UrlDownloadWithoutLibrary, EveryDownloadFailsWithTheSameMessageAndWritesNothing)
{
    const char* overrides = std::getenv("WINEDLLOVERRIDES");
    // getenv returns null for an unset variable, so that case is ruled out before a std::string is
    // built from it. A value such as "urlmon=d" lets the test run.
    if (!overrides || std::string(overrides).find("urlmon=d") == std::string::npos)
        GTEST_SKIP() << "runs only with urlmon.dll disabled";

    TempFolder temp;
    const std::u16string target = (temp.path() / "bajada.txt").u16string();
    // The second attempt shows that a failed load is reported again, not just on the first call.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        try {
            downloadUrlToFile(u"http://127.0.0.1:9/datos", target, u"SHOWN");
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(toUtf8(error.message()), "Unable to load urlmon.dll");
        }
    }
    // Neither the target nor a temporary file may remain.
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

}  // namespace
}  // namespace ruvelta::test
