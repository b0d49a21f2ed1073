#pragma once
// The settings an administrator fixes for every desk through Group Policy. kPolicies is the one list of what the
// program reads; the administrative templates and the report for support follow it. The machine's value wins over
// the user's; a value that cannot be used is ignored, never half-used, and the other scope's value applies.

#include "platform/policy_registry.h"
#include "settings/server_address.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvelta {

struct PolicyDefinition {
    std::u16string_view name;  // the registry value's name
    PolicyRegistryValue::Type type;
    std::u16string_view sets;  // what it sets, as the report for support says it
    // Numbers only: a value outside the bounds is brought to the nearest one.
    std::uint32_t minimum = 0;
    std::uint32_t maximum = 0;
    // Texts only: why a value cannot be used, as the log says it; empty when it can.
    std::u16string_view (*refuses)(std::u16string_view) = nullptr;
};

// Why a server address cannot be the server's: the check of the installer's /SERVIDOR=.
std::u16string_view serverAddressRefusal(std::u16string_view address);

inline constexpr PolicyDefinition kServerPolicy{
    u"Servidor", PolicyRegistryValue::Type::text, u"dirección del servidor", 0, 0, serverAddressRefusal};
inline constexpr PolicyDefinition kAutomaticSendingPolicy{
    u"EnvioAutomatico", PolicyRegistryValue::Type::number,
    u"envío automático de lo que Kredanto deja en la bandeja de salida (1 sí, 0 no)", 0, 1};
// A file is taken once it has not changed for this long; more than ten minutes would leave an office waiting.
inline constexpr PolicyDefinition kAutomaticSendingWaitPolicy{
    u"EsperaEnvioAutomatico", PolicyRegistryValue::Type::number,
    u"segundos sin cambios antes de enviar un archivo por sí solo", 2, 600};
// The support report carries the last seven days of the log, so fewer days would leave it short; ten years at most.
inline constexpr PolicyDefinition kLogDaysPolicy{
    u"DiasRegistro", PolicyRegistryValue::Type::number,
    u"días que se guardan el registro de actividad, los informes de fallo y los informes para soporte", 7, 3650};

inline constexpr PolicyDefinition kPolicies[] = {kServerPolicy, kAutomaticSendingPolicy, kAutomaticSendingWaitPolicy,
                                                 kLogDaysPolicy};

// One policy that applies, and where it comes from.
struct PolicyInForce {
    const PolicyDefinition* policy;
    PolicyScope scope;
    std::u16string text;       // a text policy's value
    std::uint32_t number = 0;  // a number policy's value, within its bounds
    std::uint32_t setTo = 0;   // the number as the registry holds it
};

// A value that was ignored, and why.
struct PolicyRefusal {
    const PolicyDefinition* policy;
    PolicyScope scope;
    std::u16string value;  // as the registry holds it, for a text
    std::u16string_view why;
};

class Policies {
public:
    using Reader = std::function<std::optional<PolicyRegistryValue>(PolicyScope, std::u16string_view)>;

    // Reads every policy of kPolicies, the machine's first.
    static Policies read(const Reader& reader = readPolicyValue);

    std::optional<std::u16string> server() const;
    std::optional<bool> automaticSending() const;
    std::optional<std::chrono::seconds> automaticSendingWait() const;
    std::optional<int> logDays() const;
    // Where the value in force of that policy comes from; nothing when none is.
    std::optional<PolicyScope> setIn(const PolicyDefinition& policy) const;

    const std::vector<PolicyInForce>& inForce() const { return inForce_; }
    const std::vector<PolicyRefusal>& refused() const { return refused_; }

private:
    const PolicyInForce* find(const PolicyDefinition& policy) const;

    std::vector<PolicyInForce> inForce_;
    std::vector<PolicyRefusal> refused_;
};

// "dirección del servidor (Servidor, directiva del equipo): https://..."; a number brought within its bounds says
// so.
std::u16string describePolicy(const PolicyInForce& inForce);
// "Se ignora la directiva Servidor del usuario ("ftp://x"): no es ..."
std::u16string describeRefusal(const PolicyRefusal& refusal);

}  // namespace ruvelta
