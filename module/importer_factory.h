// The module's one static factory, reached by the host through the
// StaticRuvFactory export.
#pragma once

#include "platform/host/interfaces.h"

namespace import3ds {

class StaticImporterFactory final : public ImporterFactory {
public:
    int32_t AddRef() override;
    int32_t Release() override;
    void* QueryInterface(const Guid* iid) override;
    // A new importer, or null when the importer's memory or its material
    // library's first buckets cannot be had; nothing is thrown to the host.
    HostImporter* CreateImporter() override;
    void* GetReserved() override;
};

extern StaticImporterFactory theImporterFactory;

}  // namespace import3ds
