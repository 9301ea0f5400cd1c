#include "host/preview.h"

#include "host/texture_files.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

struct Vec3 {
    double x, y, z;
};
Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 Normalise(Vec3 a) {
    double n = std::sqrt(Dot(a, a));
    return n > 0 ? Vec3{a.x / n, a.y / n, a.z / n} : a;
}

struct Camera {
    Vec3 toEye, right, up;
};

Camera MakeCamera(View view) {
    Vec3 toEye{0, 0, 1}, up{0, 1, 0};
    switch (view) {
    case View::Iso: toEye = {0.6, 0.5, 0.8}; break;
    case View::Front: toEye = {0, 0, 1}; break;
    case View::Back: toEye = {0, 0, -1}; break;
    case View::Left: toEye = {-1, 0, 0}; break;
    case View::Right: toEye = {1, 0, 0}; break;
    case View::Top:
        toEye = {0, 1, 0};
        up = {0, 0, -1};
        break;
    case View::Bottom:
        toEye = {0, -1, 0};
        up = {0, 0, 1};
        break;
    }
    Camera c;
    c.toEye = Normalise(toEye);
    c.right = Normalise(Cross(up, c.toEye));
    c.up = Cross(c.toEye, c.right);
    return c;
}

uint8_t ToByte(double v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<uint8_t>(std::lround(v * 255.0));
}

const Image* TextureOf(const MaterialSnapshot& m, const TextureImages& textures) {
    if (m.texture.empty()) return nullptr;
    auto it = textures.find(m.texture);
    return it == textures.end() || it->second.Empty() ? nullptr : &it->second;
}

// Nearest texel, repeating outside 0..1; v runs up the image.
const uint8_t* Sample(const Image& image, double u, double v) {
    if (!std::isfinite(u) || !std::isfinite(v)) return image.Pixel(0, 0);
    u -= std::floor(u);
    v -= std::floor(v);
    int x = std::clamp(static_cast<int>(u * image.width), 0, image.width - 1);
    int y = std::clamp(static_cast<int>((1.0 - v) * image.height), 0, image.height - 1);
    return image.Pixel(x, y);
}

struct Projected {
    double x, y, depth;
};

}  // namespace

TextureImages LoadTextures(const SceneSnapshot& scene, const std::string& directory) {
    TextureImages images;
    for (const MeshSnapshot& mesh : scene.meshes) {
        for (const MaterialSnapshot& m : mesh.materials) {
            if (m.texture.empty() || images.count(m.texture)) continue;
            Image image;
            FindTexture(m.texture, directory, &image);
            if (!image.Empty()) images.emplace(m.texture, std::move(image));
        }
    }
    return images;
}

