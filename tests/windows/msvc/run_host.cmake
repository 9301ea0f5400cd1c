# Runs msvc_host under Wine for one check.
#   CHECK=throws         on the bundled sample (a rich fixture: textures,
#                        several materials, smoothing groups)
#   CHECK=memory         what the process holds once the host released all
#   CHECK=slots          every slot, on the sample and every corpus file
#   CHECK=dump MODE=...  the canonical dump of the sample and of every corpus
#                        file, compared byte for byte with the Linux ruvhost's
#                        --json --full of the same files
foreach(var EMULATOR HOST PLUGIN LINUX_BUILD CORPUS WORK CHECK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()
set(ruvhost "${LINUX_BUILD}/ruvhost")
set(sample "${LINUX_BUILD}/sample/sample.3ds")
if(NOT EXISTS "${ruvhost}" OR NOT EXISTS "${sample}")
  message("SKIPPED: no Linux ruvhost and sample in ${LINUX_BUILD}; build the release preset first")
  return()
endif()

# One run of the host that counts its own checks: throws on the sample,
# memory on a model it makes itself.
if(CHECK STREQUAL "throws" OR CHECK STREQUAL "memory")
  set(args "${PLUGIN}")
  if(CHECK STREQUAL "throws")
    list(APPEND args "${sample}")
  endif()
  execute_process(COMMAND timeout 240 ${EMULATOR} "${HOST}" ${CHECK} ${args}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${out}${err}")
  if(NOT status EQUAL 0 OR NOT out MATCHES "${CHECK}: [0-9]+ passed, 0 failed")
    message(FATAL_ERROR "msvc_host ${CHECK} failed (exit ${status})")
  endif()
  return()
endif()

# The files, by absolute path: Wine maps / to a drive root, so both hosts get
# the same text and write the same "file" labels.
set(files "${sample}")
if(IS_DIRECTORY "${CORPUS}")
  file(GLOB_RECURSE corpus_files LIST_DIRECTORIES false "${CORPUS}/*")
  list(FILTER corpus_files EXCLUDE REGEX "SOURCES\\.tsv$")
  list(SORT corpus_files)
  list(APPEND files ${corpus_files})
else()
  message("corpus not found at ${CORPUS}: comparing the bundled sample only")
endif()
list(LENGTH files count)

if(CHECK STREQUAL "slots")
  set(MODE slots)
endif()
set(dir "${WORK}/dump_${MODE}")
file(MAKE_DIRECTORY "${dir}")
string(REPLACE ";" "\n" list_text "${files}")
file(WRITE "${dir}/files.txt" "${list_text}\n")

if(CHECK STREQUAL "slots")
  execute_process(COMMAND timeout 240 ${EMULATOR} "${HOST}" slots "${PLUGIN}" "${dir}/files.txt"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${count} files\n${out}${err}")
  if(NOT status EQUAL 0 OR NOT out MATCHES "slots: [0-9]+ passed, 0 failed")
    message(FATAL_ERROR "msvc_host slots failed (exit ${status})")
  endif()
  return()
endif()

set(fpu "")
if(NOT MODE STREQUAL "default")
  set(fpu --fpu ${MODE})
endif()
execute_process(COMMAND timeout 240 ${EMULATOR} "${HOST}" dump ${fpu} "${PLUGIN}" "${dir}/files.txt"
  RESULT_VARIABLE status OUTPUT_FILE "${dir}/windows.json" ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "msvc_host dump failed (exit ${status}): ${err}")
endif()
execute_process(COMMAND "${ruvhost}" --json --full ${files}
  RESULT_VARIABLE linux_status OUTPUT_FILE "${dir}/ruvhost.json" ERROR_VARIABLE linux_err)
# ruvhost's document without what only ruvhost can say, since it walks the
# file's chunks and looks at its folder (as canonical_dump_test.cpp does):
# each file's "warnings" and "unusedMaterials", each mesh's "kind", the
# totals of those kinds and of the unused materials, the status "empty" (a
# file without faces, "ok" to the dump), and the reason that opens the
# message of a failed import.
file(READ "${dir}/ruvhost.json" text)
foreach(name warnings unusedMaterials)
  set(key ",\n      \"${name}\": ")
  string(LENGTH "${key}" key_length)
  string(FIND "${text}" "${key}" at)
  set(kept "")
  while(NOT at EQUAL -1)
    string(SUBSTRING "${text}" 0 ${at} before)
    math(EXPR value "${at} + ${key_length}")
    string(SUBSTRING "${text}" ${value} -1 text)
    string(APPEND kept "${before}")
    string(SUBSTRING "${text}" 0 2 opening)
    if(opening STREQUAL "[]")
      string(SUBSTRING "${text}" 2 -1 text)
    else()
      string(FIND "${text}" "\n      ]" close)
      math(EXPR close "${close} + 8")
      string(SUBSTRING "${text}" ${close} -1 text)
    endif()
    string(FIND "${text}" "${key}" at)
  endwhile()
  string(APPEND kept "${text}")
  set(text "${kept}")
endforeach()
string(REGEX REPLACE "\n          \"kind\": \"[a-z]+\"," "" kept "${kept}")
string(REGEX REPLACE ",\n        \"lights\": [0-9]+,\n        \"cameras\": [0-9]+,\n        \"objectsWithoutGeometry\": [0-9]+,\n        \"unusedMaterials\": [0-9]+" "" kept "${kept}")
string(REGEX REPLACE "\n      \"status\": \"empty\"," "\n      \"status\": \"ok\"," kept "${kept}")
string(REGEX REPLACE "\"error\": \"import failed: [^\";]*; " "\"error\": \"import failed: " kept "${kept}")
file(WRITE "${dir}/linux.json" "${kept}")
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${dir}/windows.json" "${dir}/linux.json"
  RESULT_VARIABLE different)
if(different)
  execute_process(COMMAND diff "${dir}/linux.json" "${dir}/windows.json" OUTPUT_VARIABLE delta)
  string(SUBSTRING "${delta}" 0 3000 delta)
  message(FATAL_ERROR "the Microsoft-ABI host's dump (${MODE}) differs from the Linux ruvhost's:\n${delta}")
endif()
file(SIZE "${dir}/windows.json" size)
message("${count} files, ${size} bytes of dump (${MODE}): the same as the Linux ruvhost's")
