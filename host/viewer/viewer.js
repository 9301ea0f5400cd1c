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

    const draw = () => renderer.render(scene, camera);
    const fit = () => {
        const width = Math.max(1, holder.clientWidth);
        const height = Math.max(1, holder.clientHeight);
        renderer.setSize(width, height, false);
        camera.aspect = width / height;
        camera.updateProjectionMatrix();
        draw();
    };
    controls.addEventListener("change", draw);
    window.addEventListener("resize", fit);

    const show = (gltf) => {
        const model = gltf.scene || (gltf.scenes && gltf.scenes[0]);
        const box = model ? new Box3().setFromObject(model) : new Box3();
        if (!model || box.isEmpty()) {
            fit();
            setState("empty", "no faces to show");
            return;
        }
        scene.add(model);
        // Framed on the bounding sphere, seen from the front right and above.
        const sphere = box.getBoundingSphere(new Sphere());
        const radius = Math.max(sphere.radius, 1e-6);
        const distance = radius / Math.sin((camera.fov * Math.PI) / 360);
        const direction = new Vector3(1, 0.8, 1.4).normalize();
        camera.position.copy(sphere.center).addScaledVector(direction, distance * 1.1);
        camera.near = distance / 100;
        camera.far = distance * 100;
        controls.target.copy(sphere.center);
        controls.minDistance = radius / 100;
        controls.maxDistance = distance * 20;
        controls.update();
        fit();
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
