/*
 * Serves a page and its data over HTTP to clients that present the right host and token. The
 * constructor binds the socket and fixes host_ and token_, so url() can be printed and the page
 * built before serve() starts. serve() registers a check that runs ahead of both routes, then
 * blocks in the listening loop until stop() is called from another thread.
 */
#include "view_server.h"

#include <httplib.h>

#include <charconv>
#include <random>

#include "tool_error.h"

namespace ostrel::tool {

namespace {

// 128 random bits as hex.
std::string randomToken() {
    std::random_device device;
    std::string token;
    for (int i = 0; i < 4; ++i) {
        // Eight digits and the terminating zero; the zero padding keeps the token at 32 characters
        // whatever the numbers.
        char text[9];
        std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(device()));
        token += text;
    }
    return token;
}

// Compares in time that does not depend on where the texts differ.
bool sameSecret(const std::string& given, const std::string& secret) {
    if (given.size() != secret.size()) return false;
    // Collects the differing bits of all characters instead of returning at the first; only a
    // wrong length ends early.
    unsigned char differ = 0;
    for (size_t i = 0; i < secret.size(); ++i)
        differ |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return differ == 0;
}

int64_t integerParameter(const httplib::Request& request, const char* name) {
    const std::string text = request.get_param_value(name);
    // Stays 0 when the parameter is absent, does not start with a number or overflows; "12abc"
    // gives 12.
    int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

void refuse(httplib::Response& response, int status, const char* why) {
    response.status = status;
    response.set_content(why, "text/plain; charset=utf-8");
}

}  // namespace

// Defined here so that the header does without httplib; the destructor is defaulted below it
// because unique_ptr needs the complete type.
struct ViewServer::Http {
    httplib::Server server;
};

ViewServer::ViewServer(const std::string& address, int port)
    : http_(std::make_unique<Http>()), token_(randomToken()) {
    httplib::Server& server = http_->server;
    // An answer goes out in two writes (head, body): without this the second waits for the
    // client's delayed acknowledgement of the first, 40 ms on Linux.
    server.set_tcp_nodelay(true);
    // The listening socket's options pass on to the connections it accepts: set before binding.
    const int bound = port == 0 ? server.bind_to_any_port(address)
                                : (server.bind_to_port(address, port) ? port : -1);
    if (bound < 0)
        failInput(
            "--listen " + address + " --port " + std::to_string(port) +
            ": cannot listen there (the address is not this machine's, or the port is taken)");
    // Uses the port actually bound, which matters when 0 was asked for. An IPv6 address takes
    // brackets to set its colons apart from the port's: ::1 on 8080 gives [::1]:8080.
    const bool ipv6 = address.find(':') != std::string::npos;
    host_ = (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(bound);
}

ViewServer::~ViewServer() = default;

std::string ViewServer::url() const {
    return "http://" + host_ + "/?t=" + token_;
}

void ViewServer::serve(const std::string& page,
                       std::function<std::string(const ViewRequest&)> data) {
    httplib::Server& server = http_->server;
    server.set_default_headers({
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
         "img-src data:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
         "frame-ancestors 'none'"},
    });
    server.set_pre_routing_handler([this](const httplib::Request& request,
                                          httplib::Response& response) {
        // Host and token come before the path, so a request without them gets 403 even for an
        // unknown path. The page's own /data requests must carry `t` too.
        if (request.get_header_value("Host") != host_) {
            refuse(response, 403, "This server answers only requests for the host it printed.\n");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!sameSecret(request.get_param_value("t"), token_)) {
            refuse(response, 403, "The address lacks the token ostrel view printed.\n");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (request.method != "GET" || (request.path != "/" && request.path != "/data")) {
            refuse(response, 404, "Not here: this server has one page and its data.\n");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/", [page](const httplib::Request&, httplib::Response& response) {
        response.set_content(page, "text/html; charset=utf-8");
    });
    // httplib runs handlers on worker threads, so `data` can be called several times at once. It
    // gets the numbers unchecked, negative or reversed ones included.
    server.Get("/data", [data](const httplib::Request& request, httplib::Response& response) {
        ViewRequest asked;
        asked.from = integerParameter(request, "from");
        asked.to = integerParameter(request, "to");
        asked.width = static_cast<int>(integerParameter(request, "width"));
        response.set_content(data(asked), "application/json");
    });
    server.listen_after_bind();
}

void ViewServer::stop() {
    http_->server.stop();
}

}  // namespace ostrel::tool
