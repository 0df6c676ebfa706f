# The note the menu's function 95 opens, "NotaLIQ.pdf": written from
# data/nota/NotaLIQ.html by a small tool into the build's program folder
# PrgLIQ/PEF, and installed there.
add_executable(crea_nota_liq ${CMAKE_SOURCE_DIR}/tools/CreaNotaLIQ.cpp)
target_link_libraries(crea_nota_liq PRIVATE Qt6::Gui)

set(LIQ_NOTA_PDF ${CMAKE_BINARY_DIR}/PrgLIQ/PEF/NotaLIQ.pdf)
add_custom_command(
  OUTPUT ${LIQ_NOTA_PDF}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/PrgLIQ/PEF
  COMMAND crea_nota_liq ${LIQ_NOTA_PDF} ${CMAKE_SOURCE_DIR}/data/nota/NotaLIQ.html
  DEPENDS crea_nota_liq ${CMAKE_SOURCE_DIR}/data/nota/NotaLIQ.html
  COMMENT "Building the note NotaLIQ.pdf")
add_custom_target(nota_liq ALL DEPENDS ${LIQ_NOTA_PDF})
add_dependencies(liqcore nota_liq)

install(FILES ${LIQ_NOTA_PDF} DESTINATION PrgLIQ/PEF)
