// What a job through the driver's entry points needs besides a printer: the
// driver server that keeps the devices, and the spooler provider the job's
// output goes through, registered while the session lives.
#pragma once

#include <memory>

class GDriverServer;
class GSpoolerProvider;

namespace qvtest {

class DriverSession {
public:
    DriverSession();
    // Unregisters the provider, then ends it and the server (with the
    // devices the server still keeps).
    ~DriverSession();
    DriverSession(const DriverSession&) = delete;
    DriverSession& operator=(const DriverSession&) = delete;

    GDriverServer& server() { return *server_; }

private:
    std::unique_ptr<GDriverServer> server_;
    std::unique_ptr<GSpoolerProvider> provider_;
};

}  // namespace qvtest
