#pragma once
// Test support for the programs that use the system's own registrations: the
// registry initialised, before the first test, with every persistent type the
// library registers while it loads.

#include "artnet/artnet_types.h"
#include "messaging/messaging_types.h"
#include "os/os_types.h"
#include "xtti/registered_types.h"
#include "xtti/type_reg.h"

#include <gtest/gtest.h>

namespace xtti {
namespace test_support {

// For ::testing::AddGlobalTestEnvironment.
class registered_system_types : public ::testing::Environment {
public:
    void SetUp() override
    {
        xtti::LinkRegisteredTypes();
        ArtNet::LinkRegisteredTypes();
        Os::LinkRegisteredTypes();
        Vek::LinkRegisteredTypes();
        xtti::Initialise();
    }
};

} // namespace test_support
} // namespace xtti
