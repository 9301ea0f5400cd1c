/*
 * Checks the import module's binary interface as a host sees it: the exported factory and version,
 * the identifiers that queries answer to, and the reference counts of the importer. CallSlot calls
 * a method by its position in the table, so moving a virtual method breaks these tests even if
 * calls by name still compile. The importer starts with a count of zero, and the release that
 * brings the count back to zero destroys it.
 */
#include <gtest/gtest.h>

#include "tests/support/host_session.h"
#include "tests/support/vtable.h"

TEST(Module, ExportsTheFactoryAndVersion) {
    ImportModule& module = TheModule();
    ASSERT_TRUE(module.loaded()) << IMPORT3DS_MODULE;
    ASSERT_NE(module.factory(), nullptr);
    EXPECT_EQ(module.version(), 3);
}

TEST(Module, FactoryCountsAreConstantAndItAnswersOnlyItsOwnIdentifier) {
    ImporterFactory* factory = TheModule().factory();
    ASSERT_NE(factory, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(CallSlot<int32_t>(factory, 0), 2);
        EXPECT_EQ(CallSlot<int32_t>(factory, 1), 1);
    }
    const Guid* iids[] = {&IID_ImporterFactory, &IID_ImporterInfo};
    EXPECT_EQ(CallSlot<void*>(factory, 2, iids[0]), factory);
    EXPECT_EQ(CallSlot<void*>(factory, 2, iids[1]), nullptr);
    Guid almost = IID_ImporterFactory;
    almost.data4[7] ^= 1;  // every byte counts
    EXPECT_EQ(CallSlot<void*>(factory, 2, static_cast<const Guid*>(&almost)), nullptr);
    EXPECT_EQ(CallSlot<void*>(factory, 4), nullptr);
}

TEST(Module, ImporterReferenceCounts) {
    ImporterFactory* factory = TheModule().factory();
    ASSERT_NE(factory, nullptr);
    auto* importer = CallSlot<HostImporter*>(factory, 3);
    ASSERT_NE(importer, nullptr);
    // A new importer holds no reference yet, so the first AddRef gives 1, not 2.
    EXPECT_EQ(CallSlot<int32_t>(importer, 0), 1);
    EXPECT_EQ(CallSlot<int32_t>(importer, 1), 0);  // destroyed

    // Release before any AddRef goes to -1 and destroys nothing.
    importer = factory->CreateImporter();
    EXPECT_EQ(importer->Release(), -1);
    EXPECT_EQ(importer->AddRef(), 0);
    EXPECT_EQ(importer->AddRef(), 1);
    EXPECT_EQ(importer->Release(), 0);
}

TEST(Module, ImporterInfoThroughQueryInterface) {
    HostSession session;
    ASSERT_NE(session.importer, nullptr);
    void* info = CallSlot<void*>(session.importer, 2, &IID_ImporterInfo);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(CallSlot<void*>(session.importer, 2, &IID_ImporterFactory), nullptr);
    EXPECT_EQ(CallSlot<int32_t>(info, 0), 3);
    EXPECT_EQ(CallSlot<int32_t>(info, 1), 1024);
    EXPECT_EQ(CallSlot<int32_t>(info, 2), 1024);
    EXPECT_EQ(CallSlot<int32_t>(info, 3), 1024);
    EXPECT_TRUE(CallSlot<bool>(info, 4));
    // No reference was taken: one Release still destroys the importer.
    EXPECT_EQ(session.importer->AddRef(), 2);
    EXPECT_EQ(session.importer->Release(), 1);
}
