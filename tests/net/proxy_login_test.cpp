// Answering a proxy's 407: which scheme, with what, and when to give up.

#include "net/proxy.h"
#include "platform/base64.h"
#include "support/transport_failure_of.h"

#include <gtest/gtest.h>

namespace ruvelta::test {
namespace {

const ProxyServer kProxy{"proxy.oficina", 3128};
const ProxyCredentials kAna{"ana", "secreta"};
const std::string kAnasBasic = "Basic " + encodeBase64("ana:secreta");

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

TEST(ProxyLogin, AnswersBasicOnceAndRemembersIt)
{
    ProxyLogin login(kProxy, kAna);
    EXPECT_EQ(login.opening(), "") << "nothing before the proxy asks";

    const ProxyLogin::Answer answer = login.answer({"Basic realm=\"oficina\""});
    EXPECT_EQ(answer.authorization, kAnasBasic);
    EXPECT_FALSE(answer.sameConnection);
    EXPECT_EQ(transportFailureOf([&] { login.answer({"Basic realm=\"oficina\""}); }),
              TransportFailure::proxyRefusedLogin)
        << "the same password again";

    EXPECT_EQ(login.opening(), kAnasBasic) << "later requests carry it from the start";
}

TEST(ProxyLogin, WithoutAUserBasicIsRefused)
{
    ProxyLogin login(kProxy, {});
    EXPECT_EQ(transportFailureOf([&] { login.answer({"Basic realm=\"oficina\""}); }),
              TransportFailure::proxyRefusedLogin);
    EXPECT_EQ(transportFailureOf([&] { ProxyLogin(kProxy, kAna).answer({"Digest realm=\"x\""}); }),
              TransportFailure::proxyRefusedLogin);
}

// squid offers its schemes in separate headers; other proxies list them in one.
TEST(ProxyLogin, ReadsSeveralChallengesInOneHeader)
{
    ProxyLogin login(kProxy, kAna);
    const ProxyLogin::Answer answer = login.answer({"Negotiate, NTLM, Basic realm=\"a, b\""});
    // The first scheme this system can start a log-in with: under Wine without a stored credential Negotiate cannot,
    // natively neither Windows scheme can.
    EXPECT_TRUE(startsWith(answer.authorization, "Negotiate ") || startsWith(answer.authorization, "NTLM ")
                || answer.authorization == kAnasBasic)
        << answer.authorization;
    EXPECT_EQ(answer.authorization == kAnasBasic, !SecurityHandshake::offers("NTLM"));
}

// A desk outside the office's domain: the proxy refuses its Windows user, and the typed user gets one try.
TEST(ProxyLogin, FallsBackOnBasicWhenTheWindowsLogInIsRefused)
{
    if (!SecurityHandshake::offers("NTLM"))
        GTEST_SKIP() << "no Windows log-in on this system";
    ProxyLogin login(kProxy, kAna);
    const ProxyLogin::Answer first = login.answer({"NTLM", "Basic realm=\"oficina\""});
    ASSERT_TRUE(startsWith(first.authorization, "NTLM ")) << first.authorization;
    EXPECT_TRUE(first.sameConnection);

    const ProxyLogin::Answer fallback = login.answer({"NTLM", "Basic realm=\"oficina\""});
    EXPECT_EQ(fallback.authorization, kAnasBasic);
    EXPECT_FALSE(fallback.sameConnection);
    EXPECT_EQ(transportFailureOf([&] {
                  login.answer({"NTLM", "Basic realm=\"oficina\""});
              }),
              TransportFailure::proxyRefusedLogin);
}

TEST(ProxyAccess, GivesTheTypedUserOnlyToProxiesTheSettingsName)
{
    ProxyAccess access([](const HttpUrl&, const WaitCallback&) { return ProxyChoice{}; });
    access.setBasicCredentials(kAna);

    ProxyLogin& fixed = access.loginFor({kProxy, ProxyChoice::Source::Fixed});
    EXPECT_EQ(fixed.answer({"Basic realm=\"x\""}).authorization, kAnasBasic);
    ProxyLogin& detected = access.loginFor({kProxy, ProxyChoice::Source::Detected});
    EXPECT_EQ(transportFailureOf([&] { detected.answer({"Basic realm=\"x\""}); }), TransportFailure::proxyRefusedLogin)
        << "a proxy found by automatic detection could be anybody's";
}

}  // namespace
}  // namespace ruvelta::test
