# Third-party libraries, all from Debian packages (see scripts/setup).
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(absl REQUIRED)
find_package(GTest REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(CLI11 QUIET)
find_package(benchmark QUIET)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(PkgConfig REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

# Loading a shared library costs every process a share of its start: mapping it,
# relocating its data (a copy-on-write page fault per page written) and binding
# its symbols. These libraries ship static archives too, which the linker
# resolves once, at build time. zstd stays shared: libcurl loads it anyway. The
# sanitizer build keeps the shared objects.
if(ZELV_SANITIZE)
  set(zelv_static_deps_default OFF)
else()
  set(zelv_static_deps_default ON)
endif()
option(ZELV_STATIC_DEPS "Link abseil, RE2, yaml-cpp and libsodium statically"
       ${zelv_static_deps_default})

# Points an imported target at the static archive beside each shared object it
# names (libx.so or libx.so.N -> libx.a), where there is one.
function(zelv_prefer_static_archive target)
  foreach(property IMPORTED_LOCATION_NONE INTERFACE_LINK_LIBRARIES)
    get_target_property(entries ${target} ${property})
    if(NOT entries)
      continue()
    endif()
    set(rewritten "")
    foreach(entry IN LISTS entries)
      # The archive is looked up once the match has set CMAKE_MATCH_1.
      if(entry MATCHES "^(/.+)\\.so(\\.[0-9.]+)?$")
        if(EXISTS "${CMAKE_MATCH_1}.a")
          set(entry "${CMAKE_MATCH_1}.a")
        endif()
      endif()
      list(APPEND rewritten "${entry}")
    endforeach()
    set_target_properties(${target} PROPERTIES ${property} "${rewritten}")
  endforeach()
endfunction()

if(ZELV_STATIC_DEPS)
  get_property(imported_targets DIRECTORY PROPERTY IMPORTED_TARGETS)
  list(FILTER imported_targets INCLUDE REGEX "^absl::")
  foreach(target IN LISTS imported_targets ITEMS yaml-cpp PkgConfig::RE2 PkgConfig::SODIUM)
    zelv_prefer_static_archive(${target})
  endforeach()
endif()
