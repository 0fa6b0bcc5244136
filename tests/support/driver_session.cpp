#include "support/driver_session.h"

#include "driver/driver_server.h"
#include "platform/platform_ids.h"
#include "platform/provider_registry.h"
#include "winnt/spooler_provider.h"

namespace qvtest {

DriverSession::DriverSession() : server_(new GDriverServer), provider_(new GSpoolerProvider) {
    GProviderRegistry::instance().registerProvider(provider_.get(), platform::kBasicSpoolerName);
}

DriverSession::~DriverSession() {
    GProviderRegistry::instance().unregisterProvider(platform::kBasicSpoolerName);
    provider_.reset();
    server_.reset();
}

}  // namespace qvtest
