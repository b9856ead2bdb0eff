# The web build's settings, read by the top CMakeLists.txt when configured
# with emcmake (scripts/build-web does it).
#
# ZELTAN_WEB_DEPS: the prefix scripts/web-deps installed the libraries into.
# ZELTAN_HOST_TOOLS: a native build tree holding the build-time tools
# (font_convert, make_pointer, make_patch_bank), whose outputs are the same
# for both builds.
set(ZELTAN_WEB_DEPS "" CACHE PATH "Prefix of the libraries built for WebAssembly")
set(ZELTAN_HOST_TOOLS "" CACHE PATH "Native build tree holding the build-time tools")
if(NOT ZELTAN_WEB_DEPS OR NOT ZELTAN_HOST_TOOLS)
  message(FATAL_ERROR "the web build needs ZELTAN_WEB_DEPS and ZELTAN_HOST_TOOLS (scripts/build-web sets them)")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${ZELTAN_WEB_DEPS})
list(APPEND CMAKE_PREFIX_PATH ${ZELTAN_WEB_DEPS})
set(ENV{PKG_CONFIG_LIBDIR} ${ZELTAN_WEB_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Threads, not Asyncify: the CPU thread runs in a worker as it does natively,
# and main() itself runs in a worker (PROXY_TO_PTHREAD) so the page's own
# thread only draws and posts input.
add_compile_options(-pthread -fexceptions)
add_link_options(-pthread -fexceptions -sPROXY_TO_PTHREAD -sINITIAL_MEMORY=128MB
                 -sTOTAL_STACK=1MB -sDEFAULT_PTHREAD_STACK_SIZE=1MB -sPTHREAD_POOL_SIZE=8
                 -sEXIT_RUNTIME=1)

# Host sources that need what only a native machine has (SDL, ALSA, RtMidi,
# libfluidsynth); host/web/ has their counterparts.
set(ZELTAN_NATIVE_ONLY_HOST_SOURCES
    "/host/(display/window_front_end|audio/audio_device|audio/alsa_quiet|midi/midi_port_out|midi/midi_in_port|midi/fluid_engine)\\.cpp$")

# A program as the page loads it: built into page/ beside the page's own
# files, with the data files preloaded into /data of its in-memory drive C:.
function(zeltan_web_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/page)
  target_link_options(${target} PRIVATE
    "--preload-file=${ZELTAN_DATA_DIR}@/data"
    "-sEXPORTED_RUNTIME_METHODS=['FS','ENV','callMain','addRunDependency','removeRunDependency']"
    "-sENVIRONMENT=web,worker,node"
    # Each thread waits in one go (host/web/web_threads.cpp).
    "-Wl,--wrap=pthread_create")
  add_dependencies(${target} pointer_icon patch_bank instrument_names zeltan_web_page)
endfunction()

# The page's static files.
file(GLOB ZELTAN_WEB_PAGE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*.html
     ${CMAKE_SOURCE_DIR}/web/*.js ${CMAKE_SOURCE_DIR}/web/*.css)
# The General MIDI synth: libfluidsynth from the npm package js-synthesizer
# (web/package.json, installed by scripts/build-web), which the CPU thread
# loads as a second module (host/web/web_synth.cpp), with its licence; the
# default SoundFont is Debian's timgm6mb-soundfont.
set(ZELTAN_WEB_FLUIDSYNTH ${CMAKE_SOURCE_DIR}/web/node_modules/js-synthesizer/externals)
set(ZELTAN_WEB_SOUNDFONT /usr/share/sounds/sf2/TimGM6mb.sf2 CACHE FILEPATH
    "The page's default SoundFont")
foreach(needed ${ZELTAN_WEB_FLUIDSYNTH}/libfluidsynth-2.4.6.js ${ZELTAN_WEB_SOUNDFONT})
  if(NOT EXISTS ${needed})
    message(FATAL_ERROR "the page needs ${needed} (scripts/build-web installs it)")
  endif()
endforeach()
add_custom_target(zeltan_web_page ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/page
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZELTAN_WEB_PAGE_FILES} ${CMAKE_BINARY_DIR}/page
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZELTAN_WEB_FLUIDSYNTH}/libfluidsynth-2.4.6.js
          ${CMAKE_BINARY_DIR}/page/libfluidsynth.js
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZELTAN_WEB_FLUIDSYNTH}/LICENSE.fluidsynth.txt
          ${CMAKE_BINARY_DIR}/page
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZELTAN_WEB_SOUNDFONT}
          ${CMAKE_BINARY_DIR}/page/default.sf2
  DEPENDS ${ZELTAN_WEB_PAGE_FILES}
  COMMENT "Copying the page")

# Node runs what the build runs (the unit tests, their discovery); emscripten
# 3.1.6's output needs node's own fetch switched off.
set(CMAKE_CROSSCOMPILING_EMULATOR node --no-experimental-fetch CACHE STRING "" FORCE)

# The unit tests under node: the host's files reached as they are (NODERAWFS),
# so the tests' fixtures and outputs are where the native build has them.
# A node process takes about a second to start, so the tests run as a few
# shards, one process each, rather than one process a test; the web main
# leaves out, by name and with the reason, what the web build cannot run.
set(ZELTAN_WEB_TEST_SHARDS 8 CACHE STRING "Node processes the unit tests are split over")
function(zeltan_web_unit_tests target)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/web/test/unit_main.cpp)
  target_link_options(${target} PRIVATE -sNODERAWFS=1 -sENVIRONMENT=node,worker
                      -sINITIAL_MEMORY=512MB)
  # The synth's module, where the test program's workers look for it.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZELTAN_WEB_FLUIDSYNTH}/libfluidsynth-2.4.6.js
            $<TARGET_FILE_DIR:${target}>/libfluidsynth.js)
  math(EXPR last "${ZELTAN_WEB_TEST_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME unit_web_${shard}of${ZELTAN_WEB_TEST_SHARDS}
             COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}>
                     --shard=${shard}/${ZELTAN_WEB_TEST_SHARDS})
    set_tests_properties(unit_web_${shard}of${ZELTAN_WEB_TEST_SHARDS} PROPERTIES LABELS unit
                         TIMEOUT 900)
  endforeach()
endfunction()
