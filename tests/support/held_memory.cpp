// The unit tests make the core library's blocks outside any importer, scene
// or mesh (arrays, strings and libraries of their own). A hold on the
// module's memory for the whole run keeps their heap alive, as the objects
// that hold it do in the module; without it, the last object a test
// releases would give the heap back under the blocks that other tests
// still hold.
#include <gtest/gtest.h>

#include "platform/ulx/memory.h"

namespace {

class HeldMemory : public testing::Environment {
public:
    void SetUp() override { ulx::HoldMemory(); }
    void TearDown() override { ulx::DropMemory(); }
};

[[maybe_unused]] testing::Environment* const held = testing::AddGlobalTestEnvironment(new HeldMemory);

}  // namespace
