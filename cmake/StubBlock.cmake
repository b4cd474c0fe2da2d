# The self-decrypting stub and its block.
#
# quorvane-sfx is built by a nested build of this same source tree with
# QUORVANE_STUB_ONLY: Release at -Os, unused sections dropped, stripped,
# linked dynamically against the system's Qt, zlib and libacl, and never with the
# sanitizers, whatever the outer build uses. The nested build packs the stub
# into its 745,020-byte block (and fails when the stripped stub exceeds
# 745,000 bytes); the outer build appends that block and its trailer to
# quorvane after linking (quorvane_pack_stub).
#
# Variables for the outer build:
#   QUORVANE_STUB_PROGRAM  the stripped quorvane-sfx
#   QUORVANE_STUB_BLOCK    its block: program, zero padding, self-check tag
#   QUORVANE_STUB_PACK     the packing tool

if(QUORVANE_STUB_ONLY)
  # Inside the nested build: the stub, the packing tool and the block.
  set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG")
  set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG")
  add_compile_options(-ffunction-sections -fdata-sections)

  function(quorvane_stub_block)
    target_link_options(quorvane-sfx PRIVATE -Wl,--gc-sections -Wl,--as-needed -s)
    set(block ${CMAKE_BINARY_DIR}/quorvane-sfx.block)
    add_custom_command(OUTPUT ${block}
      COMMAND quorvane-stubpack block $<TARGET_FILE:quorvane-sfx> ${block}
      DEPENDS quorvane-sfx quorvane-stubpack
      COMMENT "Packing the self-decrypting stub block"
      VERBATIM)
    add_custom_target(stub-block ALL DEPENDS ${block})
  endfunction()

  function(quorvane_pack_stub target)
  endfunction()
  return()
endif()

include(ExternalProject)

set(QUORVANE_STUB_DIR ${CMAKE_BINARY_DIR}/stub)
set(QUORVANE_STUB_PROGRAM ${QUORVANE_STUB_DIR}/sfx/quorvane-sfx)
set(QUORVANE_STUB_BLOCK ${QUORVANE_STUB_DIR}/quorvane-sfx.block)
set(QUORVANE_STUB_PACK ${QUORVANE_STUB_DIR}/app/quorvane-stubpack)

set(stub_args
  -DQUORVANE_STUB_ONLY=ON
  -DQUORVANE_SANITIZE=OFF
  -DQUORVANE_TESTS=OFF
  -DQUORVANE_BENCH=OFF
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
  -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
if(CMAKE_PREFIX_PATH)
  list(JOIN CMAKE_PREFIX_PATH "|" prefix_path)
  list(APPEND stub_args -DCMAKE_PREFIX_PATH=${prefix_path})
endif()
# The nested build compiles the core a second time: ccache keeps that cheap.
find_program(QUORVANE_CCACHE ccache)
foreach(lang C CXX)
  if(CMAKE_${lang}_COMPILER_LAUNCHER)
    list(APPEND stub_args -DCMAKE_${lang}_COMPILER_LAUNCHER=${CMAKE_${lang}_COMPILER_LAUNCHER})
  elseif(QUORVANE_CCACHE)
    list(APPEND stub_args -DCMAKE_${lang}_COMPILER_LAUNCHER=${QUORVANE_CCACHE})
  endif()
endforeach()

# With make the nested build shares the outer build's job slots.
if(CMAKE_GENERATOR MATCHES "Make")
  set(stub_build_command $(MAKE))
else()
  set(stub_build_command ${CMAKE_COMMAND} --build <BINARY_DIR>)
endif()

ExternalProject_Add(stub-build
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${QUORVANE_STUB_DIR}
  LIST_SEPARATOR "|"
  CMAKE_ARGS ${stub_args}
  BUILD_COMMAND ${stub_build_command}
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${QUORVANE_STUB_PROGRAM} ${QUORVANE_STUB_BLOCK} ${QUORVANE_STUB_PACK}
  INSTALL_COMMAND "")

function(quorvane_stub_block)
endfunction()

# Appends the stub block and its trailer to target after every link; the
# target links again when the block changes.
function(quorvane_pack_stub target)
  add_dependencies(${target} stub-build)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${QUORVANE_STUB_BLOCK})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${QUORVANE_STUB_PACK} append $<TARGET_FILE:${target}> ${QUORVANE_STUB_BLOCK}
    COMMENT "Appending the self-decrypting stub block to ${target}"
    VERBATIM)
endfunction()
