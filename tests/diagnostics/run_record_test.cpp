#include "diagnostics/run_record.h"
#include "platform/file_system.h"
#include "platform/text_codec.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace ruvelta::test {
namespace {

TEST(RunRecord, TellsAWellEndedRunFromACrashedOneAndFromOneThatLeftNoReport)
{
    TempFolder temp;
    const std::u16string folder = joinPath(temp.u16(), u"registro");  // made by the first start
    const std::u16string report = joinPath(folder, u"fallo-20261216-140512.txt");

    RunRecord first(folder, u"ana", 1);
    EXPECT_FALSE(first.start());
    EXPECT_TRUE(fileExists(first.path()));
    first.endWell();

    RunRecord second(folder, u"ana", 1);
    EXPECT_FALSE(second.start()) << "the first run ended well";
    second.noteCrashReport(report);

    RunRecord third(folder, u"ana", 1);
    const auto afterCrash = third.start();
    ASSERT_TRUE(afterCrash);
    EXPECT_EQ(afterCrash->report, report);
    EXPECT_EQ(toUtf8(unexpectedEndLine(*afterCrash)),
              " !! La ejecución anterior de Ruvelta terminó de forma inesperada; su informe está en \"" + toUtf8(report)
                  + "\"");
    // third never ends: killed, or the power failed.

    RunRecord fourth(folder, u"ana", 1);
    const auto afterKill = fourth.start();
    ASSERT_TRUE(afterKill);
    EXPECT_EQ(afterKill->report, u"");
    EXPECT_EQ(toUtf8(unexpectedEndLine(*afterKill)),
              " !! La ejecución anterior de Ruvelta terminó de forma inesperada, sin dejar informe");
}

TEST(RunRecord, AnotherUserOrSessionHasARecordOfItsOwn)
{
    TempFolder temp;
    RunRecord running(temp.u16(), u"ana", 1);
    running.start();

    EXPECT_FALSE(RunRecord(temp.u16(), u"beto", 1).start());
    EXPECT_FALSE(RunRecord(temp.u16(), u"ana", 2).start());
    EXPECT_TRUE(RunRecord(temp.u16(), u"ana", 1).start()) << "the same user and session";
}

}  // namespace
}  // namespace ruvelta::test
