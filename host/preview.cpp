#include "host/preview.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "host/kit/normals.h"
#include "host/texture_files.h"

namespace {

struct Vec3 {
    double x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector comes back unchanged instead of being divided by zero, so callers can get a result
// of length 0.
Vec3 Normalise(Vec3 a) {
    double n = std::sqrt(Dot(a, a));
    return n > 0 ? a * (1 / n) : a;
}

// The file's right, up and towards-the-viewer axes in the host's
// coordinates, which are the file's (x, z, -y).
struct Axes {
    Vec3 right, up, front;
};

Axes ModelAxes(Up up) {
    // The file's unit axes put through (x, z, -y): its y axis (0, 1, 0) becomes (0, 0, -1) and its
    // z axis becomes (0, 1, 0).
    const Vec3 fileX{1, 0, 0}, fileY{0, 0, -1}, fileZ{0, 1, 0};
    if (up == Up::Y) return {fileX, fileY, fileZ};  // seen from +z
    return {fileX, fileZ, fileY * -1};              // seen from -y
}

// Three perpendicular unit vectors. There is no eye position, because in a parallel projection a
// dot product with each axis gives a point's place and depth.
struct Camera {
    Vec3 toEye, right, up;
};

Camera MakeCamera(View view, const Axes& a) {
    Vec3 toEye = a.front, up = a.up;
    switch (view) {
    case View::Iso: toEye = a.right * 0.6 + a.up * 0.5 + a.front * 0.8; break;
    case View::All:
    case View::Front: break;
    case View::Back: toEye = a.front * -1; break;
    case View::Left: toEye = a.right * -1; break;
    case View::Right: toEye = a.right; break;
    // Looking along the up axis, the usual up would be parallel to toEye and the cross product
    // below would be zero, so top and bottom take another axis as up.
    case View::Top:
        toEye = a.up;
        up = a.front * -1;
        break;
    case View::Bottom:
        toEye = a.up * -1;
        up = a.front;
        break;
    }
    Camera c;
    c.toEye = Normalise(toEye);
    // For Iso, up is not perpendicular to toEye. The cross product gives a right axis
    // perpendicular to both, and the second one rebuilds up from the two unit vectors, so it needs
    // no normalising.
    c.right = Normalise(Cross(up, c.toEye));
    c.up = Cross(c.toEye, c.right);
    return c;
}

uint8_t ToByte(double v) {
    // Written as a negation so that NaN also gives 0. In between, adding 0.5 rounds to nearest:
    // 0.5 gives 127.5 + 0.5 = 128.
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<uint8_t>(v * 255.0 + 0.5);
}

bool Finite(const Vertex& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A face that can be drawn: its corners exist and are finite.
bool Drawable(const MeshSnapshot& mesh, size_t f) {
    // This has to come first: the corners may be used as indices only once the face is known to be
    // valid.
    if (!mesh.FaceIsValid(f)) return false;
    const Face& face = mesh.faces[f];
    return Finite(mesh.vertices[static_cast<size_t>(face.first)]) &&
           Finite(mesh.vertices[static_cast<size_t>(face.second)]) &&
           Finite(mesh.vertices[static_cast<size_t>(face.third)]);
}

// Null when the material names no texture, or when its image was not loaded or is empty; DrawFace
// then falls back to the plain colour.
const Image* TextureOf(const MaterialSnapshot& m, const TextureImages& textures) {
    if (m.texture.empty()) return nullptr;
    auto it = textures.find(m.texture);
    return it == textures.end() || !it->second || it->second->Empty() ? nullptr : it->second.get();
}

// Nearest texel, repeating outside 0..1; v runs up the image.
const uint8_t* Sample(const Image& image, double u, double v) {
    // Converting a non-finite value to int is undefined, so such coordinates take the first pixel.
    if (!std::isfinite(u) || !std::isfinite(v)) return image.Pixel(0, 0);
    // Keeps only the fraction, also for negative values: -0.25 becomes 0.75, which is column 3 of
    // an image 4 wide.
    u -= std::floor(u);
    v -= std::floor(v);
    int x = std::clamp(static_cast<int>(u * image.width), 0, image.width - 1);
    // Row 0 is the top of the image, hence 1 - v. With v = 0 the product equals the height, one
    // past the last row, and the clamp brings it back.
    int y = std::clamp(static_cast<int>((1.0 - v) * image.height), 0, image.height - 1);
    return image.Pixel(x, y);
}

// Where the picture plane's middle is and how much of it the view shows.
struct Framing {
    // False when there is nothing to frame; the other fields are then not to be used.
    bool any = false;
    double centreX = 0, centreY = 0, extent = 0;
};

// Frames the corners of the faces that can be drawn: vertices no face
// names, and non-finite ones, do not count.
Framing FrameScene(const SceneSnapshot& scene, const Camera& camera) {
    std::vector<double> xs, ys;
    for (const MeshSnapshot& mesh : scene.meshes) {
        // Marking vertices first makes each one count once, however many faces share it, so the
        // share of outliers below is one of vertices and not of corners.
        std::vector<bool> used(mesh.vertices.size(), false);
        for (size_t f = 0; f < mesh.faces.size(); ++f) {
            if (!Drawable(mesh, f)) continue;
            const Face& face = mesh.faces[f];
            for (int32_t corner : {face.first, face.second, face.third}) used[static_cast<size_t>(corner)] = true;
        }
        for (size_t i = 0; i < mesh.vertices.size(); ++i) {
            if (!used[i]) continue;
            const Vertex& v = mesh.vertices[i];
            const Vec3 p{v.x, v.y, v.z};
            xs.push_back(Dot(p, camera.right));
            ys.push_back(Dot(p, camera.up));
        }
    }
    Framing framing;
    if (xs.empty()) return framing;
    framing.any = true;
    // Sorting x and y separately loses the pairing, which is fine: only the ends and the positions
    // near the ends of each list are read.
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    framing.extent = std::max(xs.back() - xs.front(), ys.back() - ys.front());
    framing.centreX = (xs.front() + xs.back()) / 2;
    framing.centreY = (ys.front() + ys.back()) / 2;
    // A few stray vertices far out (damaged files have them) would shrink
    // everything else to a dot: when the whole is a hundred times wider than
    // the middle 98% of the vertices (all but the outermost one on each
    // side, with fewer than 200), frame those instead.
    if (xs.size() >= 10) {
        // With 10 vertices lo is 1 and hi is 8; with 1000 they are 10 and 989.
        const size_t lo = std::max<size_t>(1, xs.size() / 100), hi = xs.size() - 1 - lo;
        const double middle = std::max(xs[hi] - xs[lo], ys[hi] - ys[lo]);
        // If the middle is 2 wide and the whole 500, then 500 > 200 and the view shows 2 * 1.5 = 3
        // units. A middle of width 0 gives no usable scale, so the full extent is kept.
        if (middle > 0 && framing.extent > 100 * middle) {
            framing.extent = middle * 1.5;
            framing.centreX = (xs[lo] + xs[hi]) / 2;
            framing.centreY = (ys[lo] + ys[hi]) / 2;
        }
    }
    if (!std::isfinite(framing.extent)) framing.any = false;  // the float range overflowed
    return framing;
}

// Which side of an edge a pixel centre lies on, positive inside the face.
// The value is worked out from the edge's lower end (smaller x, then y)
// whichever way round a face lists it, so that two faces sharing the edge
// get values of exactly opposite sign at every pixel: a pixel near the
// edge falls to one of them, never to both (transparent faces would show a
// seam) or neither (a crack). A pixel right on the edge goes to the face
// that lies below it or, on an upright edge, to its right.
struct Edge {
    double fromX, fromY, dx, dy, sign;
    bool ownsTies;
    double At(double px, double py) const { return sign * (dx * (py - fromY) - dy * (px - fromX)); }
};

template <typename Point>
Edge MakeEdge(const Point& p, const Point& q, double orientation) {
    const bool forward = p.x < q.x || (p.x == q.x && p.y <= q.y);
    const Point& from = forward ? p : q;
    const Point& to = forward ? q : p;
    Edge edge{from.x, from.y, to.x - from.x, to.y - from.y, forward ? orientation : -orientation, false};
    const double towardsInsideX = -edge.dy * edge.sign, towardsInsideY = edge.dx * edge.sign;
    edge.ownsTies = towardsInsideY > 0 || (towardsInsideY == 0 && towardsInsideX > 0);
    return edge;
}

bool Covers(const Edge (&edges)[3], double px, double py) {
    for (const Edge& edge : edges) {
        const double value = edge.At(px, py);
        if (value < 0 || (value == 0 && !edge.ownsTies)) return false;
    }
    return true;
}

// How near to 0 a weight stepped along a row may come before the edge
// values decide: far more than its rounding, far less than a pixel.
constexpr double NearEdge = 1e-6;

// One view drawn into a square of the picture.
class Panel {
public:
    Panel(Image& target, int x, int y, int side, const Camera& eye, const Framing& framing, double extent)
        : image(target),
          left(x),
          top(y),
          size(side),
          camera(eye),
          depthBuffer(static_cast<size_t>(side) * static_cast<size_t>(side), -std::numeric_limits<float>::infinity()) {
        scale = extent > 0 ? side * 0.9 / extent : 1.0;
        depthSlack = extent * 1e-6;
        centreX = framing.centreX;
        centreY = framing.centreY;
    }

    // Opaque faces first, each writing its depth; then the transparent ones,
    // farthest first, blended over what they hide and writing no depth.
    void Draw(const SceneSnapshot& scene, const std::vector<MeshNormals>& normals, const TextureImages& textures) {
        struct Later {
            double depth;
            size_t mesh, face;
        };
        std::vector<Later> transparent;
        for (size_t m = 0; m < scene.meshes.size(); ++m) {
            const MeshSnapshot& mesh = scene.meshes[m];
            for (size_t f = 0; f < mesh.faces.size(); ++f) {
                if (!Drawable(mesh, f)) continue;
                const double alpha = Alpha(mesh, f);
                // A fully transparent face is dropped here, so it neither shows nor hides what is
                // behind it.
                if (alpha <= 0) continue;
                if (alpha < 1) {
                    const Face& face = mesh.faces[f];
                    // The sum over the three corners orders faces just as their mean would, so it
                    // is not divided by 3.
                    double depth = 0;
                    for (int32_t c : {face.first, face.second, face.third}) {
                        const Vertex& v = mesh.vertices[static_cast<size_t>(c)];
                        depth += Dot({v.x, v.y, v.z}, camera.toEye);
                    }
                    transparent.push_back({depth, m, f});
                    continue;
                }
                DrawFace(mesh, normals[m], f, textures, 1.0);
            }
        }
        // Depth grows towards the eye, so ascending order is farthest first. The stable sort keeps
        // faces of equal depth in scene order, which makes the picture repeatable.
        std::stable_sort(transparent.begin(), transparent.end(),
                         [](const Later& a, const Later& b) { return a.depth < b.depth; });
        for (const Later& t : transparent) {
            const MeshSnapshot& mesh = scene.meshes[t.mesh];
            DrawFace(mesh, normals[t.mesh], t.face, textures, Alpha(mesh, t.face));
        }
    }

private:
    // Opacity from 0 to 1: a transparency of 0.3 gives 0.7. Faces without a material that is
    // present count as opaque, and so does a NaN transparency, through the negated test.
    static double Alpha(const MeshSnapshot& mesh, size_t f) {
        const MaterialSnapshot* m = mesh.MaterialAt(f);
        if (!m || !m->present || !(m->transparency > 0)) return 1;
        return m->transparency >= 1 ? 0 : 1.0 - m->transparency;
    }

    struct Corner {
        double x, y, depth;
        Vec3 normal;
        double u, v;
    };

    void DrawFace(const MeshSnapshot& mesh, const MeshNormals& normals, size_t f, const TextureImages& textures,
                  double alpha) {
        const Face& face = mesh.faces[f];
        const bool withUv = mesh.mappingCoords.size() >= mesh.vertices.size();
        const float* colour = PreviewDefaultColour;
        const Image* texture = nullptr;
        if (const MaterialSnapshot* m = mesh.MaterialAt(f); m && m->present) {
            if (m->hasDiffuse) colour = m->diffuse;
            if (withUv) texture = TextureOf(*m, textures);
        }

        Corner c[3];
        int n = 0;
        for (int32_t index : {face.first, face.second, face.third}) {
            const Vertex& v = mesh.vertices[static_cast<size_t>(index)];
            const Vec3 p{v.x, v.y, v.z};
            const auto& normal = normals.normals[normals.Corner(f, n)];
            Corner& corner = c[n++];
            corner.x = size / 2.0 + (Dot(p, camera.right) - centreX) * scale;
            corner.y = size / 2.0 - (Dot(p, camera.up) - centreY) * scale;
            corner.depth = Dot(p, camera.toEye);
            corner.normal = {normal[0], normal[1], normal[2]};
            corner.u = withUv ? mesh.mappingCoords[static_cast<size_t>(index)].u : 0;
            corner.v = withUv ? mesh.mappingCoords[static_cast<size_t>(index)].v : 0;
        }
        for (const Corner& corner : c)
            if (!std::isfinite(corner.x) || !std::isfinite(corner.y) || !std::isfinite(corner.depth)) return;
        const Corner &a = c[0], &b = c[1], &d = c[2];
        const double area = (b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x);
        if (!(std::fabs(area) > 1e-12) || !std::isfinite(area)) return;  // edge-on or degenerate

        const double minPx = std::max(0.0, std::floor(std::min({a.x, b.x, d.x})));
        const double maxPx = std::min(size - 1.0, std::ceil(std::max({a.x, b.x, d.x})));
        const double minPy = std::max(0.0, std::floor(std::min({a.y, b.y, d.y})));
        const double maxPy = std::min(size - 1.0, std::ceil(std::max({a.y, b.y, d.y})));
        if (!(minPx <= maxPx && minPy <= maxPy)) return;
        const int x0 = static_cast<int>(minPx), x1 = static_cast<int>(maxPx);
        const int y0 = static_cast<int>(minPy), y1 = static_cast<int>(maxPy);
        const bool blend = alpha < 1;
        // The edges opposite a, b and d.
        const double orientation = area > 0 ? 1 : -1;
        const Edge edges[3] = {MakeEdge(b, d, orientation), MakeEdge(d, a, orientation), MakeEdge(a, b, orientation)};

        // The barycentric weights of the pixel centres step by a constant
        // along a row.
        const double step0 = (b.y - d.y) / area, step1 = (d.y - a.y) / area;
        for (int y = y0; y <= y1; ++y) {
            const double px = x0 + 0.5, py = y + 0.5;
            const double w0Start = ((b.x - px) * (d.y - py) - (b.y - py) * (d.x - px)) / area;
            const double w1Start = ((d.x - px) * (a.y - py) - (d.y - py) * (a.x - px)) / area;
            // Where on this row all three weights are at least 0, give or
            // take a pixel (the edges below decide): thin faces cover little
            // of their box.
            double from = x0, to = x1;
            const double starts[3] = {w0Start, w1Start, 1.0 - w0Start - w1Start};
            const double steps[3] = {step0, step1, -step0 - step1};
            for (int i = 0; i < 3; ++i) {
                if (steps[i] > 0) from = std::max(from, x0 - starts[i] / steps[i] - 1);
                if (steps[i] < 0) to = std::min(to, x0 - starts[i] / steps[i] + 1);
                if (steps[i] == 0 && starts[i] < 0) to = from - 1;
            }
            if (!(from <= to)) continue;
            const int xFrom = static_cast<int>(std::ceil(from)), xTo = static_cast<int>(std::floor(to));
            double w0 = w0Start + step0 * (xFrom - x0), w1 = w1Start + step1 * (xFrom - x0);
            float* depthRow = &depthBuffer[static_cast<size_t>(y) * static_cast<size_t>(size)];
            for (int x = xFrom; x <= xTo; ++x, w0 += step0, w1 += step1) {
                const double w2 = 1.0 - w0 - w1;
                // The stepped weights tell well inside from well outside;
                // within rounding of an edge, the edges decide.
                const double nearest = std::min({w0, w1, w2});
                if (nearest < NearEdge && (nearest < -NearEdge || !Covers(edges, x + 0.5, py))) continue;
                const double depth = w0 * a.depth + w1 * b.depth + w2 * d.depth;
                // Faces in one plane (a box standing on the floor) differ in
                // depth by rounding only: a face covers what is drawn only
                // where it is nearer by more than that, so the one drawn
                // first stays, not stripes of the one and the other. A
                // transparent face shows over an opaque one in its plane.
                float& stored = depthRow[x];
                const double slack = depthSlack + std::fabs(depth) * 0x1p-20;
                if (blend ? !(depth > stored - slack) : !(depth > stored + slack)) continue;
                if (!blend) stored = static_cast<float>(depth);

                // Light at the eye, on the normal of the smoothing groups at
                // this point: a face seen square on is lit fully.
                const Vec3 normal = Normalise(a.normal * w0 + b.normal * w1 + d.normal * w2);
                const double light = 0.2 + 0.8 * std::fabs(Dot(normal, camera.toEye));
                double rgb[3];
                if (texture) {
                    const uint8_t* texel =
                        Sample(*texture, w0 * a.u + w1 * b.u + w2 * d.u, w0 * a.v + w1 * b.v + w2 * d.v);
                    for (int i = 0; i < 3; ++i) rgb[i] = texel[i] / 255.0 * light;
                } else {
                    for (int i = 0; i < 3; ++i) rgb[i] = colour[i] * light;
                }
                uint8_t* out = image.Pixel(left + x, top + y);
                for (int i = 0; i < 3; ++i)
                    out[i] = ToByte(blend ? alpha * rgb[i] + (1 - alpha) * (out[i] / 255.0) : rgb[i]);
            }
        }
    }

    Image& image;
    int left, top, size;
    Camera camera;
    double scale = 1, centreX = 0, centreY = 0, depthSlack = 0;
    std::vector<float> depthBuffer;  // towards the eye is larger
};

}  // namespace

TextureImages LoadTextures(const SceneSnapshot& scene, TextureLookup& textures) {
    TextureImages images;
    for (const MeshSnapshot& mesh : scene.meshes) {
        for (const MaterialSnapshot& m : mesh.materials) {
            // The key is the name as the material stores it, the same one TextureOf looks up.
            // Names without an image get no entry.
            if (m.texture.empty() || images.count(m.texture)) continue;
            if (std::shared_ptr<const Image> image = textures.ImageOf(m.texture)) images.emplace(m.texture, image);
        }
    }
    return images;
}

Image RenderPreview(const SceneSnapshot& scene, const TextureImages& textures, int size, View view, Up up,
                    Welding welding) {
    Image image;
    image.width = image.height = size;
    image.rgb.resize(static_cast<size_t>(size) * static_cast<size_t>(size) * 3);
    for (size_t i = 0; i < image.rgb.size(); i += 3)
        std::copy(PreviewBackground, PreviewBackground + 3, image.rgb.begin() + static_cast<std::ptrdiff_t>(i));

    std::vector<MeshNormals> normals;
    for (const MeshSnapshot& mesh : scene.meshes) normals.push_back(ComputeNormals(mesh, welding));
    const Axes axes = ModelAxes(up);

    if (view != View::All) {
        const Camera camera = MakeCamera(view, axes);
        const Framing framing = FrameScene(scene, camera);
        if (!framing.any) return image;
        Panel(image, 0, 0, size, camera, framing, framing.extent).Draw(scene, normals, textures);
        return image;
    }

    // The sheet: top above front, right beside front, iso in the corner
    // left over; one scale for all four, so that sizes compare.
    struct Place {
        View view;
        int column, row;
    };
    const Place places[4] = {{View::Top, 0, 0}, {View::Iso, 1, 0}, {View::Front, 0, 1}, {View::Right, 1, 1}};
    const int panel = size / 2;
    Camera cameras[4];
    Framing framings[4];
    double extent = 0;
    for (int i = 0; i < 4; ++i) {
        cameras[i] = MakeCamera(places[i].view, axes);
        framings[i] = FrameScene(scene, cameras[i]);
        if (framings[i].any) extent = std::max(extent, framings[i].extent);
    }
    for (int i = 0; i < 4; ++i) {
        if (!framings[i].any) continue;
        Panel(image, places[i].column * panel, places[i].row * panel, panel, cameras[i], framings[i], extent)
            .Draw(scene, normals, textures);
    }
    for (int k = 0; k < size; ++k) {
        std::copy(PreviewSheetLine, PreviewSheetLine + 3, image.Pixel(panel, k));
        std::copy(PreviewSheetLine, PreviewSheetLine + 3, image.Pixel(k, panel));
    }
    // Each view's name in its corner, where there is room for it.
    if (panel >= 64) {
        const char* names[4] = {"top", "iso", "front", "right"};
        const int scale = std::max(1, panel / 256);
        for (int i = 0; i < 4; ++i)
            DrawText(image, places[i].column * panel + 3 * scale, places[i].row * panel + 3 * scale, names[i], scale,
                     PreviewSheetLabel);
    }
    return image;
}
