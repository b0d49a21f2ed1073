// ruvelta-server: the reference server of the desktop program, and its administration commands.

#include "admin.h"
#include "command_line.h"
#include "http_listener.h"
#include "request_handler.h"
#include "store.h"

#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <openssl/err.h>

#include <charconv>
#include <optional>
#include <csignal>
#include <iostream>

namespace {

using namespace ruvelta::server;
namespace asio = boost::asio;

constexpr const char* kDefaultDatabase = "ruvelta-server.sqlite";
// One thread serves every connection: while it waits for the database, nobody else is answered.
constexpr std::chrono::milliseconds kDatabaseWait{200};

// Takes literal IPv4 or IPv6 addresses. make_address does no name lookup, so "localhost" is
// refused like other text that isn't an address.
asio::ip::address parseAddress(const std::string& text)
{
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(text, ec);
    if (ec)
        throw UsageError("--bind needs an IP address, not \"" + text + "\"");
    return address;
}

unsigned short parsePort(const std::string& text)
{
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars stops at the first character it can't use, so the end check refuses "80x", which
    // would otherwise pass as 80. 70000 fits in unsigned and needs the range test, which also
    // keeps the cast below from wrapping it to 4464. Port 0 passes and lets the system choose a
    // free port.
    if (ec != std::errc() || end != text.data() + text.size() || port > 65535)
        throw UsageError("--port needs a number from 0 to 65535, not \"" + text + "\"");
    return static_cast<unsigned short>(port);
}

std::string describe(const asio::ip::tcp::endpoint& endpoint)
{
    const std::string address = endpoint.address().to_string();
    // An IPv6 address contains colons itself, so brackets set it apart from the port: ::1 with
    // 8077 gives [::1]:8077.
    const std::string host = endpoint.address().is_v6() ? "[" + address + "]" : address;
    return host + ":" + std::to_string(endpoint.port());
}

// The https side, when both files are given.
std::optional<asio::ssl::context> tlsContext(const CommandLine& line)
{
    const auto certificate = line.option("--tls-cert");
    const auto key = line.option("--tls-key");
    if (!certificate && !key)
        return std::nullopt;
    if (!certificate || !key)
        throw UsageError("--tls-cert and --tls-key go together");
    std::optional<asio::ssl::context> context(std::in_place, asio::ssl::context::tls_server);
    try {
        SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
        context->use_certificate_chain_file(*certificate);
        context->use_private_key_file(*key, asio::ssl::context::pem);
    } catch (const boost::system::system_error& failure) {
        // ERR_reason_error_string gives null for a number it has no text for; the message then
        // falls back on the error code's own text.
        const char* reason = ERR_reason_error_string(static_cast<unsigned long>(failure.code().value()));
        throw std::runtime_error("cannot use --tls-cert " + *certificate + " with --tls-key " + *key + ": "
                                 + (reason ? reason : failure.code().message()));
    }
    return context;
}

void serve(const CommandLine& line, const std::string& database)
{
    if (!line.arguments.empty())
        throw UsageError("serve takes no arguments");
    std::optional<asio::ssl::context> tls = tlsContext(line);
    const asio::ip::tcp::endpoint wanted(parseAddress(line.option("--bind").value_or("127.0.0.1")),
                                         parsePort(line.option("--port").value_or("8077")));
    // Writing to a connection that the client has closed can raise SIGPIPE, which would end the
    // whole process. With the signal ignored, the write fails with an ordinary error instead.
    std::signal(SIGPIPE, SIG_IGN);
    // Locals are destroyed in reverse order, so the store, the handler, the io_context and the TLS
    // context outlive the listener that refers to them.
    Store store(database, kDatabaseWait);
    RequestHandler handler(store);
    asio::io_context io;
    std::optional<HttpListener> listener;
    try {
        listener.emplace(io, wanted, handler, std::clog, ListenerLimits{}, tls ? &*tls : nullptr);
    } catch (const boost::system::system_error& failure) {
        throw std::runtime_error("cannot listen on " + describe(wanted) + ": " + failure.code().message());
    }
    listener->accept();
    asio::signal_set stopSignals(io, SIGINT, SIGTERM);
    // Asio calls this from io.run() as an ordinary handler, not in signal context. stop() makes
    // run() return, and the locals are then torn down.
    stopSignals.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });
    // Prints the bound endpoint rather than the wanted one, so that --port 0 shows the port really
    // chosen.
    std::cout << "listening on " << describe(listener->endpoint()) << std::endl;
    io.run();
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const CommandLine line = parseCommandLine({argv + 1, argv + argc});
        if (line.command == "help") {
            std::cout << kUsageText;
            return 0;
        }
        const std::string database = line.option("--db").value_or(kDefaultDatabase);
        if (line.command == "serve") {
            serve(line, database);
            return 0;
        }
        // Checked before the store is opened, since opening it creates a missing database file.
        if (!isAdminCommand(line.command))
            throw UsageError("unknown command " + line.command);
        Store store(database);
        runAdminCommand(line, store, std::cin, std::cout);
        return 0;
    } catch (const UsageError& failure) {
        std::cerr << "ruvelta-server: " << failure.what() << "\n" << kUsageText;
        return 2;
    } catch (const std::exception& failure) {
        std::cerr << "ruvelta-server: " << failure.what() << "\n";
        return 1;
    }
}
