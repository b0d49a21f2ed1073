#pragma once
// What the server answers, apart from the network: the three routes of the desktop program and their errors.

#include "store.h"

#include <functional>
#include <string>
#include <string_view>

namespace ruvelta::server {

// The only answer that the desktop program counts as "accepted".
inline constexpr std::string_view kSuccessReply = R"([{"Resultado":"1"}])";

struct IncomingRequest {
    std::string_view method;       // "GET", "POST"...
    std::string_view target;       // path and query as sent
    std::string_view contentType;  // "" when absent
    std::string_view body;
};

struct Reply {
    unsigned status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    std::string allow;                   // the allowed method, for a 405
    std::function<void()> undoIfUnsent;  // run when the reply could not be written to the client
};

class RequestHandler {
public:
    explicit RequestHandler(Store& store) : store_(store) {}
    Reply handle(const IncomingRequest& request);

private:
    Reply putPortfolio(const IncomingRequest& request);
    Reply putDesign(const IncomingRequest& request);
    Reply getReceipts(std::string_view query);

    Store& store_;
};

}  // namespace ruvelta::server
