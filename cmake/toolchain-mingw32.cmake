# Cross build for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686).
# The -posix compilers use the winpthreads threading model, which GoogleTest
# and std::thread need; the -win32 variants do not build GoogleTest.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${MINGW_TRIPLE}-objdump CACHE FILEPATH "objdump for the target")

# Debian's header-only libraries (CLI11, nlohmann-json, stb, tinygltf) serve any
# target, but live under /usr among Linux headers that must stay out of a
# Windows build. A small prefix in the build tree links to just them, their
# package files included, and joins the target's search roots.
set(MINGW_HEADER_ONLY_PREFIX "${CMAKE_BINARY_DIR}/header-only")
foreach(link include/CLI include/nlohmann include/stb include/tiny_gltf.h share/cmake/CLI11 share/cmake/nlohmann_json)
  string(REGEX REPLACE "^share/" "/usr/share/" target "${link}")
  string(REGEX REPLACE "^include/" "/usr/include/" target "${target}")
  if(EXISTS "${target}" AND NOT EXISTS "${MINGW_HEADER_ONLY_PREFIX}/${link}")
    get_filename_component(parent "${MINGW_HEADER_ONLY_PREFIX}/${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${target}" "${MINGW_HEADER_ONLY_PREFIX}/${link}" SYMBOLIC)
  endif()
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE} "${MINGW_HEADER_ONLY_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Single-precision results must be rounded to single precision, as the
# importer's exact shininess, colour and transparency values require: x87
# arithmetic keeps excess precision, SSE2 does not. Every 32-bit host CPU
# this DLL meets has SSE2.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# Run target programs (tests, test discovery) through Wine.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR wine CACHE STRING "runs target programs")
endif()

# C++ runtime: libstdc++ static, libgcc shared. MinGW's i686 libgcc unwinds
# with DWARF tables that each module registers with its own copy of the
# unwinder when libgcc is static; an exception thrown in one module then
# cannot be unwound through another and the process ends. One shared unwinder
# (libgcc_s_dw2-1.dll, which needs libwinpthread-1.dll) serves every module,
# so a host's exception passes through the plug-in. Every target of this
# build, the DLL, the tools and the tests, links the same way.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -shared-libgcc")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libstdc++ -shared-libgcc")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libstdc++ -shared-libgcc")

# Those runtime DLLs are copied beside every program and DLL of the build
# tree, so that Wine (or Windows) finds them there.
set(CMAKE_PROJECT_import3ds_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/windows/runtime.cmake")
