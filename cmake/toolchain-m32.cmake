# 32-bit x86 Linux with Debian's multilib packages (see cmake/m32/ci.sh):
# the size_t and pointer arithmetic of the 32-bit DLL, run natively under
# the sanitizers. The compiler is the environment's (CXX): g++ or clang++-14,
# both of which build and link for i386 with -m32.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

# SSE2 arithmetic, as in the DLL: x87 keeps excess precision that the
# importer's exact single-precision values must not see.
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# Libraries of this width only: Debian's 32-bit libraries live in
# /usr/lib32 (lib32z1-dev) and /usr/lib/i386-linux-gnu; the 64-bit ones
# beside them must not be found.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake)

# An x86-64 machine runs i386 programs itself; naming a launcher lets the
# build run the programs it makes (the sample writer) and list the tests.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR env CACHE STRING "runs target programs")
endif()
