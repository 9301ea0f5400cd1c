/*
 * Keeps a material's optional colours and shininess behind bits in one presence byte. Storing a
 * value sets its bit, and the getters test that bit before copying, so a value never stored is
 * reported as absent.
 */
#include "model/material.h"

#include <new>

namespace import3ds {

Material* Material::Create() noexcept { return new (std::nothrow) Material(); }

void Material::Destroy(Material* material) noexcept { delete material; }

void Material::StoreColour(float* colour, const float rgb[3], uint8_t flag) {
    colour[0] = rgb[0];
    colour[1] = rgb[1];
    colour[2] = rgb[2];
    presence |= flag;
}

// When the flag is clear, rgb is left untouched, so the caller must test the result before reading
// it.
bool Material::Copy(const float* colour, uint8_t flag, float* rgb) const {
    if ((presence & flag) == 0) return false;
    rgb[0] = colour[0];
    rgb[1] = colour[1];
    rgb[2] = colour[2];
    return true;
}

const char* Material::GetName() { return name.c_str(); }
bool Material::GetDiffuse(float* rgb) { return Copy(diffuse, MaterialHasDiffuse, rgb); }
bool Material::GetSpecular(float* rgb) { return Copy(specular, MaterialHasSpecular, rgb); }
bool Material::GetReflection(int32_t) { return false; }
bool Material::GetAmbient(float* rgb) { return Copy(ambient, MaterialHasAmbient, rgb); }

bool Material::GetShininess(int32_t* value) {
    // The bit, not the value, decides, so a stored shininess of 0 still returns true.
    if ((presence & MaterialHasShininess) == 0) return false;
    *value = shininess;
    return true;
}

float Material::GetTransparency() { return transparency; }

}  // namespace import3ds
