// The HTTP messages the web view reads and writes (Boost.Beast's), and the headers every answer
// of a control page carries.
#pragma once

#include <boost/beast/http.hpp>

namespace panelhost::web {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// No framing, no guessing of types, the page's own scripts only, no address in the Referer.
template <class Fields> void addControlPageHeaders(Fields& fields) {
    fields.set(http::field::x_frame_options, "DENY");
    fields.set("Content-Security-Policy",
               "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
               "connect-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'");
    fields.set("X-Content-Type-Options", "nosniff");
    fields.set("Referrer-Policy", "no-referrer");
    fields.set(http::field::server, "panelhost");
}

} // namespace panelhost::web