Image RenderPreview(const SceneSnapshot& scene, const TextureImages& textures, int size, View view) {
    Image image;
    image.width = image.height = size;
    image.rgb.resize(static_cast<size_t>(size) * size * 3);
    for (size_t i = 0; i < image.rgb.size(); i += 3)
        std::copy(PreviewBackground, PreviewBackground + 3, image.rgb.begin() + static_cast<std::ptrdiff_t>(i));
    std::vector<double> depthBuffer(static_cast<size_t>(size) * size, -std::numeric_limits<double>::infinity());

    const Camera camera = MakeCamera(view);

    // Framing: every corner of every mesh's bounds, on the picture plane.
    double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
    for (const MeshSnapshot& mesh : scene.meshes) {
        if (mesh.vertices.empty()) continue;
        const float* b = mesh.bounds;
        bool finite = true;
        for (int i = 0; i < 6; ++i) finite = finite && std::isfinite(b[i]);
        if (!finite) continue;
        for (int corner = 0; corner < 8; ++corner) {
            Vec3 p{b[(corner & 1) ? 3 : 0], b[(corner & 2) ? 4 : 1], b[(corner & 4) ? 5 : 2]};
            double x = Dot(p, camera.right), y = Dot(p, camera.up);
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    if (!(minX <= maxX)) return image;  // nothing to draw
    double extent = std::max(maxX - minX, maxY - minY);
    double centreX = (minX + maxX) / 2, centreY = (minY + maxY) / 2;

    // A few stray vertices far out (damaged files have them) would shrink
    // everything else to a dot: when the bounds are a hundred times wider
    // than the middle 98% of the vertices (all but the outermost one on each
    // side, with fewer than 200), frame those instead.
    std::vector<double> xs, ys;
    for (const MeshSnapshot& mesh : scene.meshes)
        for (const Vertex& v : mesh.vertices) {
            const Vec3 p{v.x, v.y, v.z};
            const double x = Dot(p, camera.right), y = Dot(p, camera.up);
            if (std::isfinite(x) && std::isfinite(y)) {
                xs.push_back(x);
                ys.push_back(y);
            }
        }
    if (xs.size() >= 10) {
        std::sort(xs.begin(), xs.end());
        std::sort(ys.begin(), ys.end());
        const size_t lo = std::max<size_t>(1, xs.size() / 100), hi = xs.size() - 1 - lo;
        const double middle = std::max(xs[hi] - xs[lo], ys[hi] - ys[lo]);
        if (middle > 0 && extent > 100 * middle) {
            extent = middle * 1.5;
            centreX = (xs[lo] + xs[hi]) / 2;
            centreY = (ys[lo] + ys[hi]) / 2;
        }
    }
    const double scale = extent > 0 ? size * 0.9 / extent : 1.0;
    const double half = size / 2.0;

    for (const MeshSnapshot& mesh : scene.meshes) {
        std::vector<Projected> screen(mesh.vertices.size());
        std::vector<Vec3> world(mesh.vertices.size());
        for (size_t i = 0; i < mesh.vertices.size(); ++i) {
            const Vertex& v = mesh.vertices[i];
            world[i] = {v.x, v.y, v.z};
            screen[i] = {half + (Dot(world[i], camera.right) - centreX) * scale,
                         half - (Dot(world[i], camera.up) - centreY) * scale, Dot(world[i], camera.toEye)};
        }
        const bool withUv = mesh.mappingCoords.size() >= mesh.vertices.size();

        for (size_t f = 0; f < mesh.faces.size(); ++f) {
            if (!mesh.FaceIsValid(f)) continue;
            const Face& face = mesh.faces[f];
            const size_t idx[3] = {static_cast<size_t>(face.first), static_cast<size_t>(face.second),
                                   static_cast<size_t>(face.third)};
            const Projected& a = screen[idx[0]];
            const Projected& b = screen[idx[1]];
            const Projected& c = screen[idx[2]];
            const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
            if (!(std::fabs(area) > 1e-12)) continue;  // edge-on, degenerate or NaN

            // Light at the eye: a face seen square on is lit fully.
            Vec3 normal = Normalise(Cross(Sub(world[idx[1]], world[idx[0]]), Sub(world[idx[2]], world[idx[0]])));
            const double light = 0.2 + 0.8 * std::fabs(Dot(normal, camera.toEye));

            const float* colour = PreviewDefaultColour;
            const Image* texture = nullptr;
            int32_t k = mesh.MaterialOfFace(f);
            if (k >= 0) {
                const MaterialSnapshot& m = mesh.materials[static_cast<size_t>(k)];
                if (m.present && m.hasDiffuse) colour = m.diffuse;
                if (m.present && withUv) texture = TextureOf(m, textures);
            }

            const double minPx = std::max(0.0, std::floor(std::min({a.x, b.x, c.x})));
            const double maxPx = std::min(size - 1.0, std::ceil(std::max({a.x, b.x, c.x})));
            const double minPy = std::max(0.0, std::floor(std::min({a.y, b.y, c.y})));
            const double maxPy = std::min(size - 1.0, std::ceil(std::max({a.y, b.y, c.y})));
            if (!(minPx <= maxPx && minPy <= maxPy)) continue;
            for (int y = static_cast<int>(minPy); y <= static_cast<int>(maxPy); ++y) {
                for (int x = static_cast<int>(minPx); x <= static_cast<int>(maxPx); ++x) {
                    const double px = x + 0.5, py = y + 0.5;
                    // Barycentric weights of the pixel centre.
                    double w0 = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
                    double w1 = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
                    double w2 = 1.0 - w0 - w1;
                    if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                    const double depth = w0 * a.depth + w1 * b.depth + w2 * c.depth;
                    double& stored = depthBuffer[static_cast<size_t>(y) * size + x];
                    if (!(depth > stored)) continue;
                    stored = depth;
                    uint8_t* out = image.Pixel(x, y);
                    if (texture) {
                        const MappingCoord& ta = mesh.mappingCoords[idx[0]];
                        const MappingCoord& tb = mesh.mappingCoords[idx[1]];
                        const MappingCoord& tc = mesh.mappingCoords[idx[2]];
                        const uint8_t* texel =
                            Sample(*texture, w0 * ta.u + w1 * tb.u + w2 * tc.u, w0 * ta.v + w1 * tb.v + w2 * tc.v);
                        for (int i = 0; i < 3; ++i) out[i] = ToByte(texel[i] / 255.0 * light);
                    } else {
                        for (int i = 0; i < 3; ++i) out[i] = ToByte(colour[i] * light);
                    }
                }
            }
        }
    }
    return image;
}
