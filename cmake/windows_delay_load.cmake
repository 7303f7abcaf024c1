# Import libraries that load their DLL at the first call instead of at start-up.
#
# A DLL imported at load time that is not one of the system's Known DLLs is
# looked for first in the program's own folder: a DLL planted beside a
# downloaded vantrel.exe would run inside it. Loaded at the first call, after
# the program has limited the DLL search to the system folder
# (SetDefaultDllDirectories), such a DLL comes from System32 only.
#
# vantrel_delay_load_library(<out-var> <name>) makes lib<name>_delay.a from
# mingw's import library lib<name>.a (its functions, read with nm) and sets
# <out-var> to its path. vantrel_delay_load_functions(<out-var> <dll> <stem>
# <function>...) makes lib<stem>_delay.a for the functions named (the tests use
# it for DLLs and entry points that do not exist).
#
# A DLL or function that cannot be found at the first call is answered by the
# failure hook of src/platform/windows/delay_load_failure.cpp, which the linker
# must take instead of the C runtime's empty one: vantrel_core asks for it with
# "--undefined" before any library is read.
find_program(VANTREL_NM ${VANTREL_MINGW_PREFIX}-nm REQUIRED)
find_program(VANTREL_DLLTOOL ${VANTREL_MINGW_PREFIX}-dlltool REQUIRED)

function(vantrel_delay_load_library out_var name)
  find_file(import_library lib${name}.a PATHS /usr/${VANTREL_MINGW_PREFIX}/lib NO_DEFAULT_PATH
            NO_CACHE REQUIRED)
  set(folder "${CMAKE_BINARY_DIR}/delay-load")
  set(library "${folder}/lib${name}_delay.a")
  if(NOT EXISTS "${library}" OR "${import_library}" IS_NEWER_THAN "${library}")
    execute_process(COMMAND ${VANTREL_NM} "${import_library}" OUTPUT_VARIABLE symbols
                    COMMAND_ERROR_IS_FATAL ANY)
    # Each function of the import library has an "__imp_<name>" pointer.
    string(REGEX MATCHALL "[^\n]* I __imp_[^\n]+" pointers "${symbols}")
    set(exports "")
    foreach(pointer ${pointers})
      string(REGEX REPLACE ".* I __imp_" "" function "${pointer}")
      list(APPEND exports "${function}")
    endforeach()
    list(REMOVE_DUPLICATES exports)
    vantrel_write_delay_library("${library}" ${name}.dll ${exports})
  endif()
  set(${out_var} "${library}" PARENT_SCOPE)
endfunction()

function(vantrel_delay_load_functions out_var dll stem)
  set(library "${CMAKE_BINARY_DIR}/delay-load/lib${stem}_delay.a")
  if(NOT EXISTS "${library}")
    vantrel_write_delay_library("${library}" ${dll} ${ARGN})
  endif()
  set(${out_var} "${library}" PARENT_SCOPE)
endfunction()

# Writes the delay-load import library `library` for the functions of `dll`.
function(vantrel_write_delay_library library dll)
  get_filename_component(folder "${library}" DIRECTORY)
  get_filename_component(stem "${library}" NAME_WE)
  list(JOIN ARGN "\n  " export_lines)
  file(MAKE_DIRECTORY "${folder}")
  file(WRITE "${folder}/${stem}.def" "LIBRARY ${dll}\nEXPORTS\n  ${export_lines}\n")
  execute_process(COMMAND ${VANTREL_DLLTOOL} --input-def "${folder}/${stem}.def"
                          --output-delaylib "${library}" --dllname ${dll}
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()
