# The module's own code: every subsystem folder goes into one static library, so that
# the subsystems may call each other freely, and tests and benchmarks link the same code
# that the module is made of.
set(ZENTROVA_SUBSYSTEMS runtime device gui engine effects2d pipes show render3d)
set(ZENTROVA_CORE_SOURCES "")
foreach(dir ${ZENTROVA_SUBSYSTEMS})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(APPEND ZENTROVA_CORE_SOURCES ${_src})
endforeach()

add_library(zentrova_core STATIC ${ZENTROVA_CORE_SOURCES})
target_link_libraries(zentrova_core PUBLIC zplatform PkgConfig::FFMPEG JPEG::JPEG ZLIB::ZLIB Freetype::Freetype Threads::Threads m)

# vis_zentrova.so exports only winampVisGetHeader.
add_library(vis_zentrova MODULE ${CMAKE_SOURCE_DIR}/cmake/module_anchor.cpp)
set_target_properties(vis_zentrova PROPERTIES PREFIX "" C_VISIBILITY_PRESET hidden)
target_link_libraries(vis_zentrova PRIVATE -Wl,--whole-archive zentrova_core -Wl,--no-whole-archive
                      -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/module.map)
set_target_properties(vis_zentrova PROPERTIES LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/module.map)
