#include "module/importer_factory.h"

#include "module/scene_importer.h"

namespace import3ds {

StaticImporterFactory theImporterFactory;

// The factory lives from load to unload: its counts are constants.
int32_t StaticImporterFactory::AddRef() { return 2; }
int32_t StaticImporterFactory::Release() { return 1; }

void* StaticImporterFactory::QueryInterface(const Guid* iid) {
    return SameGuid(iid, IID_ImporterFactory) ? this : nullptr;
}

HostImporter* StaticImporterFactory::CreateImporter() { return SceneImporter::Create(); }

void* StaticImporterFactory::GetReserved() { return nullptr; }

}  // namespace import3ds
