# One place for the compiler settings every target of ours shares.

# Nothing that the Qt in use has deprecated compiles.
math(EXPR QT_DISABLE_DEPRECATED_BEFORE
  "(${${QT}Core_VERSION_MAJOR} << 16) | (${${QT}Core_VERSION_MINOR} << 8)"
  OUTPUT_FORMAT HEXADECIMAL)
add_library(tapewright_options INTERFACE)
target_compile_options(tapewright_options INTERFACE
  -Wall -Wextra -Wcast-qual -Woverloaded-virtual -Wnon-virtual-dtor
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
target_compile_definitions(tapewright_options INTERFACE
  QT_NO_CAST_TO_ASCII
  QT_NO_FOREACH
  QT_USE_QSTRINGBUILDER
  QT_DISABLE_DEPRECATED_BEFORE=${QT_DISABLE_DEPRECATED_BEFORE}
  TAPEWRIGHT_VERSION="${PROJECT_VERSION}")

if(TAPEWRIGHT_SANITIZE)
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(tapewright_options INTERFACE ${_san})
  target_link_options(tapewright_options INTERFACE ${_san})
endif()

# The fuzz targets' build (clang only): everything gets libFuzzer's coverage
# and the sanitizers; the targets themselves add libFuzzer's main.
if(TAPEWRIGHT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TAPEWRIGHT_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  set(_fuzz -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  target_compile_options(tapewright_options INTERFACE ${_fuzz})
  target_link_options(tapewright_options INTERFACE -fsanitize=address,undefined)
endif()
