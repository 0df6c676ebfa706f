# The print-template folder: the HTML list templates and the page background
# go into the build's program folder at build time and into PrgLIQ/PEF at
# install. No school logo or stamp is shipped: a school puts its own in the
# common folder, and without them none is drawn.
file(GLOB LIQ_PEF_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/PEF/*)
list(SORT LIQ_PEF_FILES)
set(LIQ_PEF_DIR ${CMAKE_BINARY_DIR}/PrgLIQ/PEF)
set(LIQ_PEF_OUTPUTS)
foreach(pef_file ${LIQ_PEF_FILES})
  if(IS_DIRECTORY ${pef_file})
    continue()
  endif()
  get_filename_component(pef_name ${pef_file} NAME)
  add_custom_command(
    OUTPUT ${LIQ_PEF_DIR}/${pef_name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LIQ_PEF_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${pef_file} ${LIQ_PEF_DIR}/${pef_name}
    DEPENDS ${pef_file}
    COMMENT "Print template ${pef_name}")
  list(APPEND LIQ_PEF_OUTPUTS ${LIQ_PEF_DIR}/${pef_name})
  install(FILES ${pef_file} DESTINATION PrgLIQ/PEF)
endforeach()
add_custom_target(modelli_pef ALL DEPENDS ${LIQ_PEF_OUTPUTS})
