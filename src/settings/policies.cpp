/*
 * Decides which policy values apply and words the outcome in Spanish. Policies::read asks the
 * reader for each definition in kPolicies, machine scope before user scope, and sorts what it
 * finds into values in force and refusals with their reason. The typed getters then look a
 * definition up through find and return nullopt when nothing is in force, which leaves the caller
 * to tell "not set" from a set value. The describe functions turn either kind of entry into a line
 * of text.
 */
#include "settings/policies.h"

#include "platform/text_codec.h"

#include <algorithm>
#include <string>

namespace ruvelta {

namespace {

using Type = PolicyRegistryValue::Type;

constexpr std::u16string_view kNotText = u"no es de tipo REG_SZ";
constexpr std::u16string_view kNotNumber = u"no es de tipo REG_DWORD";
constexpr std::u16string_view kBrokenNumber = u"es de tipo REG_DWORD, pero sus datos no son de 4 bytes";

std::u16string numberText(std::uint32_t number)
{
    const std::string digits = std::to_string(number);
    return {digits.begin(), digits.end()};
}

std::u16string_view scopeWords(PolicyScope scope)
{
    return scope == PolicyScope::machine ? u"del equipo" : u"del usuario";
}

}  // namespace

// An empty result means the address is accepted; read relies on that convention for every policy's
// refuses function.
std::u16string_view serverAddressRefusal(std::u16string_view address)
{
    switch (serverAddressFault(address)) {
    case ServerAddressFault::none:
        return {};
    case ServerAddressFault::notABase:
        return u"no es una dirección http:// o https:// completa y sin diagonal al final";
    case ServerAddressFault::notKeptWhole:
        break;
    }
    return u"la configuración no la guarda tal como está: pasa de 70 caracteres o lleva alguno que la página de "
           u"códigos del equipo no tiene";
}

Policies Policies::read(const Reader& reader)
{
    Policies policies;
    for (const PolicyDefinition& policy : kPolicies) {
        // The order gives the machine precedence. A missing or refused machine value moves on to
        // the user's, so one policy can leave a refusal and still be in force from the user scope.
        for (const PolicyScope scope : {PolicyScope::machine, PolicyScope::user}) {
            const std::optional<PolicyRegistryValue> value = reader(scope, policy.name);
            if (!value)
                continue;
            if (value->type != policy.type) {
                // Broken number data gets its own reason only where a number was expected; for a
                // text policy it is simply not text.
                const std::u16string_view why = policy.type == Type::text ? kNotText
                    : value->type == Type::brokenNumber                   ? kBrokenNumber
                                                                          : kNotNumber;
                policies.refused_.push_back({&policy, scope, value->text, why});
                continue;
            }
            if (const std::u16string_view why = policy.refuses ? policy.refuses(value->text) : u""; !why.empty()) {
                policies.refused_.push_back({&policy, scope, value->text, why});
                continue;
            }
            // Out-of-range numbers are clamped, not refused: with limits 1 to 30, a value of 90 is
            // in force as 30, while setTo keeps the 90 for describePolicy.
            const std::uint32_t number =
                policy.type == Type::number ? std::clamp(value->number, policy.minimum, policy.maximum) : 0;
            policies.inForce_.push_back({&policy, scope, value->text, number, value->number});
            // Stops at the first accepted scope, so a policy has at most one entry in force.
            break;
        }
    }
    return policies;
}

const PolicyInForce* Policies::find(const PolicyDefinition& policy) const
{
    // Matches by name, not by address, so the definition passed in need not be the very object
    // that read stored. The pointer returned leads into inForce_ and is good only while this
    // Policies lives.
    const auto found = std::find_if(inForce_.begin(), inForce_.end(),
                                    [&](const PolicyInForce& each) { return each.policy->name == policy.name; });
    return found == inForce_.end() ? nullptr : &*found;
}

std::optional<std::u16string> Policies::server() const
{
    const PolicyInForce* found = find(kServerPolicy);
    return found ? std::optional(found->text) : std::nullopt;
}

std::optional<bool> Policies::automaticSending() const
{
    const PolicyInForce* found = find(kAutomaticSendingPolicy);
    return found ? std::optional(found->number != 0) : std::nullopt;
}

std::optional<std::chrono::seconds> Policies::automaticSendingWait() const
{
    const PolicyInForce* found = find(kAutomaticSendingWaitPolicy);
    return found ? std::optional(std::chrono::seconds(found->number)) : std::nullopt;
}

std::optional<int> Policies::logDays() const
{
    const PolicyInForce* found = find(kLogDaysPolicy);
    return found ? std::optional(static_cast<int>(found->number)) : std::nullopt;
}

std::optional<PolicyScope> Policies::setIn(const PolicyDefinition& policy) const
{
    const PolicyInForce* found = find(policy);
    return found ? std::optional(found->scope) : std::nullopt;
}

std::u16string describePolicy(const PolicyInForce& inForce)
{
    const PolicyDefinition& policy = *inForce.policy;
    std::u16string text(policy.sets);
    text.append(u" (").append(policy.name).append(u", directiva ").append(scopeWords(inForce.scope)).append(u"): ");
    if (policy.type == Type::text)
        return text.append(inForce.text);
    text.append(numberText(inForce.number));
    // Differs only when read clamped the number; the text then adds the configured value and the
    // accepted range.
    if (inForce.setTo != inForce.number)
        text.append(u"; fijada en ")
            .append(numberText(inForce.setTo))
            .append(u", admite de ")
            .append(numberText(policy.minimum))
            .append(u" a ")
            .append(numberText(policy.maximum));
    return text;
}

std::u16string describeRefusal(const PolicyRefusal& refusal)
{
    std::u16string text = u"Se ignora la directiva ";
    text.append(refusal.policy->name).append(u" ").append(scopeWords(refusal.scope));
    if (!refusal.value.empty())
        text.append(u" (\"").append(escapedControls(refusal.value)).append(u"\")");
    return text.append(u": ").append(refusal.why);
}

}  // namespace ruvelta
