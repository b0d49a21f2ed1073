// The rounds of a proxy's log-in within one exchange: after each 407, the next try goes on the connection in hand or
// on a new one, until the proxy lets the request through or the log-in is refused.

#include "net/http_exchange.h"
#include "platform/ascii_text.h"

namespace ruvelta {

namespace {

// Rounds of a proxy log-in: Basic takes one, Negotiate and NTLM two; more means the proxy keeps asking.
constexpr int kMaxLoginRounds = 4;

// The request line in absolute form, for a proxy, and the proxy's log-in after it when there is one.
std::string forProxy(const std::string& requestBytes, const HttpUrl& url, const std::string& authorization)
{
    const std::size_t methodEnd = requestBytes.find(' ');
    const std::size_t targetEnd = requestBytes.find(' ', methodEnd + 1);
    const std::size_t lineEnd = requestBytes.find("\r\n");
    std::string rewritten = requestBytes.substr(0, methodEnd + 1) + absoluteForm(url)
        + requestBytes.substr(targetEnd, lineEnd + 2 - targetEnd);
    if (!authorization.empty())
        rewritten += "Proxy-Authorization: " + authorization + "\r\n";
    return rewritten.append(requestBytes, lineEnd + 2);
}

std::vector<std::string> proxyChallenges(const HttpReply& reply)
{
    std::vector<std::string> challenges;
    for (const auto& [name, value] : reply.headers)
        if (equalsIgnoringCase(name, "Proxy-Authenticate"))
            challenges.push_back(value);
    return challenges;
}

}  // namespace

// One step of a proxy's log-in, after its 407: the next try's answer. A try that must go on the connection in hand
// does when the proxy kept it open; otherwise the connection is dropped and the next try goes on a new one, a
// handshake bound to the old connection starting over.
ProxyLogin::Answer HttpExchange::nextLoginTry(ProxyLogin& login, const HttpReply& refusal, int round)
{
    if (round == kMaxLoginRounds)
        throw TransportError(TransportFailure::proxyRefusedLogin, "the proxy keeps asking for a log-in");
    const ProxyLogin::Answer answer = login.answer(proxyChallenges(refusal));
    if (answer.sameConnection && keptAlive_)
        return answer;
    return startOverOnNewConnection(login, answer);
}

ProxyLogin::Answer HttpExchange::startOverOnNewConnection(ProxyLogin& login, const ProxyLogin::Answer& answer)
{
    restart();
    return {answer.sameConnection ? login.opening() : answer.authorization, false};
}

// Plain http through a proxy: the request line names the whole URL, and a proxy that asks for a log-in gets it.
// The proxy forwarded nothing when it answered 407, so the request may go again.
HttpReply HttpExchange::throughProxy(const HttpUrl& url, const std::string& requestBytes, const BodySink& bodySink,
                                     const Hop& proxy, ProxyLogin& login)
{
    const Prepare nothing = [](Clock::time_point) {};
    open(proxy, nothing, forProxy(requestBytes, url, login.opening()));
    for (int round = 0;; ++round) {
        const HttpReply reply = awaitReply(proxy, bodySink);
        if (reply.status != kStatusProxyLogin)
            return reply;
        ProxyLogin::Answer next = nextLoginTry(login, reply, round);
        if (next.sameConnection) {
            if (sendRequest(forProxy(requestBytes, url, next.authorization)))
                continue;
            next = startOverOnNewConnection(login, next);  // the proxy closed it after all
        }
        open(proxy, nothing, forProxy(requestBytes, url, next.authorization));
    }
}

// https through a proxy: a CONNECT tunnel to the server, then TLS with the server inside it.
void HttpExchange::tunnel(const HttpUrl& url, const Hop& proxy, ProxyLogin& login, Clock::time_point deadline)
{
    const std::string authority = url.host + ":" + std::to_string(url.port);
    std::string authorization = login.opening();
    for (int round = 0;; ++round) {
        std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
        if (!authorization.empty())
            request += "Proxy-Authorization: " + authorization + "\r\n";
        write(request + "\r\n", deadline, kConnectTimeout);
        const HttpReply reply = readTunnelReply(deadline);
        if (reply.status / 100 == 2)
            break;
        if (reply.status != kStatusProxyLogin)
            throw TransportError(TransportFailure::status,
                                 "the proxy refused the tunnel with status " + std::to_string(reply.status));
        const ProxyLogin::Answer next = nextLoginTry(login, reply, round);
        authorization = next.authorization;
        if (!next.sameConnection)
            connectFresh(proxy, deadline);
    }
    secure(url, deadline);
}

// The proxy's answer to CONNECT: it ends at its header (the tunnel begins there, or the refusal is known), but for a
// 407 with a body, which is read so that the log-in can go on over the same connection.
HttpReply HttpExchange::readTunnelReply(Clock::time_point deadline)
{
    const BodySink noSink;  // the parser keeps a reference
    ReplyParser parser(noSink, limits_);
    parser.forTunnel();
    parseReply(parser, received_, replyReader(deadline, /*secured=*/false));
    keptAlive_ = parser.leavesConnectionUsable();
    return parser.takeReply();
}

}  // namespace ruvelta
