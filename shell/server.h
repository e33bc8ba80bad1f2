// A server program's top-level object: it runs until its work is done.
#pragma once

class Server {
public:
    virtual void run() = 0;
    virtual ~Server() {}
};
