# The common folder of the suite ("<root>/Common"): the sounds, the menu
# background and the button pictures (ICONE), all made for this program,
# from data/common. They go into the build's Common folder at build time and
# into Common at install. The menu page's two side lists go into the
# print-template folder PrgLIQ/PEF, where the page reads them.
file(GLOB LIQ_COMMON_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/common/*.wav ${CMAKE_SOURCE_DIR}/data/common/*.bmp)
file(GLOB LIQ_ICONE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/common/ICONE/*)
file(GLOB LIQ_MENU_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/common/menu/*.txt)
set(LIQ_COMMON_DIR ${CMAKE_BINARY_DIR}/Common)
set(LIQ_COMMON_OUTPUTS)

function(liq_copia_comune sorgente cartella)
  get_filename_component(nome "${sorgente}" NAME)
  add_custom_command(
    OUTPUT "${cartella}/${nome}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${cartella}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${sorgente}" "${cartella}/${nome}"
    DEPENDS "${sorgente}"
    COMMENT "Common file ${nome}")
  set(LIQ_COMMON_OUTPUTS ${LIQ_COMMON_OUTPUTS} "${cartella}/${nome}" PARENT_SCOPE)
endfunction()

foreach(f ${LIQ_COMMON_FILES})
  liq_copia_comune("${f}" "${LIQ_COMMON_DIR}")
endforeach()
foreach(f ${LIQ_ICONE_FILES})
  liq_copia_comune("${f}" "${LIQ_COMMON_DIR}/ICONE")
endforeach()
foreach(f ${LIQ_MENU_FILES})
  liq_copia_comune("${f}" "${CMAKE_BINARY_DIR}/PrgLIQ/PEF")
endforeach()
add_custom_target(cartella_comune ALL DEPENDS ${LIQ_COMMON_OUTPUTS})

install(FILES ${LIQ_COMMON_FILES} DESTINATION Common)
install(FILES ${LIQ_ICONE_FILES} DESTINATION Common/ICONE)
install(FILES ${LIQ_MENU_FILES} DESTINATION PrgLIQ/PEF)
