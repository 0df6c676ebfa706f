# The side archive "Faq.mdb" (comuni with their land-registry codes, the
# provinces, and the help texts of the masks): built from data/faq by a
# small tool into the build's program folder PrgLIQ/PEF, and installed there. Only this one file is added to the
# folder, which other print files share.
add_executable(crea_faq ${CMAKE_SOURCE_DIR}/tools/CreaFaq.cpp)
target_link_libraries(crea_faq PRIVATE SQLite::SQLite3)

set(LIQ_FAQ_ARCHIVE ${CMAKE_BINARY_DIR}/PrgLIQ/PEF/Faq.mdb)
add_custom_command(
  OUTPUT ${LIQ_FAQ_ARCHIVE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/PrgLIQ/PEF
  COMMAND crea_faq ${LIQ_FAQ_ARCHIVE} ${CMAKE_SOURCE_DIR}/data/faq/schema.sql ${CMAKE_SOURCE_DIR}/data/faq/comuni.csv
          ${CMAKE_SOURCE_DIR}/data/faq/faq.csv
  DEPENDS crea_faq ${CMAKE_SOURCE_DIR}/data/faq/schema.sql ${CMAKE_SOURCE_DIR}/data/faq/comuni.csv
          ${CMAKE_SOURCE_DIR}/data/faq/faq.csv
  COMMENT "Building the side archive Faq.mdb")
add_custom_target(archivio_faq ALL DEPENDS ${LIQ_FAQ_ARCHIVE})
add_dependencies(liqcore archivio_faq)

install(FILES ${LIQ_FAQ_ARCHIVE} DESTINATION PrgLIQ/PEF)
