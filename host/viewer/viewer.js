// The viewer of a page written by `ruvhost --html`: reads the model's .glb
// from the page itself (base64 in the script element #model-glb), shows it
// with three.js and turns it with OrbitControls. Bundled with three.js into
// one script by esbuild at build time, and inlined into every page, so that
// viewing needs no network.
//
// The page's state is body[data-state]: "loading", then "ready" (the model
// is drawn), "empty" (nothing with faces) or "error" (the message is shown).
import {
    AmbientLight,
    Box3,
    Color,
    DirectionalLight,
    PerspectiveCamera,
    SRGBColorSpace,
    Scene,
    Sphere,
    Vector3,
    WebGLRenderer,
} from "three";
import { GLTFLoader } from "three/examples/jsm/loaders/GLTFLoader.js";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";

// The background of ruvhost's previews, on which black and white both show.
const background = new Color().setRGB(96 / 255, 104 / 255, 120 / 255, SRGBColorSpace);

// Where the model is first seen from: the front right, above (the glTF's y
// is up, its z towards the front).
const firstDirection = new Vector3(1, 0.8, 1.4).normalize();

// The room left around the model's bounding sphere: its radius times this
// is what the narrower of the two fields of view takes in.
const margin = 1.1;

function setState(state, message) {
    document.body.dataset.state = state;
    const status = document.getElementById("status");
    if (status) status.textContent = message || "";
}

function glbBytes() {
    const text = document.getElementById("model-glb").textContent.replace(/\s+/g, "");
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes.buffer;
}

// The distance from which a sphere of radius fills the camera's narrower
// field of view, vertical or horizontal (the canvas's aspect), with margin.
function fittingDistance(radius, verticalFovDegrees, aspect) {
    const vertical = (verticalFovDegrees * Math.PI) / 360;
    const horizontal = Math.atan(Math.tan(vertical) * aspect);
    return (radius * margin) / Math.sin(Math.min(vertical, horizontal));
}

// The materials of 3DS files are double-sided, and their faces' winding is
// not kept consistent, so a face and the back of another often lie in one
// plane: a box's bottom on the floor it stands on, a pyramid's base. Their
// depths differ only by rounding, and the two would show in stripes where
// they cross (through a transparent face above them, or from below). A
// back face is drawn as if a little further away, by the depth's change
// across one pixel (as a polygon offset), so of a face and a back face in
// one plane the face that looks towards the eye shows.
function backFacesBehind(material) {
    material.onBeforeCompile = (shader) => {
        shader.fragmentShader = shader.fragmentShader.replace(
            "#include <dithering_fragment>",
            "#include <dithering_fragment>\n" +
                "gl_FragDepth = gl_FrontFacing ? gl_FragCoord.z : " +
                "min(gl_FragCoord.z + fwidth(gl_FragCoord.z) + 1e-6, 1.0);",
        );
    };
    material.needsUpdate = true;
}

function start() {
    const canvas = document.getElementById("canvas");
    const holder = canvas.parentElement;
    const renderer = new WebGLRenderer({ canvas, antialias: true });
    renderer.setPixelRatio(window.devicePixelRatio || 1);
    const scene = new Scene();
    scene.background = background;
    const camera = new PerspectiveCamera(40, 1, 0.01, 1000);
    // A light at the eye, as in the previews, and a little everywhere so that
    // no face seen edge-on is black.
    const headlight = new DirectionalLight(0xffffff, 2.4);
    headlight.position.set(0, 0, 1);
    camera.add(headlight);
    scene.add(camera);
    scene.add(new AmbientLight(0xffffff, 0.6));
    const controls = new OrbitControls(camera, canvas);

    let sphere = null; // the model's bounding sphere, once it is shown
    const draw = () => renderer.render(scene, camera);

    // Frames the sphere from direction (towards the eye), by the canvas's
    // aspect.
    const frame = (direction) => {
        const radius = Math.max(sphere.radius, 1e-6);
        const distance = fittingDistance(radius, camera.fov, camera.aspect);
        camera.position.copy(sphere.center).addScaledVector(direction, distance);
        camera.near = distance / 100;
        camera.far = distance * 100;
        camera.updateProjectionMatrix();
        controls.target.copy(sphere.center);
        controls.minDistance = radius / 100;
        controls.maxDistance = distance * 20;
        controls.update();
    };

    // The canvas takes the size of its place on the page; when that
    // changes, the model is framed again for the new aspect, still seen
    // from where it was turned to.
    let size = [0, 0];
    const fit = () => {
        const width = Math.max(1, holder.clientWidth);
        const height = Math.max(1, holder.clientHeight);
        if (width === size[0] && height === size[1]) return;
        size = [width, height];
        renderer.setSize(width, height, false);
        camera.aspect = width / height;
        camera.updateProjectionMatrix();
        if (sphere) {
            const direction = camera.position.clone().sub(controls.target);
            frame(direction.lengthSq() > 0 ? direction.normalize() : firstDirection);
        }
        draw();
    };
    controls.addEventListener("change", draw);
    window.addEventListener("resize", fit);
    if (typeof ResizeObserver === "function") new ResizeObserver(fit).observe(holder);

    const show = (gltf) => {
        const model = gltf.scene || (gltf.scenes && gltf.scenes[0]);
        const box = model ? new Box3().setFromObject(model) : new Box3();
        fit();
        if (!model || box.isEmpty()) {
            setState("empty", "no faces to show");
            return;
        }
        const materials = new Set();
        model.traverse((object) => {
            if (!object.isMesh) return;
            for (const material of [].concat(object.material)) materials.add(material);
        });
        for (const material of materials) backFacesBehind(material);
        scene.add(model);
        sphere = box.getBoundingSphere(new Sphere());
        frame(firstDirection);
        draw();
        setState("ready", "drag to turn, wheel to zoom, right-drag to move");
    };
    new GLTFLoader().parse(glbBytes(), "", show, failed);
}

function failed(error) {
    setState("error", "the model cannot be shown: " + (error && error.message ? error.message : error));
}

setState("loading", "loading the model");
try {
    start();
} catch (error) {
    failed(error);
}
