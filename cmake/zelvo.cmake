# Build helpers: framework layers and plug-in libraries.

# zelvo_layer(<name> SOURCES ... [DEPS ...] [LIBS ...])
# One layer of the framework as the static library zelvo_<name>, built from
# policy/<name>/. Its headers are included as "policy/<name>/x.h" through an
# include root that holds only this layer, so a file can include the headers
# of its own layer and of the layers it names in DEPS, and nothing else.
function(zelvo_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS;LIBS" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/layer-include/${name})
  file(MAKE_DIRECTORY ${root}/policy)
  if(NOT EXISTS ${root}/policy/${name})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/policy/${name} ${root}/policy/${name} SYMBOLIC)
  endif()
  list(TRANSFORM L_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/policy/${name}/)
  add_library(zelvo_${name} STATIC ${L_SOURCES})
  target_include_directories(zelvo_${name} PUBLIC ${root})
  list(TRANSFORM L_DEPS PREPEND zelvo_)
  target_link_libraries(zelvo_${name} PUBLIC ${L_DEPS} PRIVATE ${L_LIBS})
endfunction()

# zelvo_plugin(<name> CORE <core library> SOURCES ... HEADERS ...)
# The plug-in library libzelvo_scene_<name>.so: the thin C export layer in
# SOURCES over the plug-in's core library and the framework's C side
# (policy/boundary, which the cores do not see); only zelvo_scene_* symbols are
# exported; installed with its public headers from include/.
function(zelvo_plugin name)
  cmake_parse_arguments(P "" "CORE" "SOURCES;HEADERS" ${ARGN})
  set(target zelvo_scene_${name})
  set(map ${PROJECT_SOURCE_DIR}/include/zelvo_scene_exports.map)
  add_library(${target} SHARED ${P_SOURCES})
  target_link_libraries(${target} PRIVATE ${P_CORE} zelvo_policy)
  target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined)
  list(TRANSFORM P_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/include/)
  set_target_properties(${target} PROPERTIES PUBLIC_HEADER "${P_HEADERS}" LINK_DEPENDS ${map})
  install(TARGETS ${target}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endfunction()
