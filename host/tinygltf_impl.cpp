// The one translation unit that compiles Debian's tinygltf (a single-header
// library). ruvhost only writes glTF, and its images are files it names or
// bytes it embeds itself, so tinygltf's own image reading and writing is
// left out (TINYGLTF_NO_STB_IMAGE and friends, set for every includer in
// host/CMakeLists.txt, since they change the header's declarations too).
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
