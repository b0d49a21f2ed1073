/*
 * Checks which policy values take effect, how numbers are brought within their bounds and what is
 * said of a value that is ignored. The values come from a map keyed by scope and name, so no test
 * depends on the registry of the machine it runs on. Each test builds such a map and has readFrom
 * pass it to Policies::read as a lookup. It then looks at the accessors, at inForce() for what was
 * taken and from which scope, or at the refusals joined into one text.
 */
#include "platform/text_codec.h"
#include "settings/policies.h"
#include "support/server_addresses_as_stored.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace ruvelta::test {
namespace {

using Type = PolicyRegistryValue::Type;
using Values = std::map<std::pair<PolicyScope, std::u16string>, PolicyRegistryValue>;

constexpr PolicyScope kMachine = PolicyScope::machine;
constexpr PolicyScope kUser = PolicyScope::user;

PolicyRegistryValue text(std::u16string value)
{
    return {Type::text, std::move(value)};
}

// The text member stays empty, so a refusal of such a value has nothing to quote.
PolicyRegistryValue number(std::uint32_t value)
{
    return {Type::number, {}, value};
}

// Policies::read asks for each value by scope and name, and a pair the map does not hold is
// answered with nullopt, which means not set. Names are compared exactly, so a test must spell
// them as the program does. The lookup refers to the caller's map, which outlives the call.
Policies readFrom(const Values& values)
{
    return Policies::read([&](PolicyScope scope, std::u16string_view name) -> std::optional<PolicyRegistryValue> {
        const auto found = values.find({scope, std::u16string(name)});
        return found == values.end() ? std::nullopt : std::optional(found->second);
    });
}

// Keeps the order of refused() and ends each refusal with a line break, so one comparison also
// fixes how many there are and in what order. No refusals give an empty text.
std::string refusals(const Policies& policies)
{
    std::string said;
    for (const PolicyRefusal& refusal : policies.refused())
        said += toUtf8(describeRefusal(refusal)) + "\n";
    return said;
}

// The policy's address is used whole, but it is checked as the settings file would keep it, like /SERVIDOR=.
TEST(Policies, AServerTheSettingsFileWouldNotKeepAsItStandsIsIgnoredWithItsReason)
{
    for (const AddressAsStored& c : kAddressesAsStored) {
        SCOPED_TRACE(c.what);
        const Policies policies = readFrom({{{kMachine, u"Servidor"}, text(c.address)}});
        // No user's value is set here, so a refused machine's value leaves no server at all.
        EXPECT_EQ(policies.server(), c.keptWhole ? std::optional(c.address) : std::nullopt);
        EXPECT_EQ(refusals(policies),
                  c.keptWhole ? ""
                              : "Se ignora la directiva Servidor del equipo (\"" + toUtf8(c.address)
                          + "\"): la configuración no la guarda tal como está: pasa de 70 caracteres o lleva alguno "
                            "que la página de códigos del equipo no tiene\n");
    }
}

// The refusal quotes the value for the log and the report: a line break in it must not start a line of its own.
TEST(Policies, ARefusedValueIsQuotedWithItsControlCharactersEscaped)
{
    // The hexadecimal escape ends at the bracket, which is no hexadecimal digit: the value holds
    // the single character 0x1B followed by [2J.
    const Policies policies =
        readFrom({{{kUser, u"Servidor"}, text(u"https://a.com\r\n2026-12-16 09:00:00 [admin] listo\x1b[2J")}});
    // The doubled backslashes are single ones in the text: the carriage return and line feed come
    // out as four printable characters, and the only real line break is the one refusals adds.
    EXPECT_EQ(refusals(policies),
              "Se ignora la directiva Servidor del usuario (\"https://a.com\\r\\n2026-12-16 09:00:00 [admin] "
              "listo\\x1b[2J\"): no es una dirección http:// o https:// completa y sin diagonal al final\n");
}

TEST(Policies, NoneSetLeavesEverySettingToTheProgram)
{
    const Policies policies = readFrom({});
    EXPECT_EQ(policies.server(), std::nullopt);
    EXPECT_EQ(policies.automaticSending(), std::nullopt);
    EXPECT_EQ(policies.automaticSendingWait(), std::nullopt);
    EXPECT_EQ(policies.logDays(), std::nullopt);
    EXPECT_TRUE(policies.inForce().empty());
    EXPECT_TRUE(policies.refused().empty());
}

TEST(Policies, TheMachinesServerWinsAndAValueThatFailsTheCheckIsIgnoredWithItsReason)
{
    // A value that fails the check does not block the other scope: the machine's address with a
    // trailing slash is refused and the user's is used. The field from is nullopt where no address
    // is left. An empty text and a value of another type are refused without a quotation, as there
    // is nothing to show.
    const struct {
        const char* what;
        Values values;
        std::optional<std::u16string> server;
        std::optional<PolicyScope> from;
        std::string refused;
    } cases[] = {
        {"machine over user",
         {{{kMachine, u"Servidor"}, text(u"https://equipo.empresa.com")},
          {{kUser, u"Servidor"}, text(u"https://usuario.empresa.com")}},
         u"https://equipo.empresa.com",
         kMachine,
         ""},
        {"the user's alone",
         {{{kUser, u"Servidor"}, text(u"http://usuario.empresa.com:8080/ruvelta")}},
         u"http://usuario.empresa.com:8080/ruvelta",
         kUser,
         ""},
        {"a machine's value with a trailing slash gives way to the user's",
         {{{kMachine, u"Servidor"}, text(u"https://equipo.empresa.com/")},
          {{kUser, u"Servidor"}, text(u"https://usuario.empresa.com")}},
         u"https://usuario.empresa.com",
         kUser,
         "Se ignora la directiva Servidor del equipo (\"https://equipo.empresa.com/\"): no es una dirección http:// "
         "o https:// completa y sin diagonal al final\n"},
        {"not http",
         {{{kMachine, u"Servidor"}, text(u"ftp://equipo.empresa.com")}},
         std::nullopt,
         std::nullopt,
         "Se ignora la directiva Servidor del equipo (\"ftp://equipo.empresa.com\"): no es una dirección http:// o "
         "https:// completa y sin diagonal al final\n"},
        {"empty",
         {{{kUser, u"Servidor"}, text(u"")}},
         std::nullopt,
         std::nullopt,
         "Se ignora la directiva Servidor del usuario: no es una dirección http:// o https:// completa y sin "
         "diagonal al final\n"},
        {"a query",
         {{{kUser, u"Servidor"}, text(u"https://a.empresa.com?x=1")}},
         std::nullopt,
         std::nullopt,
         "Se ignora la directiva Servidor del usuario (\"https://a.empresa.com?x=1\"): no es una dirección http:// "
         "o https:// completa y sin diagonal al final\n"},
        {"a number",
         {{{kMachine, u"Servidor"}, number(1)}},
         std::nullopt,
         std::nullopt,
         "Se ignora la directiva Servidor del equipo: no es de tipo REG_SZ\n"},
        {"another type",
         {{{kMachine, u"Servidor"}, PolicyRegistryValue{}}},
         std::nullopt,
         std::nullopt,
         "Se ignora la directiva Servidor del equipo: no es de tipo REG_SZ\n"},
    };
    for (const auto& each : cases) {
        const Policies policies = readFrom(each.values);
        EXPECT_EQ(policies.server(), each.server) << each.what;
        EXPECT_EQ(refusals(policies), each.refused) << each.what;
        // A refused value must not be listed as in force. This stops the test on a wrong count,
        // because front() below needs an element.
        ASSERT_EQ(policies.inForce().size(), each.from ? 1u : 0u) << each.what;
        if (each.from) {
            EXPECT_EQ(policies.inForce().front().scope, *each.from) << each.what;
        }
    }
}

// A number out of range is moved to the nearest bound, not refused: DiasRegistro 6 becomes 7 and
// EsperaEnvioAutomatico 86400 becomes 600. The 4000000000 does not fit a signed 32-bit integer:
// converted to one it would be negative and end at 7 instead of 3650.
TEST(Policies, NumbersAreBroughtWithinTheirBounds)
{
    const struct {
        std::u16string name;
        std::uint32_t set;
        std::uint32_t inForce;
    } cases[] = {
        {u"DiasRegistro", 30, 30},
        {u"DiasRegistro", 0, 7},
        {u"DiasRegistro", 6, 7},
        {u"DiasRegistro", 4000000000u, 3650},
        {u"EnvioAutomatico", 0, 0},
        {u"EnvioAutomatico", 1, 1},
        {u"EnvioAutomatico", 5, 1},
        {u"EsperaEnvioAutomatico", 0, 2},
        {u"EsperaEnvioAutomatico", 45, 45},
        {u"EsperaEnvioAutomatico", 86400, 600},
    };
    for (const auto& each : cases) {
        const Policies policies = readFrom({{{kUser, each.name}, number(each.set)}});
        ASSERT_EQ(policies.inForce().size(), 1u) << toUtf8(each.name);
        EXPECT_EQ(policies.inForce().front().number, each.inForce) << toUtf8(each.name) << " " << each.set;
        EXPECT_TRUE(policies.refused().empty());
    }
}

TEST(Policies, TheAccessorsGiveTheValuesInForce)
{
    // EnvioAutomatico is set in both scopes with opposite values, so the result tells which one
    // won: the machine's 1. The other two are set in one scope each, and DiasRegistro 3 reaches
    // its accessor already raised to 7.
    const Policies policies = readFrom({
        {{kMachine, u"EnvioAutomatico"}, number(1)},
        {{kUser, u"EnvioAutomatico"}, number(0)},
        {{kUser, u"EsperaEnvioAutomatico"}, number(12)},
        {{kMachine, u"DiasRegistro"}, number(3)},
    });
    EXPECT_EQ(policies.automaticSending(), true);
    EXPECT_EQ(policies.automaticSendingWait(), std::chrono::seconds(12));
    EXPECT_EQ(policies.logDays(), 7);
    EXPECT_EQ(policies.server(), std::nullopt);
}

TEST(Policies, ANumberWrittenAsTextIsIgnored)
{
    // The text is not converted, though it spells a valid number: 30 would have won as the
    // machine's value, so getting 20 shows that the user's took its place.
    const Policies policies =
        readFrom({{{kMachine, u"DiasRegistro"}, text(u"30")}, {{kUser, u"DiasRegistro"}, number(20)}});
    EXPECT_EQ(policies.logDays(), 20);
    EXPECT_EQ(refusals(policies), "Se ignora la directiva DiasRegistro del equipo (\"30\"): no es de tipo REG_DWORD\n");
}

TEST(Policies, ANumberWhoseDataIsNotFourBytesIsIgnoredWithItsReason)
{
    const Policies policies = readFrom({{{kMachine, u"DiasRegistro"}, {Type::brokenNumber, {}, 0}},
                                        {{kUser, u"EnvioAutomatico"}, {Type::brokenNumber, {}, 0}}});
    // The number member is 0 in both values. Had it been used, these would be 7 days and false, so
    // nullopt shows that the data was not read as a number.
    EXPECT_EQ(policies.logDays(), std::nullopt);
    EXPECT_EQ(policies.automaticSending(), std::nullopt);
    // The order is that of Policies, not of the list above: the map is only asked for one name at
    // a time.
    EXPECT_EQ(refusals(policies),
              "Se ignora la directiva EnvioAutomatico del usuario: es de tipo REG_DWORD, pero sus datos no son de 4 "
              "bytes\n"
              "Se ignora la directiva DiasRegistro del equipo: es de tipo REG_DWORD, pero sus datos no son de 4 "
              "bytes\n");
}

TEST(Policies, TheReportSaysWhatEachSetsWhereItComesFromAndABoundItMet)
{
    const Policies policies = readFrom({
        {{kUser, u"Servidor"}, text(u"https://servidor.empresa.com")},
        {{kMachine, u"DiasRegistro"}, number(2)},
    });
    // The elements are read by index below, so a wrong count has to stop the test here. The server
    // comes first, although the days are the machine's.
    ASSERT_EQ(policies.inForce().size(), 2u);
    EXPECT_EQ(toUtf8(describePolicy(policies.inForce()[0])),
              "dirección del servidor (Servidor, directiva del usuario): https://servidor.empresa.com");
    // The value in force comes first, then what was set and the range, because 2 was raised to 7.
    // The address above has no such ending.
    EXPECT_EQ(toUtf8(describePolicy(policies.inForce()[1])),
              "días que se guardan el registro de actividad, los informes de fallo y los informes para soporte "
              "(DiasRegistro, directiva del equipo): 7; fijada en 2, admite de 7 a 3650");
}

}  // namespace
}  // namespace ruvelta::test
