# The core's layers, bottom to top:
#   platform   the host's interfaces, the core library's stand-in, Windows
#   chunk      the chunk cursor                        (sees platform)
#   model      scene, mesh, material, material library (sees platform)
#   parse      the readers of the chunk kinds          (sees chunk, model, platform)
#   module     exports, factory, importer              (sees everything)
# Each layer is a target of its own that links only the layers below it, and
# compiles against an include root of its own in the build tree that holds
# links to just its own folder and the folders it may see: an include of a
# layer above, written from the project root as every core include is, finds
# no file and fails the build. cmake/check_layers.sh, run before the module
# links, also turns away includes that climb with "../".

# Makes the include root of layer, holding links to the folders in ARGN, and
# sets <layer>_INCLUDE_ROOT.
function(import3ds_include_root layer)
  set(root "${CMAKE_BINARY_DIR}/layers/${layer}")
  file(MAKE_DIRECTORY "${root}")
  foreach(dir IN LISTS ARGN)
    if(NOT EXISTS "${root}/${dir}")
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${dir}" "${root}/${dir}" SYMBOLIC)
    endif()
  endforeach()
  set(${layer}_INCLUDE_ROOT "${root}" PARENT_SCOPE)
endfunction()

import3ds_include_root(platform platform)
import3ds_include_root(chunk chunk platform)
import3ds_include_root(model model platform)
import3ds_include_root(parse parse chunk model platform)
import3ds_include_root(module module parse chunk model platform)
