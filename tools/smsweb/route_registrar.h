// Owns the registration of smsweb's routes: each route group registers its handlers through it, so the
// server's own list of method and path pattern is kept (the API's description is checked against it).
// May call: cpp-httplib.
#pragma once

#include <httplib.h>

#include <string>
#include <vector>

struct api_route {
    std::string method;  // "GET", "POST", "PUT", "DELETE"
    std::string pattern; // as registered: a fixed path, or a pattern such as "/api/messages/(\d+)"
};

class route_registrar {
  public:
    route_registrar(httplib::Server& server, std::vector<api_route>& routes) : server_(server), routes_(routes) {}

    void Get(const std::string& pattern, httplib::Server::Handler handler)
    {
        routes_.push_back({"GET", pattern});
        server_.Get(pattern, std::move(handler));
    }
    void Post(const std::string& pattern, httplib::Server::Handler handler)
    {
        routes_.push_back({"POST", pattern});
        server_.Post(pattern, std::move(handler));
    }
    void Put(const std::string& pattern, httplib::Server::Handler handler)
    {
        routes_.push_back({"PUT", pattern});
        server_.Put(pattern, std::move(handler));
    }
    void Delete(const std::string& pattern, httplib::Server::Handler handler)
    {
        routes_.push_back({"DELETE", pattern});
        server_.Delete(pattern, std::move(handler));
    }

  private:
    httplib::Server& server_;
    std::vector<api_route>& routes_;
};
