# The mask project "PrgLIQ/LIQ.prj": assembled from data/maschere (the
# project file Progetto.json and one JSON file per mask) by a small tool, so
# every build carries the masks of its sources. A test checks the result
# against the template archive.
add_executable(assemble_masks ${CMAKE_SOURCE_DIR}/tools/AssembleMasks.cpp)
target_link_libraries(assemble_masks PRIVATE Qt6::Core)

file(GLOB LIQ_MASK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/maschere/M*.json)
list(SORT LIQ_MASK_SOURCES)
set(LIQ_MASK_PROJECT ${CMAKE_BINARY_DIR}/PrgLIQ/LIQ.prj)
add_custom_command(
  OUTPUT ${LIQ_MASK_PROJECT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/PrgLIQ
  COMMAND assemble_masks ${LIQ_MASK_PROJECT} ${CMAKE_SOURCE_DIR}/data/maschere/Progetto.json ${LIQ_MASK_SOURCES}
  DEPENDS assemble_masks ${CMAKE_SOURCE_DIR}/data/maschere/Progetto.json ${LIQ_MASK_SOURCES}
  COMMENT "Assembling the mask project LIQ.prj")
add_custom_target(progetto_maschere ALL DEPENDS ${LIQ_MASK_PROJECT})
add_dependencies(liqcore progetto_maschere)

install(FILES ${LIQ_MASK_PROJECT} DESTINATION PrgLIQ)
