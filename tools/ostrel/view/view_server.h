// The viewer's HTTP server (cpp-httplib): one page and one data endpoint, nothing from the file
// system. Every request must name the host the server printed (a page of another site that a
// DNS name points at this address is refused) and carry the printed URL's random token (other
// local users are refused).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ostrel::tool {

struct ViewRequest {
    int64_t from = 0, to = 0;  // frames
    int width = 0;             // columns of the chart
};

class ViewServer {
public:
    // Binds `address`:`port` (0: a free port); throws ToolError (bad input) when it cannot.
    ViewServer(const std::string& address, int port);
    ~ViewServer();

    // The URL to print, the token included.
    std::string url() const;
    const std::string& token() const { return token_; }

    // Serves `page` at / and the answers of `data` at /data until stop(). `page` is built once
    // with the token known.
    void serve(const std::string& page, std::function<std::string(const ViewRequest&)> data);
    // From any thread.
    void stop();

private:
    struct Http;
    std::unique_ptr<Http> http_;
    std::string host_;  // what the Host header must read: address:port as printed
    std::string token_;
};

}  // namespace ostrel::tool
