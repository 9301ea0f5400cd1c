# Link rules for the Microsoft-ABI build: lld-link called directly, with no
# default libraries, so that a program or DLL links exactly what its target
# names (KERNEL32's and msvcrt's import libraries, the runtime pieces of
# platform/win/msvc_runtime.cpp).
set(CMAKE_CXX_CREATE_SHARED_MODULE
  "<CMAKE_LINKER> /nologo /dll /nodefaultlib <LINK_FLAGS> /out:<TARGET> <OBJECTS> <LINK_LIBRARIES>")
set(CMAKE_CXX_CREATE_SHARED_LIBRARY "${CMAKE_CXX_CREATE_SHARED_MODULE} /implib:<TARGET_IMPLIB>")
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_LINKER> /nologo /nodefaultlib <LINK_FLAGS> /out:<TARGET> <OBJECTS> <LINK_LIBRARIES>")
set(CMAKE_LINK_LIBRARY_FLAG "")
set(CMAKE_LINK_LIBRARY_SUFFIX ".lib")
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "no default libraries" FORCE)
set(CMAKE_CREATE_CONSOLE_EXE "")
set(CMAKE_CREATE_WIN32_EXE "")
