#pragma once

namespace brivanta::server {

class Router;

//! One resource of the REST API: registers its routes and answers them.
class Controller
{
public:
    virtual ~Controller() = default;
    virtual void registerRoutes(Router &router) = 0;
};

} // namespace brivanta::server
