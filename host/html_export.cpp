/*
 * Turns a scene into one self-contained HTML page: a 3D view, tables of meshes and materials, and
 * the model itself as base64 text. WriteHtml has WriteGltf put the model in a temporary .glb,
 * builds the text that goes before and after it, and has WritePage stream the three parts into the
 * page in that order. Lists fills the tables from the snapshot, not from the .glb. The element ids
 * in the markup tie it to the rules in kStyle, so they change together. A failure at any step
 * comes back as false with a reason in error.
 */
#include "host/html_export.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host/gltf_export.h"
#include "host/gltf_json.h"
#include "host/output_file.h"
#include "host/text_format.h"
#include "host/viewer_script.h"

namespace {

namespace fs = std::filesystem;

// Text for an element's content or a quoted attribute.
std::string Escape(const std::string& text) {
    // One pass over the input, so the ampersands of the entities written here are not escaped
    // again. A single quote passes through unchanged: an attribute that holds the result needs
    // double quotes.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Writes the page: head, the .glb at glbPath in base64, then tail. The .glb
// is read in pieces, so the page costs no memory in proportion to it.
bool WritePage(const std::string& path, const std::string& head, const fs::path& glbPath, const std::string& tail,
               std::string& error) {
    // Opened before the page's output, so a model that cannot be read returns without a page being
    // started.
    std::FILE* glb = std::fopen(glbPath.string().c_str(), "rb");
    if (!glb) {
        error = "cannot read " + glbPath.string();
        return false;
    }
    OutputFile out(path);
    // Cleared so that a failure which sets no errno is not reported with the reason of some
    // earlier call.
    errno = 0;
    std::FILE* page = std::fopen(out.temp().string().c_str(), "wb");
    bool written = page && std::fwrite(head.data(), 1, head.size(), page) == head.size();
    int reason = written ? 0 : errno;
    // Pieces of a multiple of 3 bytes: their base64 (RFC 4648, with
    // padding, as the page's script reads it with atob) is the whole's.
    unsigned char piece[3 * 21846];
    // fread returns a short count only at the end or on an error, so no piece but the last can
    // carry padding. A full piece of 65538 bytes becomes 87384 characters.
    for (size_t n; written && (n = std::fread(piece, 1, sizeof piece, glb)) > 0;) {
        const std::string text = gltfjson::Base64(piece, n);
        written = std::fwrite(text.data(), 1, text.size(), page) == text.size();
        if (!written) reason = errno;
    }
    // A count of 0 ends the loop both at the end of the file and on a read error; ferror tells
    // them apart, and has to be asked before fclose.
    const bool read = std::ferror(glb) == 0;
    std::fclose(glb);
    if (written && !(written = std::fwrite(tail.data(), 1, tail.size(), page) == tail.size())) reason = errno;
    // Closing flushes what is still buffered, so a full disk may show up only here. The page is
    // closed after an earlier failure too, but that failure's reason is kept.
    if (page && std::fclose(page) != 0 && written) {
        written = false;
        reason = errno;
    }
    // A read failure takes precedence over a write failure, and Commit runs only when neither
    // happened.
    if (!read) error = "cannot read " + glbPath.string();
    if (read && !written) out.Fail(reason, error);
    return read && written && out.Commit(error);
}

// A colour as CSS, for the swatch of a diffuse colour.
std::string CssColour(const float rgb[3]) {
    std::string out = "rgb(";
    for (int k = 0; k < 3; ++k) {
        // Non-finite values become 0 before the conversion to an integer, which is undefined for
        // them. The rest is clamped: 1.7 gives 255, and 0.5 gives 127.5, rounded to 128.
        const float c = std::isfinite(rgb[k]) ? std::fmin(std::fmax(rgb[k], 0.0f), 1.0f) : 0.0f;
        out += std::to_string(static_cast<int>(std::lround(c * 255.0f))) + (k < 2 ? "," : ")");
    }
    return out;
}

// Takes plain text and escapes it; markup such as the swatch has to build its own cell.
std::string Cell(const std::string& text) { return "<td>" + Escape(text) + "</td>"; }
std::string Number(uint64_t n) { return "<td class=\"n\">" + std::to_string(n) + "</td>"; }

// The tables: meshes with their counts, the entries of their material
// lists with the faces that use them, then the totals and the warnings.
std::string Lists(const SceneSnapshot& scene, const std::vector<Warning>& warnings) {
    std::string meshes, materials;
    size_t vertices = 0, faces = 0, uvs = 0;
    for (size_t i = 0; i < scene.meshes.size(); ++i) {
        const MeshSnapshot& mesh = scene.meshes[i];
        vertices += mesh.vertices.size();
        faces += mesh.faces.size();
        uvs += mesh.mappingCoords.size();
        meshes += "<tr>" + Cell(QuoteName(mesh.name)) + Number(mesh.vertices.size()) + Number(mesh.faces.size()) +
                  Number(mesh.mappingCoords.size()) + Cell(mesh.hasSmoothingGroups ? "yes" : "no") + "</tr>\n";
        // Indexed like mesh.materials: element k counts the faces that use entry k.
        const std::vector<size_t> facesOf = mesh.FacesPerMaterial();
        for (size_t k = 0; k < mesh.materials.size(); ++k) {
            const MaterialSnapshot& m = mesh.materials[k];
            // Three cases: an entry without a material, a material without a diffuse colour, and
            // one with it. The swatch shows the clamped colour, while the text beside it is made
            // from the unclamped values.
            std::string diffuse = !m.present ? Cell("not found")
                                  : m.hasDiffuse
                                      ? "<td><span class=\"swatch\" style=\"background:" + CssColour(m.diffuse) +
                                            "\"></span>" + Escape(FormatTriple(m.diffuse)) + "</td>"
                                      : Cell("none");
            // A missing material still shows the name its entry gives, if any, but its
            // transparency cell stays blank, so that a default is not taken for a value read.
            materials += "<tr>" + Cell(QuoteName(mesh.name)) + Number(k) +
                         Cell(m.present || !m.name.empty() ? QuoteName(m.name) : "") + Number(facesOf[k]) + diffuse +
                         Cell(m.present ? FormatFloat(m.transparency) : "") +
                         Cell(m.texture.empty() ? "" : QuoteName(m.texture)) + "</tr>\n";
        }
    }
    std::string out =
        "<p id=\"total\">total: " + Count(scene.meshes.size(), "mesh", "meshes") + ", " +
        Count(vertices, "vertex", "vertices") + ", " + Count(faces, "face", "faces") + ", " +
        Count(uvs, "mapping coordinate", "mapping coordinates") + ", " +
        Count(static_cast<size_t>(scene.materialCount), "material", "materials") + "</p>\n" +
        "<h2>Meshes</h2>\n<table id=\"meshes\">\n<thead><tr><th>Mesh</th><th>Vertices</th><th>Faces</th>"
        "<th>Mapping coordi&shy;nates</th><th>Smoothing groups</th></tr></thead>\n<tbody>\n" +
        meshes + "</tbody>\n</table>\n" +
        "<h2>Materials</h2>\n<table id=\"materials\">\n<thead><tr><th>Mesh</th><th>Entry</th><th>Material</th>"
        "<th>Faces</th><th>Diffuse</th><th>Trans&shy;parency</th><th>Tex&shy;ture</th></tr></thead>\n<tbody>\n" +
        materials + "</tbody>\n</table>\n";
    if (!warnings.empty()) {
        out += "<h2>Warnings</h2>\n<ul id=\"warnings\">\n";
        for (const Warning& w : warnings) out += "<li>" + Escape(NameToUtf8(w.message)) + "</li>\n";
        out += "</ul>\n";
    }
    return out;
}

// Column widths go by position, so a column added or moved in Lists needs its nth-child rule
// changed here. The last column of each table has no rule and takes what is left: 12% for
// materials, 21% for meshes.
const char* const kStyle = R"(
*, *::before, *::after { box-sizing: border-box; }
html, body { margin: 0; height: 100%; font: 14px/1.4 system-ui, sans-serif; color: #1d2330; }
body { display: flex; }
#view { position: relative; flex: 1 1 0; min-width: 0; min-height: 0; background: rgb(96, 104, 120); }
#canvas { display: block; width: 100%; height: 100%; cursor: grab; touch-action: none; }
#status { position: absolute; left: 0.8em; right: 0.8em; bottom: 0.5em; margin: 0; color: #fff; }
#lists { flex: 0 1 42em; max-width: 50%; min-width: 0; font-size: 13px; overflow: auto; padding: 0 1em 1em;
         background: #f6f7f9; overflow-wrap: anywhere; }
h1 { font-size: 1.2em; }
h2 { font-size: 1.05em; margin: 1.2em 0 0.4em; }
table { border-collapse: collapse; width: 100%; table-layout: fixed; }
th, td { text-align: left; padding: 0.15em 0.5em 0.15em 0; border-bottom: 1px solid #dde1e8; vertical-align: top; }
th { font-size: 12px; }
#meshes th:nth-child(1) { width: 28%; } #meshes th:nth-child(2) { width: 15%; }
#meshes th:nth-child(3) { width: 12%; } #meshes th:nth-child(4) { width: 24%; }
#materials th:nth-child(1) { width: 15%; } #materials th:nth-child(2) { width: 9%; }
#materials th:nth-child(3) { width: 17%; } #materials th:nth-child(4) { width: 10%; }
#materials th:nth-child(5) { width: 23%; } #materials th:nth-child(6) { width: 14%; }
td.n { text-align: right; }
.swatch { display: inline-block; width: 0.9em; height: 0.9em; margin-right: 0.3em; vertical-align: -0.1em;
          border: 1px solid #0006; }
@media (max-aspect-ratio: 1/1) {
  body { flex-direction: column; }
  #view { flex: 0 0 60%; }
  #lists { flex: 1 1 auto; max-width: none; min-height: 0; }
}
)";

}  // namespace

bool WriteHtml(const SceneSnapshot& scene, const std::string& path, const HtmlOptions& options, std::string& error) {
    // The glTF export's .glb, written beside the page and taken into it.
    const fs::path page(path);
    // A bare file name has no parent path; the current folder stands in for it.
    const fs::path folder = page.has_parent_path() ? page.parent_path() : fs::path(".");
    // It is a temporary of the page's, removed however the run ends; its
    // errors are the page's.
    OutputFile model(folder / page.filename(), ".glb");
    // WriteGltf adds .glb to the name it is given, so it gets the stem and its output lands on
    // glbPath.
    const std::string glbName = model.temp().stem().string();
    const fs::path glbPath = model.temp();
    // The values follow the order of GltfOptions' fields. The first true asks for a .glb, which
    // embeds its images whatever the two false flags say.
    const bool exported = WriteGltf(
        scene, folder.string(), glbName,
        GltfOptions{options.sourceDirectory, true, options.textures, options.welding, false, false, ""}, error);
    if (!exported) {
        // Puts the page's path in place of the temporary's: "cannot write DIR/TEMP.glb: REASON"
        // becomes "cannot write PAGE: REASON". Any other message is kept whole after the page's
        // path.
        const std::string prefix = "cannot write " + glbPath.string();
        error = "cannot write " + path + (error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : ": " + error);
    }

    static const std::vector<Warning> none;
    const std::string title = Escape(NameToUtf8(options.file));
    // Ends inside an open script element, which tail closes. Base64 has no "<", so the model
    // cannot end that element early.
    const std::string head =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
        title + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body data-state=\"loading\">\n" +
        "<main id=\"view\"><canvas id=\"canvas\"></canvas><p id=\"status\"></p></main>\n" +
        "<aside id=\"lists\">\n<h1>" + title + "</h1>\n" + Lists(scene, options.warnings ? *options.warnings : none) +
        "</aside>\n" + "<script id=\"model-glb\" type=\"application/octet-stream\">";
    // The viewer script comes last, so the canvas, the status line and the model are already
    // parsed when it runs.
    const std::string tail =
        "</script>\n<script>\n" + std::string(kViewerScript, kViewerScriptSize) + "</script>\n</body>\n</html>\n";
    // After a failed export the page is not attempted, and error keeps the export's message.
    const bool written = exported && WritePage(path, head, glbPath, tail, error);
    std::error_code ec;
    // Runs after success and failure alike; ec takes a removal error, which does not change the
    // result.
    fs::remove(glbPath, ec);
    return written;
}
