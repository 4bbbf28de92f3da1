# zelv_embed_file(<target-sources-var> <data-file> <namespace> <function>)
#   Generates, at build time, a C++ source that defines
#   `std::string_view <namespace>::<function>()` returning the bytes of <data-file>
#   (relative to the calling module's directory), and appends its path to
#   <target-sources-var>. The data file stays a plain file in the source tree; the
#   library carries a byte-exact copy of it.
#
# Run as a script (cmake -DIN=... -DOUT=... -DNAMESPACE=... -DFUNCTION=... -P EmbedFile.cmake)
# it performs that generation.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${IN}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(('\\\\x..',){16})" "\\1\n    " bytes "${bytes}")
  file(WRITE "${OUT}.tmp"
       "// Generated from ${IN}; do not edit.\n"
       "#include <string_view>\n\n"
       "namespace ${NAMESPACE} {\n\n"
       "std::string_view ${FUNCTION}() {\n"
       "  static constexpr char kBytes[] = {\n    ${bytes}'\\0'};\n"
       "  return {kBytes, sizeof(kBytes) - 1};\n"
       "}\n\n"
       "}  // namespace ${NAMESPACE}\n")
  file(RENAME "${OUT}.tmp" "${OUT}")
  return()
endif()

set(ZELV_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(zelv_embed_file sources_var data_file namespace function)
  # Named after the whole relative path, so that files of one name in different
  # folders, or with several dots, get sources of their own.
  string(MAKE_C_IDENTIFIER "${data_file}" name)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}_embedded.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_CURRENT_SOURCE_DIR}/${data_file} -DOUT=${out}
            -DNAMESPACE=${namespace} -DFUNCTION=${function} -P ${ZELV_EMBED_SCRIPT}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${data_file} ${ZELV_EMBED_SCRIPT}
    COMMENT "Embedding ${data_file}"
    VERBATIM)
  set(${sources_var} ${${sources_var}} ${out} PARENT_SCOPE)
endfunction()
