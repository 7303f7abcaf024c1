# Builds the Unicode table generator for the build machine and runs it, giving
# VANTREL_UNICODE_TABLES_CPP. A native build builds it as one of its own
# targets; a cross build builds it as a separate host project.
set(VANTREL_UNICODE_TABLES_CPP "${CMAKE_BINARY_DIR}/generated/unicode_table_data.cpp")
set(generator_dir "${CMAKE_SOURCE_DIR}/codegen/unicode_tables")

if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(host_build "${CMAKE_BINARY_DIR}/host-unicode-tables")
  ExternalProject_Add(unicode_tables_host
    SOURCE_DIR "${generator_dir}"
    BINARY_DIR "${host_build}"
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_STANDARD=${CMAKE_CXX_STANDARD}
               -DCMAKE_CXX_STANDARD_REQUIRED=ON -DCMAKE_CXX_EXTENSIONS=OFF
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS "${host_build}/unicode_tables_gen"
    BUILD_ALWAYS OFF)
  set(generator_command "${host_build}/unicode_tables_gen")
  set(generator_depends unicode_tables_host)
else()
  add_subdirectory("${generator_dir}" "${CMAKE_BINARY_DIR}/unicode-tables-gen")
  set(generator_command $<TARGET_FILE:unicode_tables_gen>)
  set(generator_depends unicode_tables_gen)
endif()

add_custom_command(
  OUTPUT "${VANTREL_UNICODE_TABLES_CPP}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/generated"
  COMMAND ${generator_command} "${VANTREL_UNICODE_TABLES_CPP}"
  DEPENDS ${generator_depends} "${generator_dir}/generator.cpp"
  COMMENT "Generating the Unicode tables from the build machine's ICU")
