#pragma once
// The window's HTTP client: posts a field list as a form and returns the reply text. It keeps the cookies the
// server sets for as long as it lives.

#include "exchange/form_encoding.h"
#include "platform/http_transport.h"

#include <string>

namespace ruvelta {

class FormClient {
public:
    explicit FormClient(HttpLimits limits = {});

    // Posts fields to url on a new connection. Follows redirects (same POST, same body; 14 at most, a 15th ends
    // with an empty reply). Returns the 2xx body decoded by its charset. Throws TransportError for every other
    // outcome.
    std::u16string Post(const std::u16string& url, const FieldList& fields);

    void setWaitCallback(WaitCallback callback);

private:
    // (implementation detail: limits, cookie store, wait callback)
};

}  // namespace ruvelta
