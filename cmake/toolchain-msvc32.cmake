# Cross build of import3ds.dll for 32-bit Windows in Microsoft's C++ ABI:
# clang 14 for i686-pc-windows-msvc, linked by lld-link. This is the DLL that
# ships: thiscall member functions, Microsoft's vtable layout and record
# returns, and SEH-based C++ exceptions, so that a host built with Microsoft's
# compiler calls into it, and unwinds through it, as through its own code.
#
# There is no Microsoft SDK here. The C headers come from MinGW-w64 (they
# target msvcrt.dll, package mingw-w64-i686-dev); the C++ headers the core
# uses are header-only and come from MinGW's libstdc++ (package
# g++-mingw-w64-i686-win32). Nothing of libstdc++'s compiled library is
# linked: the few runtime pieces the compiler refers to are in
# platform/win/msvc_runtime.cpp, and everything else is imported from
# msvcrt.dll (platform/win/msvcrt.def) and KERNEL32.dll.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)
set(IMPORT3DS_MSVC_ABI ON CACHE BOOL "Microsoft's C++ ABI, freestanding runtime" FORCE)

set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_LINKER lld-link-14 CACHE FILEPATH "the PE linker")
set(CMAKE_AR llvm-ar-14 CACHE FILEPATH "the archiver")
set(CMAKE_RANLIB llvm-ranlib-14 CACHE FILEPATH "the archive indexer")
set(IMPORT3DS_DLLTOOL llvm-dlltool-14 CACHE FILEPATH "makes import libraries from .def files")
# No C runtime library to link a probe program against: compile-only checks.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_MSVC_RUNTIME_LIBRARY "")

set(MINGW_TRIPLE i686-w64-mingw32)
set(MINGW_SYSROOT /usr/${MINGW_TRIPLE})
set(MINGW_CXX_HEADERS /usr/lib/gcc/${MINGW_TRIPLE}/12-win32/include/c++)
foreach(dir "${MINGW_SYSROOT}/include" "${MINGW_CXX_HEADERS}")
  if(NOT EXISTS "${dir}")
    message(FATAL_ERROR "${dir} is missing (install mingw-w64-i686-dev and g++-mingw-w64-i686-win32)")
  endif()
endforeach()

# -fgnuc-version: the MinGW headers need GCC's attribute spellings.
# _X86_: clang in Microsoft mode defines _M_IX86 only, and winnt.h wants it.
# SSE2 for float arithmetic, as every host CPU of this DLL has it: no x87
# excess precision, and the caller's x87 precision setting does not apply.
set(CMAKE_CXX_FLAGS_INIT
  "-fgnuc-version=12 -D_X86_=1 -D__USE_MINGW_ANSI_STDIO=0 -msse2 -fexceptions -fcxx-exceptions \
-nostdinc++ -isystem ${MINGW_CXX_HEADERS} -isystem ${MINGW_CXX_HEADERS}/${MINGW_TRIPLE} -isystem ${MINGW_SYSROOT}/include")

# Linking goes straight to lld-link (see cmake/windows/msvc_rules.cmake).
set(CMAKE_USER_MAKE_RULES_OVERRIDE_CXX "${CMAKE_CURRENT_LIST_DIR}/windows/msvc_rules.cmake")

set(CMAKE_FIND_ROOT_PATH ${MINGW_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR wine CACHE STRING "runs target programs")
endif()
