// One material of the imported file, read by the host through HostMaterial.
// Not reference counted: the material-block reader owns it until it is
// named, the material library from then on.
#pragma once

#include <cstdint>

#include "platform/host/interfaces.h"
#include "platform/ulx_coredll.h"

namespace import3ds {

// Presence flags: which of the optional values have been stored.
inline constexpr uint8_t MaterialHasDiffuse = 1;
inline constexpr uint8_t MaterialHasAmbient = 2;
inline constexpr uint8_t MaterialHasSpecular = 8;
inline constexpr uint8_t MaterialHasShininess = 16;

class Material final : public HostMaterial {
public:
    // Null when the heap gives no memory.
    static Material* Create() noexcept;
    // Only ever through the concrete type, by the owner.
    static void Destroy(Material* material) noexcept;

    const char* GetName() override;
    bool GetDiffuse(float* rgb) override;
    bool GetSpecular(float* rgb) override;
    bool GetReflection(int32_t unused) override;
    bool GetAmbient(float* rgb) override;
    bool GetShininess(int32_t* value) override;
    float GetTransparency() override;

    void SetName(ulx::strptr text) { name.Set(text.chars, text.length); }
    void StoreDiffuse(const float rgb[3]) { StoreColour(diffuse, rgb, MaterialHasDiffuse); }
    void StoreAmbient(const float rgb[3]) { StoreColour(ambient, rgb, MaterialHasAmbient); }
    void StoreSpecular(const float rgb[3]) { StoreColour(specular, rgb, MaterialHasSpecular); }
    void StoreShininess(int32_t value) {
        shininess = value;
        presence |= MaterialHasShininess;
    }

    ulx::cstring name;
    int32_t textureHandle = 0;  // 0: no texture
    float transparency = 0.0f;  // 0.0: opaque
    // Each colour and the shininess hold a value only once its flag is set.
    float diffuse[3];
    float ambient[3];
    float specular[3];
    int32_t shininess;
    uint8_t presence = 0;

private:
    Material() = default;
    ~Material() = default;
    void StoreColour(float* colour, const float rgb[3], uint8_t flag);
    bool Copy(const float* colour, uint8_t flag, float* rgb) const;
};

}  // namespace import3ds
